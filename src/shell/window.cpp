// The window "main": its web view, where the view may go, and the automation
// session of test builds.
#include <cstdio>
#include <string>

#include "orvex/version.hpp"
#include "scheme.hpp"
#include "state.hpp"

namespace orvex::shell {

namespace {

// With ORVEX_TRACE_STARTUP set, a probe script of the benchmark's (the file named by
// ORVEX_TRACE_PROBE) runs at the start of every document and reports what it sees on
// a "trace" channel; each report goes to standard error as it came.
void add_trace_probe(Shell* s, WebKitUserContentManager* ucm) {
    const char* probe = g_getenv("ORVEX_TRACE_PROBE");
    if (!g_getenv("ORVEX_TRACE_STARTUP") || !probe || !*probe) return;
    auto source = s->opts.files.read(probe);
    if (!source) {
        std::fprintf(stderr, "orvex-trace probe not loaded: %s\n", source.error().c_str());
        return;
    }
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_content_manager_register_script_message_handler(ucm, "trace");
    g_signal_connect(ucm, "script-message-received::trace",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                         g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                         std::fprintf(stderr, "orvex-trace %s\n", text ? text : "");
                     }),
                     nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* a =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        if (!uri || !protocol::is_own_page(uri)) {
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    // A new document starts without listeners.
    if (ev == WEBKIT_LOAD_COMMITTED) {
        auto* s = static_cast<Shell*>(data);
        s->subs.clear();
        ++s->page_generation;
    }
}

#ifdef ORVEX_AUTOMATION
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, s->ctx->identity.package_name.c_str());
    webkit_application_info_set_version(info, kLauncherVersionMajor, kLauncherVersionMinor, kLauncherVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                         return static_cast<Shell*>(d)->view;
                     }),
                     s);
}
#endif

std::string data_dir(const char* base, const config::Context& ctx) {
    return std::string(base) + "/" + ctx.identity.identifier + "/webview";
}

WebKitWebContext* make_context(Shell* s) {
    // Without a usable home the folders would be relative to wherever the launcher
    // was started; keep the web view's data in memory then.
    const char* data = g_get_user_data_dir();
    const char* cache = g_get_user_cache_dir();
    g_autoptr(WebKitWebsiteDataManager) dm =
        g_path_is_absolute(data) && g_path_is_absolute(cache)
            ? webkit_website_data_manager_new("base-data-directory", data_dir(data, *s->ctx).c_str(),
                                              "base-cache-directory", data_dir(cache, *s->ctx).c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* wc = webkit_web_context_new_with_website_data_manager(dm);
    scheme::register_app(wc, *s->ctx);
#ifdef ORVEX_AUTOMATION
    if (s->opts.automation) {
        webkit_web_context_set_automation_allowed(wc, TRUE);
        g_signal_connect(wc, "automation-started", G_CALLBACK(on_automation_started), s);
    }
#endif
    return wc;
}

void make_view(Shell* s, const config::Window& w) {
    g_autoptr(WebKitWebContext) wc = make_context(s);
    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    open_channel(s, ucm);
    add_trace_probe(s, ucm);

    const bool automation = s->opts.automation;
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is a few panels and lists: painting it on the CPU is quick, while
    // WebKit's compositing costs a GL context, shader builds and layer memory in
    // every web process (on a machine without a GPU, done in software: twice the
    // start-up CPU and well over 100 MB after a visit of each view).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Driven by tests: the page's console (security policy refusals among it)
    // goes to the launcher's output (the engine writes it to standard error),
    // where the tests read it.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);

    s->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wc, "user-content-manager", ucm,
                                           "settings", settings, "is-controlled-by-automation", automation, nullptr));

    g_signal_connect(s->view, "decide-policy", G_CALLBACK(on_decide_policy), s);
    g_signal_connect(
        s->view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(s->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                         auto* sh = static_cast<Shell*>(d);
                         if (sh->window) gtk_widget_destroy(sh->window);
                     }),
                     s);
    g_signal_connect(s->view, "load-changed", G_CALLBACK(on_load_changed), s);
    if (w.drag_drop) {
        s->drag.emit = [s](const std::string& event, const std::string& payload) { emit_now(s, event, payload); };
        drop::follow(s->view, &s->drag);
    }
}

void set_icon(GtkWindow* win, const config::Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4))
        return;
    g_autoptr(GBytes) px = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    g_autoptr(GdkPixbuf) pb =
        gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(win, pb);
}

}  // namespace

void build_window(Shell* s) {
    const config::Window& w = s->ctx->windows.front();
    make_view(s, w);

    GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    s->window = GTK_WIDGET(win);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.width, w.height);
    GdkGeometry g{};
    g.min_width = w.min_width;
    g.min_height = w.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    if (w.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(win, w.resizable);
    gtk_window_set_decorated(win, w.decorations);
    gtk_window_set_accept_focus(win, TRUE);
    set_icon(win, s->ctx->window_icon);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                         auto* sh = static_cast<Shell*>(d);
                         sh->window = nullptr;
                         sh->view = nullptr;
                         gtk_main_quit();
                     }),
                     s);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(s->view));
    webkit_web_view_load_uri(s->view, ("app://localhost/" + w.url).c_str());
    if (w.visible) gtk_widget_show_all(s->window);
}

}  // namespace orvex::shell
