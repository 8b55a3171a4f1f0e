// What the launcher's features need from the desktop shell. The GTK shell
// implements it; tests use a recording fake.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvex::core {

class Host {
public:
    virtual ~Host() = default;
    // Sends an application-wide event to every page listener and every native
    // listener; payload is JSON text. Safe from any thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Registers a native listener of an application-wide event for the rest of the
    // run; it runs on the thread that delivers the event.
    using Listener = std::function<void(const std::string& payload_json)>;
    virtual void listen(std::string event, Listener listener) = 0;
    // Un-minimises, shows and focuses the window "main". Safe from any thread.
    virtual void raise_main_window() = 0;
};

}  // namespace orvex::core
