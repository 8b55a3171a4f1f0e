#include "drop.hpp"

#include "protocol.hpp"

namespace orvex::shell::drop {

namespace {

void reset(Drag* d) {
    d->paths.clear();
    d->entered = false;
    if (d->leave_idle) g_source_remove(d->leave_idle);
    d->leave_idle = 0;
}

gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* d = static_cast<Drag*>(data);
    d->x = x;
    d->y = y;
    return FALSE;  // WebKit goes on with its own handling
}

// WebKit asks for the data while the drag moves over the view (no position here).
void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint, gpointer data) {
    auto* d = static_cast<Drag*>(data);
    g_auto(GStrv) uris = gtk_selection_data_get_uris(sel);
    std::vector<std::string> paths;
    for (char** u = uris; u && *u; ++u) {
        g_autofree char* p = g_filename_from_uri(*u, nullptr, nullptr);
        if (p) paths.emplace_back(p);
    }
    if (paths.empty()) return;
    d->paths = std::move(paths);
    if (!d->entered) {
        d->entered = true;
        d->emit("drag-enter", protocol::drop_payload(d->paths, d->x, d->y));
    }
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* d = static_cast<Drag*>(data);
    if (!d->entered || d->leave_idle) return;
    // GTK also sends "drag-leave" just before "drag-drop"; only a leave that no drop
    // follows within the same event is a real one.
    d->leave_idle = g_idle_add(
        [](gpointer p) -> gboolean {
            auto* drag = static_cast<Drag*>(p);
            drag->leave_idle = 0;
            reset(drag);
            drag->emit("drag-leave", "null");
            return G_SOURCE_REMOVE;
        },
        d);
}

gboolean on_drop(GtkWidget*, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
    auto* d = static_cast<Drag*>(data);
    if (d->paths.empty()) {
        reset(d);
        return FALSE;  // not files: the page handles it
    }
    std::string payload = protocol::drop_payload(d->paths, x, y);
    reset(d);
    d->emit("drag-drop", payload);
    gtk_drag_finish(dc, TRUE, FALSE, time);
    return TRUE;
}

}  // namespace

void follow(WebKitWebView* view, Drag* drag) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), drag);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), drag);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), drag);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drag);
}

}  // namespace orvex::shell::drop
