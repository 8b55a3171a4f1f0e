// What the launcher's features need from the desktop shell. The GTK shell
// implements it; tests use a recording fake.
#pragma once

#include <string>
#include <string_view>

namespace shell {

class Host {
public:
    virtual ~Host() = default;
    // Sends an application-wide event to every page listener; payload is JSON text.
    // Safe from any thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Un-minimises, shows and focuses the window "main". Safe from any thread.
    virtual void raise_main_window() = 0;
};

}  // namespace shell
