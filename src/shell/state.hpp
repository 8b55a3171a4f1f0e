// What the shell's rooms share: the one window's state, on the UI thread only
// unless a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.hpp"
#include "core/host.hpp"
#include "drop.hpp"
#include "protocol.hpp"
#include "shell/shell.hpp"
#include "update.hpp"

namespace orvex::shell {

struct Shell;

// The launcher's way to the window: events, listeners and raising it; from any thread.
class GtkHost final : public core::Host {
public:
    explicit GtkHost(Shell* s) : s_(s) {}
    void emit(std::string_view event, std::string payload_json) override;
    void raise_main_window() override;
    void listen(std::string event, Listener listener) override;

private:
    Shell* s_;
};

// A page listener of one event.
struct Subscription {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
};

struct Shell {
    const config::Context* ctx = nullptr;
    Options opts;
    Hooks hooks;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkHost host{this};
    bool ready = false;  // set-up has run
    std::vector<std::pair<protocol::Message, core::commands::Reply>> waiting;
    std::vector<Subscription> subs;
    std::uint64_t next_sub = 1;
    // The launcher's own listeners of application-wide events.
    std::vector<std::pair<std::string, core::Host::Listener>> native_listeners;
    drop::Drag drag;
    int status = 0;
    // The program file as it was at start: after an update has replaced it,
    // /proc/self/exe names the old, deleted file.
    std::string program;
    std::unique_ptr<update::Commands> updates;  // made on the first updater command
    // Counts documents loaded; a channel belongs to the document that opened it.
    std::uint64_t page_generation = 0;
};

using protocol::fail;

// Hands an event to the launcher's listeners and the page's (events.cpp).
void emit_now(Shell* s, const std::string& event, const std::string& payload);

// The page's command channel (channel.cpp): listens on the view's "ipc" messages.
void open_channel(Shell* s, WebKitUserContentManager* ucm);
// Answers the messages that waited for set-up; run once, from the main loop.
gboolean run_setup(gpointer shell);

// A "plugin:" message, already allowed for the page that sent it (plugins.cpp).
void plugin(Shell* s, const protocol::Message& m, const core::commands::Reply& reply);

// The window "main" and its view, showing the page (window.cpp).
void build_window(Shell* s);

}  // namespace orvex::shell
