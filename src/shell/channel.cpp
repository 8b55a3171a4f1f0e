// The page's command channel: each message, its permission, and its one answer.
#include <atomic>
#include <cstdio>

#include "state.hpp"
#include "ui.hpp"

namespace orvex::shell {

namespace {

using protocol::Message;

// One page call's answer channel; answers at most once, from any thread.
struct ReplyState {
    // Held with a reference taken in make_reply. It is released only in the destructor, on the UI
    // thread.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    // Set by the first answer through exchange, so every later answer finds it true and does
    // nothing.
    std::atomic<bool> done{false};

    // Runs when the last holder of this state lets go: the Reply closure, or the UI task it
    // queued. That may happen on a worker thread, so the fields are copied out, because the lambda
    // runs after this object is gone. A call whose handler never answered still gets an error, so
    // the page's call always settles.
    ~ReplyState() {
        WebKitScriptMessageReply* r = reply;
        JSCContext* j = js;
        // Reading done before queueing is enough: an answer's UI task holds this state, so this
        // destructor cannot run until that task has finished.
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
    // A plain static is enough because trace_first_answer is called only from inside on_ui tasks.
    // Only the first answer of the whole process is timed.
    static bool seen = false;
    if (seen) return;
    seen = true;
    if (g_getenv("ORVEX_TRACE_STARTUP"))
        std::fprintf(stderr, "orvex-startup first-answer-us=%lld\n", static_cast<long long>(g_get_real_time()));
}

// Wraps the WebKit reply in a copyable callable that any thread may call. The reply and the JS
// context are referenced here so that they outlive the signal handler that received the message.
core::commands::Reply make_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto st = std::make_shared<ReplyState>();
    st->reply = webkit_script_message_reply_ref(reply);
    st->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    return [st](std::expected<std::string, std::string> result) {
        // The first caller wins. For example, if a handler answers with an error and then with a
        // value, the value is dropped.
        if (st->done.exchange(true)) return;
        on_ui([st, result = std::move(result)] {
            trace_first_answer();
            if (result) {
                // Built from data and size, so a NUL inside the answer reaches the page intact.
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

// Plugin messages may come from any page the ACL allows for window "main". Launcher commands are
// accepted only from the launcher's own page.
void route(Shell* s, Message m, const core::commands::Reply& reply) {
    const char* uri = webkit_web_view_get_uri(s->view);
    const bool local = uri && protocol::is_own_page(uri);
    // This check runs before readiness, so a plugin refusal is answered at once, even during
    // set-up.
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
    // Held until run_setup replays it, in the order of arrival.
    if (!s->ready) {
        s->waiting.emplace_back(std::move(m), reply);
        return;
    }
    // A missing hook is treated the same as a hook that returns false: the answer is "not found".
    if (!s->hooks.command || !s->hooks.command(m.cmd, std::move(m.args), reply))
        reply(fail(protocol::not_found(m.cmd)));
}

// The reply is built first so every path, including a message that fails to parse, answers through
// the same once-only channel. Returning TRUE tells WebKit the reply is being handled.
gboolean on_ipc(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* r, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    auto reply = make_reply(r, value);
    // Taken with its length: a NUL inside the message must not end it early.
    std::string text;
    // A value that is not a string leaves text empty, and parse_message then reports the error.
    if (jsc_value_is_string(value)) {
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
        if (bytes) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // Empty bytes may give null data with size 0. The empty literal keeps assign valid in
            // that case.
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

}  // namespace

// The handler name "ipc" must match the signal detail below, or no message arrives.
void open_channel(Shell* s, WebKitUserContentManager* ucm) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), s);
}

// Queued as a one-shot source (G_SOURCE_REMOVE). If the setup hook fails, the exit status becomes
// 1, the main loop quits and the queued messages are not replayed.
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
    // Set before the replay so route handles each queued message instead of queueing it again.
    s->ready = true;
    // Moved out so s->waiting is left empty and the loop walks a local vector that routing cannot
    // change.
    auto waiting = std::move(s->waiting);
    for (auto& [m, reply] : waiting) route(s, std::move(m), reply);
    return G_SOURCE_REMOVE;
}

}  // namespace orvex::shell
