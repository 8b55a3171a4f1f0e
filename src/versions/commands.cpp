/*
 * Turns the page commands about versions into calls on the install, remote and versions code,
 * taking the data root, services and a fresh copy of the settings from the App on each call.
 * Installing forwards each progress text to the Host as an event and announces the end only after
 * a successful install.
 */
#include "versions/commands.hpp"

#include "core/app.hpp"
#include "core/host.hpp"
#include "orvex/expected.hpp"
#include "versions/install.hpp"
#include "versions/remote.hpp"
#include "versions/versions.hpp"

namespace orvex::versions {

namespace {

std::string payload(const nlohmann::json& j) {
    // Compact JSON text for an event; invalid UTF-8 in a string is replaced instead of raising an
    // error.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> cmd::list_remote(core::App& app) {
    const core::Settings s = app.settings();
    const auto ids = installed(app.layout);
    auto token = s.token.empty() ? std::nullopt : std::optional<std::string>(s.token);
    // Clearing runs before the listing, so dead processes' cache temporaries are gone before the
    // cache is read.
    install::clear_leftovers(app.services.claims, app.layout.root);
    ORVEX_TRY(list, remote::list(app.services.http, app.services.files, app.layout.root, s.repo, token));
    return remote::rows(*list, ids, s.pre_releases);
}

std::expected<void, std::string> cmd::install_version(core::App& app, core::Host& host, std::string_view tag) {
    const auto root = app.layout.root;
    const core::Settings s = app.settings();
    auto done = install::install_blocking(
        app.services.claims, app.services.http, app.services.files, root, s, tag, [&](std::string_view text) {
            // Each event carries a two-element array of tag and text, such as ["v0.3.0",
            // "Unpacking"].
            host.emit("install-progress", payload(nlohmann::json::array({std::string(tag), std::string(text)})));
        });
    // On failure the error returns here and no "version-installed" event is sent.
    ORVEX_CHECK(done);
    host.emit("version-installed", "null");
    return {};
}

std::expected<void, std::string> cmd::remove_version(core::App& app, std::string_view id) {
    return versions::remove_version(app.services.files, app.layout, id);
}

}  // namespace orvex::versions
