// The shell's one rule of threads: GTK and the web view are touched on the UI
// thread only.
#pragma once

#include <functional>

namespace orvex::shell {

// Marks the calling thread as the UI thread; run() calls it first.
void mark_ui_thread();
// Runs f on the UI thread: at once when already there, else from the main loop.
void on_ui(std::function<void()> f);

}  // namespace orvex::shell
