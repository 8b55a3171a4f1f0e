/* The anchor of the start-up and memory benchmarks: the least a program of the
 * launcher's design does. One GTK window of the launcher's size with a WebKit view
 * painted on the CPU, on a persistent data folder, a page served on the app
 * scheme, and one "ipc" call answered from the UI process; the page shows the
 * answer. It reports like the launcher does when ORVEX_TRACE_STARTUP is set: the
 * first answer's time, and the probe script named by ORVEX_TRACE_PROBE with its
 * "trace" channel.
 *
 * Built by the benchmarks themselves (bench/launchbench.py):
 *   cc -O2 bare_shell.c $(pkg-config --cflags --libs webkit2gtk-4.1) */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static const char PAGE[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare shell</title></head>"
    "<body><main><h1>bare shell</h1><p id=answer>waiting</p></main>"
    "<script type=module>"
    "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'hello', args: {}}))"
    ".then((text) => { document.getElementById('answer').textContent = JSON.parse(text); });"
    "</script></body></html>";

static void on_request(WebKitURISchemeRequest* req, gpointer data) {
    (void)data;
    GInputStream* body = g_memory_input_stream_new_from_data(PAGE, (gssize)strlen(PAGE), NULL);
    webkit_uri_scheme_request_finish(req, body, (gint64)strlen(PAGE), "text/html");
    g_object_unref(body);
}

static gboolean on_ipc(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    (void)ucm;
    (void)value;
    (void)data;
    static gboolean seen = FALSE;
    if (!seen && g_getenv("ORVEX_TRACE_STARTUP"))
        fprintf(stderr, "orvex-startup first-answer-us=%lld\n", (long long)g_get_real_time());
    seen = TRUE;
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "\"answered\"");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

static void on_trace(WebKitUserContentManager* ucm, WebKitJavascriptResult* r, gpointer data) {
    (void)ucm;
    (void)data;
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    fprintf(stderr, "orvex-trace %s\n", text ? text : "");
    g_free(text);
}

static void add_probe(WebKitUserContentManager* ucm) {
    const char* path = g_getenv("ORVEX_TRACE_PROBE");
    char* source = NULL;
    if (!g_getenv("ORVEX_TRACE_STARTUP") || !path || !g_file_get_contents(path, &source, NULL, NULL)) return;
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    g_free(source);
    webkit_user_content_manager_register_script_message_handler(ucm, "trace");
    g_signal_connect(ucm, "script-message-received::trace", G_CALLBACK(on_trace), NULL);
}

int main(int argc, char** argv) {
    /* As the launcher does: no GL display set-up before the first load for a view
     * that never composites. */
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    gtk_init(&argc, &argv);
    char* data = g_build_filename(g_get_user_data_dir(), "orvex-bare-shell", NULL);
    char* cache = g_build_filename(g_get_user_cache_dir(), "orvex-bare-shell", NULL);
    WebKitWebsiteDataManager* dm =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
    WebKitWebContext* wc = webkit_web_context_new_with_website_data_manager(dm);
    webkit_web_context_register_uri_scheme(wc, "app", on_request, NULL, NULL);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wc);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), NULL);
    add_probe(ucm);

    /* Painted on the CPU, as the launcher's view is. */
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wc, "user-content-manager", ucm,
                                              "settings", settings, NULL));
    g_object_unref(settings);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "bare shell");
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(win), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(win);
    gtk_main();
    g_free(data);
    g_free(cache);
    return 0;
}
