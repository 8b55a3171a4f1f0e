#include "ui.hpp"

#include <glib.h>

#include <thread>

namespace orvex::shell {

namespace {
std::thread::id g_ui_thread;
}  // namespace

void mark_ui_thread() { g_ui_thread = std::this_thread::get_id(); }

// An explicit idle source, so a worker never runs UI code even when the loop is
// not running.
void on_ui(std::function<void()> f) {
    if (std::this_thread::get_id() == g_ui_thread) {
        f();
        return;
    }
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        src,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    g_source_attach(src, nullptr);
    g_source_unref(src);
}

}  // namespace orvex::shell
