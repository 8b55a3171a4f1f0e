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
void start(core::Host& host, OpenSource open) {
    try {
        std::thread([&host, open = std::move(open)] {
            if (auto source = open ? open() : nullptr) run(host, std::move(source));
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the pads: the launcher runs without gamepad input.
    }
}

}  // namespace orvex::gamepad
