#include <system_error>
#include <thread>
#include <vector>

#include "core/host.hpp"
#include "gamepad/pad.hpp"

namespace orvex::gamepad {

namespace {

[[noreturn]] void run(core::Host& host, std::unique_ptr<Source> source) {
    Bridge bridge([&host](std::string_view action) { host.emit("pad", "\"" + std::string(action) + "\""); });
    std::vector<Event> events;
    for (;;) {
        events.clear();
        while (auto e = source->next()) events.push_back(*e);
        bridge.poll(events, Clock::now());
        std::this_thread::sleep_for(Bridge::POLL_PERIOD);
    }
}

}  // namespace

// The thread lives as long as the launcher; nothing joins it.
void start(core::Host& host, std::unique_ptr<Source> source) {
    if (!source) return;  // no gamepad service: no "pad" events, no message
    try {
        std::thread([&host, source = std::move(source)]() mutable { run(host, std::move(source)); }).detach();
    } catch (const std::system_error&) {
        // No thread for the pads: the launcher runs without gamepad input.
    }
}

void start(core::Host& host) {
    // Opening udev is done on the pad thread so start-up does not wait for it.
    try {
        std::thread([&host] {
            if (auto source = open_system_source()) run(host, std::move(source));
        }).detach();
    } catch (const std::system_error&) {
        // As above: without a thread there is no gamepad input, and start-up goes on.
    }
}

}  // namespace orvex::gamepad
