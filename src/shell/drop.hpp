// Files dropped on the window: "drag-enter", "drag-leave" and "drag-drop" events
// with their paths and the pointer's place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace orvex::shell::drop {

// The drag in progress over the view; lives as long as the view.
struct Drag {
    // Hands an event and its JSON payload to the page and the launcher.
    std::function<void(const std::string& event, const std::string& payload)> emit;
    std::vector<std::string> paths;
    bool entered = false;
    double x = 0, y = 0;  // last pointer position of the drag over the view
    guint leave_idle = 0;
};

// Follows the view's drags of files and tells `drag` of them.
void follow(WebKitWebView* view, Drag* drag);

}  // namespace orvex::shell::drop
