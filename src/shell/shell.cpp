#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "orvex/version.hpp"
#include "selfupdate/updater.hpp"
#include "portal.hpp"
#include "protocol.hpp"
#include "single_instance.hpp"

namespace orvex::shell {
namespace {

using protocol::Message;

std::thread::id g_ui_thread;

// Runs f on the UI thread: at once when already there, else from the main loop.
// (An explicit idle source, so a worker never runs UI code even when the loop is
// not running.)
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

struct Subscription {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
};

struct Shell;

class GtkHost final : public core::Host {
public:
    explicit GtkHost(Shell* s) : s_(s) {}
    void emit(std::string_view event, std::string payload_json) override;
    void raise_main_window() override;
    void listen(std::string event, Listener listener) override;

private:
    Shell* s_;
};

struct Shell {
    const config::Context* ctx = nullptr;
    Options opts;
    Hooks hooks;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkHost host{this};
    bool ready = false;  // set-up has run
    std::vector<std::pair<Message, core::commands::Reply>> waiting;
    std::vector<Subscription> subs;
    std::uint64_t next_sub = 1;
    // The launcher's own listeners of application-wide events (UI thread only).
    std::vector<std::pair<std::string, core::Host::Listener>> native_listeners;
    // The files of the drag in progress over the window.
    std::vector<std::string> drag_paths;
    bool drag_entered = false;
    double drag_x = 0, drag_y = 0;  // last pointer position of the drag over the view
    guint leave_idle = 0;
    int status = 0;
    // The program file as it was at start: after an update has replaced it,
    // /proc/self/exe names the old, deleted file.
    std::string program;
    std::unique_ptr<selfupdate::Updater> updater;  // made on the first updater command
    // Counts documents loaded; a channel belongs to the document that opened it.
    std::uint64_t page_generation = 0;
};

// --- events -----------------------------------------------------------------

void emit_now(Shell* s, const std::string& event, const std::string& payload) {
    // A copy: a listener may emit, or listen, in turn.
    auto native = s->native_listeners;
    for (const auto& [name, listener] : native)
        if (name == event) listener(payload);
    if (!s->view) return;
    auto subs = s->subs;
    for (const auto& sub : subs) {
        if (sub.event != event) continue;
        auto js = protocol::event_script(sub.handler, event, sub.id, payload);
        if (!js) {
            g_warning("event %s dropped: its payload is not JSON", event.c_str());
            return;
        }
        webkit_web_view_evaluate_javascript(s->view, js->c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void GtkHost::emit(std::string_view event, std::string payload_json) {
    Shell* s = s_;
    on_ui([s, ev = std::string(event), p = std::move(payload_json)] { emit_now(s, ev, p); });
}

void GtkHost::listen(std::string event, Listener listener) {
    Shell* s = s_;
    on_ui([s, ev = std::move(event), l = std::move(listener)]() mutable {
        s->native_listeners.emplace_back(std::move(ev), std::move(l));
    });
}

void GtkHost::raise_main_window() {
    Shell* s = s_;
    on_ui([s] {
        if (!s->window) return;
        gtk_window_deiconify(GTK_WINDOW(s->window));
        gtk_widget_show(s->window);
        gtk_window_present(GTK_WINDOW(s->window));
    });
}

// --- replies ------------------------------------------------------------------

// One page call's answer channel; answers at most once, from any thread.
struct ReplyState {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::atomic<bool> done{false};

    ~ReplyState() {
        WebKitScriptMessageReply* r = reply;
        JSCContext* j = js;
        bool answered = done.load();
        on_ui([r, j, answered] {
            if (!answered) webkit_script_message_reply_return_error_message(r, "The command ended without an answer.");
            webkit_script_message_reply_unref(r);
            g_object_unref(j);
        });
    }
};

// With ORVEX_TRACE_STARTUP set, the wall-clock time of the first answer goes to
// standard error (for the start-up benchmark).
void trace_first_answer() {
    static bool seen = false;
    if (seen) return;
    seen = true;
    if (g_getenv("ORVEX_TRACE_STARTUP"))
        std::fprintf(stderr, "orvex-startup first-answer-us=%lld\n", static_cast<long long>(g_get_real_time()));
}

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

core::commands::Reply make_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto st = std::make_shared<ReplyState>();
    st->reply = webkit_script_message_reply_ref(reply);
    st->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    return [st](std::expected<std::string, std::string> result) {
        if (st->done.exchange(true)) return;
        on_ui([st, result = std::move(result)] {
            trace_first_answer();
            if (result) {
                g_autoptr(GBytes) bytes = g_bytes_new(result->data(), result->size());
                g_autoptr(JSCValue) v = jsc_value_new_string_from_bytes(st->js, bytes);
                webkit_script_message_reply_return_value(st->reply, v);
            } else {
                webkit_script_message_reply_return_error_message(st->reply,
                                                                 protocol::page_error_text(result.error()).c_str());
            }
        });
    };
}

std::expected<std::string, std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// --- plugins ------------------------------------------------------------------

// Starts a fresh launcher with the same arguments and ends this one. (A re-exec in
// place would keep the old web processes and any running game as children that
// nothing waits for any more, and would carry over every inherited descriptor.)
void restart(Shell* s, const core::commands::Reply& reply) {
    if (s->program.empty()) return reply(fail("The launcher could not restart: its program file cannot be found."));
    // The same arguments; argv[0] becomes the program path itself.
    std::vector<std::string> args;
    if (!s->opts.argv.empty()) args.assign(s->opts.argv.begin() + 1, s->opts.argv.end());
    // The new launcher must find the single-instance name free.
    single_instance::release();
    // Not reaped: this launcher ends right after, and the new one outlives it.
    if (auto pid = s->opts.processes->start(s->program, args, {}); !pid)
        return reply(fail("The launcher could not restart: " + pid.error()));
    reply(std::string("null"));
    s->status = 0;
    gtk_main_quit();
}

// The self-updater's work runs on a thread of its own; progress messages go to the
// page's channel, as long as the document that opened it is still loaded.
selfupdate::Updater& updater(Shell* s) {
    if (!s->updater) {
        selfupdate::Config c;
        c.endpoint = selfupdate::endpoint_on(s->ctx->updater_endpoints.front(), s->opts.web_host);
        c.files = s->opts.files;
        const char* key = g_getenv("ORVEX_UPDATE_PUBKEY");
        c.pubkey = key && *key ? key : s->ctx->updater_pubkey;
        c.current_version = s->ctx->identity.version;
        c.program = s->program;
        c.processes = s->opts.processes;
#ifdef ORVEX_PACKAGE
        c.packaged = true;
#endif
        s->updater = std::make_unique<selfupdate::Updater>(std::move(c), s->hooks.update_blocked);
    }
    return *s->updater;
}

selfupdate::Events channel_events(Shell* s, std::uint64_t handler) {
    auto send = [s, handler, generation = s->page_generation](std::string event, nlohmann::json data) {
        on_ui([s, handler, generation, event = std::move(event), data = std::move(data)] {
            if (!s->view || s->page_generation != generation) return;
            auto js = protocol::channel_script(handler, event, data);
            webkit_web_view_evaluate_javascript(s->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    };
    return {[send](std::optional<std::uint64_t> length) {
                nlohmann::json data = nlohmann::json::object();
                if (length) data["contentLength"] = *length;
                send("Started", std::move(data));
            },
            [send](std::size_t chunk) {
                send("Progress", {{"chunkLength", chunk}});
            },
            [send] { send("Finished", nullptr); }};
}

void updater_command(Shell* s, const Message& m, const core::commands::Args& args, const core::commands::Reply& reply) {
    const std::string what = m.cmd.substr(std::string_view("plugin:updater|").size());
    const bool downloads = what == "download" || what == "download_and_install";
    if (what != "check" && what != "install" && !downloads) return reply(fail(protocol::not_found(m.cmd)));
    if (s->program.empty()) return reply(fail("The launcher cannot update itself: its program file cannot be found."));
    protocol::UpdateCall call;
    if (what != "check") {
        auto c = protocol::parse_update_call(args, downloads);
        if (!c) return reply(fail(c.error()));
        call = *c;
    }
    selfupdate::Updater& up = updater(s);
    selfupdate::Events events = call.channel ? channel_events(s, *call.channel) : selfupdate::Events{};
    std::thread([&up, what, call, events = std::move(events), reply] {
        auto done = [&](std::expected<void, std::string> r) {
            reply(r ? std::expected<std::string, std::string>("null") : fail(r.error()));
        };
        if (what == "check") {
            auto offer = up.check();
            if (!offer) return reply(fail(offer.error()));
            if (!*offer) return reply(std::string("null"));
            return reply(protocol::update_offer((*offer)->first, (*offer)->second));
        }
        if (what == "download") return done(up.download(call.rid, events));
        if (what == "install") return done(up.install(call.rid));
        done(up.download_and_install(call.rid, events));
    }).detach();
}

struct DialogCall {
    core::commands::Reply reply;
    bool multiple;
};

void open_dialog(Shell* s, const core::commands::Args& args, const core::commands::Reply& reply) {
    auto o = protocol::parse_open(args);
    if (!o) return reply(fail(o.error()));
    GtkFileChooserAction action = o->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* d = gtk_file_chooser_native_new(o->title.empty() ? nullptr : o->title.c_str(),
                                                          GTK_WINDOW(s->window), action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(fc, o->multiple);
    for (const auto& f : o->filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
        gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    g_signal_connect_data(
        d, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint response, gpointer data) {
            auto* call = static_cast<DialogCall*>(data);
            std::optional<std::vector<std::string>> picked;
            if (response == GTK_RESPONSE_ACCEPT) {
                picked.emplace();
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
                for (GSList* n = names; n; n = n->next) picked->emplace_back(static_cast<char*>(n->data));
                g_slist_free_full(names, g_free);
            }
            call->reply(protocol::open_answer(picked, call->multiple));
            g_object_unref(dlg);
        }),
        new DialogCall{reply, o->multiple}, [](gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void plugin(Shell* s, const Message& m, const core::commands::Reply& reply) {
    const std::string& c = m.cmd;
    const core::commands::Args args(m.args);
    if (c == "plugin:event|listen") {
        auto l = protocol::parse_listen(args);
        if (!l) return reply(fail(l.error()));
        std::uint64_t id = s->next_sub++;
        s->subs.push_back({id, l->event, l->handler});
        return reply(std::to_string(id));
    }
    if (c == "plugin:event|unlisten") {
        auto u = protocol::parse_unlisten(args);
        if (!u) return reply(fail(u.error()));
        std::erase_if(s->subs, [&](const Subscription& x) { return x.id == u->id && x.event == u->event; });
        return reply(std::string("null"));
    }
    if (c == "plugin:event|emit" || c == "plugin:event|emit_to") {
        auto ev = args.get<std::string>("event");
        if (!ev) return reply(fail(ev.error()));
        // The payload is any value and goes on as it came.
        auto p = m.args.find("payload");
        std::string payload =
            p == m.args.end() ? "null" : p->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        emit_now(s, *ev, payload);
        return reply(std::string("null"));
    }
    if (c == "plugin:dialog|open") return open_dialog(s, args, reply);
    if (c == "plugin:process|restart") return restart(s, reply);
    if (c.starts_with("plugin:updater|")) return updater_command(s, m, args, reply);
    auto text = [](const std::string& v) { return nlohmann::json(v).dump(); };
    if (c == "plugin:app|version") return reply(text(s->ctx->identity.version));
    if (c == "plugin:app|name") return reply(text(s->ctx->identity.product_name));
    if (c == "plugin:app|identifier") return reply(text(s->ctx->identity.identifier));
    if (c == "plugin:deep-link|get_current")
        return reply(protocol::current_links(s->opts.argv, s->ctx->deep_link_schemes));
    if (c == "plugin:window|title") return reply(text(gtk_window_get_title(GTK_WINDOW(s->window))));
    reply(fail(protocol::not_found(c)));
}

// --- the command channel ------------------------------------------------------

void route(Shell* s, Message m, const core::commands::Reply& reply) {
    const char* uri = webkit_web_view_get_uri(s->view);
    const bool local = uri && protocol::is_own_page(uri);
    if (m.cmd.starts_with("plugin:")) {
        if (!config::acl_allows(m.cmd, "main", local)) return reply(fail(config::acl_refusal(m.cmd)));
        // The updater asks the launcher's state whether a game runs: not before set-up.
        if (!s->ready && m.cmd.starts_with("plugin:updater|")) {
            s->waiting.emplace_back(std::move(m), reply);
            return;
        }
        return plugin(s, m, reply);
    }
    // The launcher's commands are for its own page only.
    if (!local) return reply(fail(config::acl_refusal(m.cmd)));
    if (!s->ready) {
        s->waiting.emplace_back(std::move(m), reply);
        return;
    }
    if (!s->hooks.command || !s->hooks.command(m.cmd, std::move(m.args), reply))
        reply(fail(protocol::not_found(m.cmd)));
}

gboolean on_ipc(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* r, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    auto reply = make_reply(r, value);
    // Taken with its length: a NUL inside the message must not end it early.
    std::string text;
    if (jsc_value_is_string(value)) {
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
        if (bytes) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            text.assign(data ? data : "", size);
        }
    }
    auto m = protocol::parse_message(text);
    if (!m)
        reply(fail(m.error()));
    else
        route(s, std::move(*m), reply);
    return TRUE;
}

gboolean run_setup(gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (s->hooks.setup) {
        auto r = s->hooks.setup(s->host);
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", r.error().c_str());
            s->status = 1;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
    }
    s->ready = true;
    auto waiting = std::move(s->waiting);
    for (auto& [m, reply] : waiting) route(s, std::move(m), reply);
    return G_SOURCE_REMOVE;
}

// --- the page scheme and navigation -------------------------------------------

void on_app_request(WebKitURISchemeRequest* req, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    auto path = uri ? protocol::own_page_path(uri) : std::nullopt;
    if (!path) {
        g_autoptr(GError) e =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not a page of the launcher", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(req, e);
        return;
    }

    auto r = config::assets::serve(*path, *s->ctx);
    g_autoptr(GBytes) bytes = g_bytes_new(r.body.data(), r.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) resp =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status),
                                          r.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
    // set_http_headers replaces every header, the content type included.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", r.content_type.c_str());
    if (r.csp) soup_message_headers_append(h, "Content-Security-Policy", r.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(req, resp);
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

// --- dropped files --------------------------------------------------------------

void reset_drag(Shell* s) {
    s->drag_paths.clear();
    s->drag_entered = false;
    if (s->leave_idle) g_source_remove(s->leave_idle);
    s->leave_idle = 0;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    s->drag_x = x;
    s->drag_y = y;
    return FALSE;  // WebKit goes on with its own handling
}

// WebKit asks for the data while the drag moves over the view (no position here).
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    g_auto(GStrv) uris = gtk_selection_data_get_uris(sel);
    std::vector<std::string> paths;
    for (char** u = uris; u && *u; ++u) {
        g_autofree char* p = g_filename_from_uri(*u, nullptr, nullptr);
        if (p) paths.emplace_back(p);
    }
    if (paths.empty()) return;
    s->drag_paths = std::move(paths);
    if (!s->drag_entered) {
        s->drag_entered = true;
        emit_now(s, "drag-enter", protocol::drop_payload(s->drag_paths, s->drag_x, s->drag_y));
    }
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (!s->drag_entered || s->leave_idle) return;
    // GTK also sends "drag-leave" just before "drag-drop"; only a leave that no drop
    // follows within the same event is a real one.
    s->leave_idle = g_idle_add(
        [](gpointer d) -> gboolean {
            auto* sh = static_cast<Shell*>(d);
            sh->leave_idle = 0;
            reset_drag(sh);
            emit_now(sh, "drag-leave", "null");
            return G_SOURCE_REMOVE;
        },
        s);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (s->drag_paths.empty()) {
        reset_drag(s);
        return FALSE;  // not files: the page handles it
    }
    std::string payload = protocol::drop_payload(s->drag_paths, x, y);
    reset_drag(s);
    emit_now(s, "drag-drop", payload);
    gtk_drag_finish(dc, TRUE, FALSE, time);
    return TRUE;
}

// --- automation (WebDriver) -----------------------------------------------------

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

void build_window(Shell* s) {
    const config::Window& w = s->ctx->windows.front();
    // Without a usable home the folders would be relative to wherever the launcher
    // was started; keep the web view's data in memory then.
    const char* data = g_get_user_data_dir();
    const char* cache = g_get_user_cache_dir();
    g_autoptr(WebKitWebsiteDataManager) dm =
        g_path_is_absolute(data) && g_path_is_absolute(cache)
            ? webkit_website_data_manager_new("base-data-directory", data_dir(data, *s->ctx).c_str(),
                                              "base-cache-directory", data_dir(cache, *s->ctx).c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    g_autoptr(WebKitWebContext) wc = webkit_web_context_new_with_website_data_manager(dm);
    webkit_web_context_register_uri_scheme(wc, "app", on_app_request, s, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wc);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
    bool automation = false;
#ifdef ORVEX_AUTOMATION
    automation = s->opts.automation;
    if (automation) {
        webkit_web_context_set_automation_allowed(wc, TRUE);
        g_signal_connect(wc, "automation-started", G_CALLBACK(on_automation_started), s);
    }
#endif

    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), s);
    add_trace_probe(s, ucm);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Driven by tests: the page's console (security policy refusals among it)
    // goes to standard output, where the tests read it.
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
        g_signal_connect(s->view, "drag-motion", G_CALLBACK(on_drag_motion), s);
        g_signal_connect(s->view, "drag-data-received", G_CALLBACK(on_drag_data), s);
        g_signal_connect(s->view, "drag-leave", G_CALLBACK(on_drag_leave), s);
        g_signal_connect(s->view, "drag-drop", G_CALLBACK(on_drag_drop), s);
    }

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
    const config::Icon& icon = s->ctx->window_icon;
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
        g_autoptr(GBytes) px = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        g_autoptr(GdkPixbuf) pb =
            gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
        gtk_window_set_icon(win, pb);
    }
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

}  // namespace

bool automation_allowed() {
#ifdef ORVEX_AUTOMATION
    return true;
#else
    return false;
#endif
}

int run(const config::Context& ctx, const Options& options, Hooks hooks) {
    g_ui_thread = std::this_thread::get_id();
    // Lives until the process ends: worker threads may still post events.
    auto* s = new Shell;
    s->ctx = &ctx;
    s->opts = options;
    s->opts.automation = options.automation && automation_allowed();
    s->hooks = std::move(hooks);
    if (g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr)) s->program = exe;
    g_set_prgname(ctx.identity.package_name.c_str());
    g_set_application_name(ctx.identity.product_name.c_str());

    // Driven sessions claim the name too, so tests can check that a second launch
    // hands its invite link over; each test runs on a private session bus.
    {
        auto claimed = single_instance::claim(ctx.identity.identifier, options.argv,
                                              [s](const std::vector<std::string>& argv, const std::string& cwd) {
                                                  if (s->hooks.second_instance)
                                                      s->hooks.second_instance(s->host, argv, cwd);
                                              });
        if (!claimed) {
            std::fprintf(stderr, "the launcher could not start: %s\n", claimed.error().c_str());
            return 101;
        }
        if (*claimed == single_instance::Outcome::forwarded) return 0;
    }

    // Downloads a killed launcher left beside the program (one running now holds
    // its own locked).
    if (!s->program.empty()) selfupdate::clear_leftovers(s->program);

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "the launcher could not start: cannot open the display\n");
        return 101;
    }
    if (ctx.windows.empty()) {
        std::fprintf(stderr, "the launcher could not start: no window is configured\n");
        return 101;
    }
    portal::follow_color_scheme();
    build_window(s);
    g_idle_add(run_setup, s);
    gtk_main();
    // The shell is never freed (workers may still post to it): a download that
    // was not installed goes now.
    if (s->updater) s->updater->discard();
    return s->status;
}

}  // namespace orvex::shell
