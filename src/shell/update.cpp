/*
 * Answers the updater's page commands. run checks the command name and its arguments, then makes
 * one selfupdate::Updater and keeps it for later calls and for discard. Each accepted command then
 * runs on a detached thread of its own, which answers through `reply`. Download progress reaches
 * the page only through the channel resolved for the call, as Started, Progress and Finished
 * messages.
 */
#include "update.hpp"

#include <thread>

#include "protocol.hpp"

namespace orvex::shell::update {

namespace {

using protocol::fail;

// Each updater callback is turned into one channel message, and each lambda holds its own copy of
// send. contentLength is included only when the length is known.
selfupdate::Events channel_events(Send send) {
    return {[send](std::optional<std::uint64_t> length) {
                nlohmann::json data = nlohmann::json::object();
                if (length) data["contentLength"] = *length;
                send("Started", std::move(data));
            },
            [send](std::size_t chunk) {
                send("Progress", {{"chunkLength", chunk}});
            },
            [send] { send("Finished", nullptr); }};
}

}  // namespace

Commands::Commands(selfupdate::Config config, std::function<std::optional<std::string>()> blocked, Channel channel)
    : config_(std::move(config)), blocked_(std::move(blocked)), channel_(std::move(channel)) {}

bool Commands::run(std::string_view what_, const core::commands::Args& args, const core::commands::Reply& reply) {
    const std::string what(what_);
    const bool downloads = what == "download" || what == "download_and_install";
    if (what != "check" && what != "install" && !downloads) return false;
    // With no program file, every known command gets this error before its arguments are read.
    if (config_.program.empty()) {
        reply(fail("The launcher cannot update itself: its program file cannot be found."));
        return true;
    }
    protocol::UpdateCall call;
    // check takes no arguments. The other commands need rid, and the downloading ones also need
    // onEvent.
    if (what != "check") {
        auto c = protocol::parse_update_call(args, downloads);
        if (!c) {
            reply(fail(c.error()));
            return true;
        }
        call = *c;
    }
    if (!updater_) updater_ = std::make_unique<selfupdate::Updater>(config_, blocked_);
    selfupdate::Updater& up = *updater_;
    // The sender is looked up now, on the calling thread. Without onEvent the updater gets empty
    // events.
    selfupdate::Events events = call.channel ? channel_events(channel_(*call.channel)) : selfupdate::Events{};
    // The thread holds `up` by reference, so this Commands object must outlive every thread it has
    // started.
    std::thread([&up, what, call, events = std::move(events), reply] {
        auto done = [&](std::expected<void, std::string> r) {
            reply(r ? std::expected<std::string, std::string>("null") : fail(r.error()));
        };
        if (what == "check") {
            auto offer = up.check();
            if (!offer) return reply(fail(offer.error()));
            // No update available answers "null".
            if (!*offer) return reply(std::string("null"));
            return reply(protocol::update_offer((*offer)->first, (*offer)->second));
        }
        if (what == "download") return done(up.download(call.rid, events));
        if (what == "install") return done(up.install(call.rid));
        done(up.download_and_install(call.rid, events));
    }).detach();
    return true;
}

}  // namespace orvex::shell::update
