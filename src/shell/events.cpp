// Events to the page and the launcher, and the launcher's way to the window.
#include "state.hpp"
#include "ui.hpp"

namespace orvex::shell {

// Native listeners go first, then each page subscription to this event in order. Callers run it on
// the UI thread.
void emit_now(Shell* s, const std::string& event, const std::string& payload) {
    // A copy: a listener may emit, or listen, in turn.
    auto native = s->native_listeners;
    for (const auto& [name, listener] : native)
        if (name == event) listener(payload);
    // Without a view, native listeners still get the event but no script runs.
    if (!s->view) return;
    auto subs = s->subs;
    for (const auto& sub : subs) {
        if (sub.event != event) continue;
        auto js = protocol::event_script(sub.handler, event, sub.id, payload);
        // A payload that is not JSON stops delivery to every remaining subscriber of this event,
        // not just this one.
        if (!js) {
            g_warning("event %s dropped: its payload is not JSON", event.c_str());
            return;
        }
        webkit_web_view_evaluate_javascript(s->view, js->c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// The GtkHost methods may be called from any thread. Each one queues its work with on_ui,
// capturing only the Shell pointer.
void GtkHost::emit(std::string_view event, std::string payload_json) {
    Shell* s = s_;
    on_ui([s, ev = std::string(event), p = std::move(payload_json)] { emit_now(s, ev, p); });
}

void GtkHost::listen(std::string event, Listener listener) {
    Shell* s = s_;
    // The listener is added on the UI thread, so it never changes the list while emit_now is
    // copying it.
    on_ui([s, ev = std::move(event), l = std::move(listener)]() mutable {
        s->native_listeners.emplace_back(std::move(ev), std::move(l));
    });
}

void GtkHost::raise_main_window() {
    Shell* s = s_;
    on_ui([s] {
        if (!s->window) return;
        // Deiconify and show come before present, so a minimised or hidden window comes to the
        // front.
        gtk_window_deiconify(GTK_WINDOW(s->window));
        gtk_widget_show(s->window);
        gtk_window_present(GTK_WINDOW(s->window));
    });
}

}  // namespace orvex::shell
