// The shell's own "plugin:" messages, by name: events, the file dialog, restart,
// the updater and what the page may ask of the application and its window.
#include <optional>
#include <string_view>
#include <vector>

#include "single_instance.hpp"
#include "state.hpp"
#include "ui.hpp"

namespace orvex::shell {

namespace {

using core::commands::Args;
using core::commands::Reply;
using protocol::Message;

// Encodes the value as a JSON string for the page. For example, 1.2 becomes "1.2" with its quotes.
std::string text(const std::string& v) { return nlohmann::json(v).dump(); }

void listen(Shell* s, const Message&, const Args& args, const Reply& reply) {
    auto l = protocol::parse_listen(args);
    if (!l) return reply(fail(l.error()));
    // Each listen call gets a fresh id, even for an event and handler that are already subscribed.
    std::uint64_t id = s->next_sub++;
    s->subs.push_back({id, l->event, l->handler});
    reply(std::to_string(id));
}

void unlisten(Shell* s, const Message&, const Args& args, const Reply& reply) {
    auto u = protocol::parse_unlisten(args);
    if (!u) return reply(fail(u.error()));
    // The id and the event must both match. An unknown pair removes nothing and is still answered
    // with null.
    std::erase_if(s->subs, [&](const Subscription& x) { return x.id == u->id && x.event == u->event; });
    reply(std::string("null"));
}

// emit and emit_to share this path; only "event" and "payload" are read.
void emit(Shell* s, const Message& m, const Args& args, const Reply& reply) {
    auto ev = args.get<std::string>("event");
    if (!ev) return reply(fail(ev.error()));
    // The payload is any value and goes on as it came.
    auto p = m.args.find("payload");
    std::string payload =
        p == m.args.end() ? "null" : p->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    emit_now(s, *ev, payload);
    reply(std::string("null"));
}

// Owned by the "response" connection. Its destroy notify deletes it when the handler is
// disconnected as the dialog is freed.
struct DialogCall {
    Reply reply;
    bool multiple;
};

void open_dialog(Shell* s, const Message&, const Args& args, const Reply& reply) {
    auto o = protocol::parse_open(args);
    if (!o) return reply(fail(o.error()));
    GtkFileChooserAction action = o->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // An empty title is passed as null, so GTK uses its own default.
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
            // Any other response (cancel, close) leaves picked empty. open_answer then builds the
            // reply from that and from multiple.
            if (response == GTK_RESPONSE_ACCEPT) {
                picked.emplace();
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
                for (GSList* n = names; n; n = n->next) picked->emplace_back(static_cast<char*>(n->data));
                g_slist_free_full(names, g_free);
            }
            call->reply(protocol::open_answer(picked, call->multiple));
            // Must come after the reply: dropping the dialog's last reference may free call
            // through the destroy notify.
            g_object_unref(dlg);
        }),
        new DialogCall{reply, o->multiple}, [](gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); },
        GConnectFlags(0));
    // Returns at once; the answer is sent later from the response handler.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// Starts a fresh launcher with the same arguments and ends this one. (A re-exec in
// place would keep the old web processes and any running game as children that
// nothing waits for any more, and would carry over every inherited descriptor.)
void restart(Shell* s, const Message&, const Args&, const Reply& reply) {
    if (s->program.empty()) return reply(fail("The launcher could not restart: its program file cannot be found."));
    // The same arguments; argv[0] becomes the program path itself.
    std::vector<std::string> args;
    // Every argument except argv[0]. An empty argv restarts with no arguments.
    if (!s->opts.argv.empty()) args.assign(s->opts.argv.begin() + 1, s->opts.argv.end());
    // The new launcher must find the single-instance name free.
    single_instance::release();
    // Not reaped: this launcher ends right after, and the new one outlives it.
    if (auto pid = s->opts.processes->start(s->program, args, {}); !pid)
        return reply(fail("The launcher could not restart: " + pid.error()));
    // The exit status is set to 0 only after the new launcher has started. A failed start leaves
    // this launcher running.
    reply(std::string("null"));
    s->status = 0;
    gtk_main_quit();
}

// Progress of an update goes to the page's channel, as long as the document that
// opened it is still loaded.
update::Send channel_to(Shell* s, std::uint64_t handler) {
    // The page generation is captured now. Progress that reaches the UI thread after it has
    // changed, or after the view is gone, is discarded.
    return [s, handler, generation = s->page_generation](std::string event, nlohmann::json data) {
        on_ui([s, handler, generation, event = std::move(event), data = std::move(data)] {
            if (!s->view || s->page_generation != generation) return;
            auto js = protocol::channel_script(handler, event, data);
            webkit_web_view_evaluate_javascript(s->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    };
}

// Built once, on the first updater message, and kept for the Shell's life. It needs at least one
// configured updater endpoint, and only the first is used.
update::Commands& updates(Shell* s) {
    if (!s->updates) {
        selfupdate::Config c;
        c.endpoint = selfupdate::endpoint_on(s->ctx->updater_endpoints.front(), s->opts.web_host);
        c.files = s->opts.files;
        const char* key = g_getenv("ORVEX_UPDATE_PUBKEY");
        // A non-empty ORVEX_UPDATE_PUBKEY overrides the configured key; an empty one is ignored.
        c.pubkey = key && *key ? key : s->ctx->updater_pubkey;
        c.current_version = s->ctx->identity.version;
        c.program = s->program;
        c.processes = s->opts.processes;
#ifdef ORVEX_PACKAGE
        // Set only in builds that define ORVEX_PACKAGE.
        c.packaged = true;
#endif
        s->updates = std::make_unique<update::Commands>(std::move(c), s->hooks.update_blocked,
                                                        [s](std::uint64_t handler) { return channel_to(s, handler); });
    }
    return *s->updates;
}

void updater(Shell* s, const Message& m, const Args& args, const Reply& reply) {
    // The command after the prefix is passed on. For example,
    // "plugin:updater|download_and_install" gives "download_and_install". A false result means the
    // command is unknown.
    if (!updates(s).run(std::string_view(m.cmd).substr(std::string_view("plugin:updater|").size()), args, reply))
        reply(fail(protocol::not_found(m.cmd)));
}

using Plugin = void (*)(Shell*, const Message&, const Args&, const Reply&);

// Searched in order by exact command name.
const std::pair<std::string_view, Plugin> plugins[] = {
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit},
    {"plugin:dialog|open", open_dialog},
    {"plugin:process|restart", restart},
    {"plugin:updater|check", updater},
    {"plugin:updater|download", updater},
    {"plugin:updater|install", updater},
    {"plugin:updater|download_and_install", updater},
    {"plugin:app|version",
     [](Shell* s, const Message&, const Args&, const Reply& reply) { reply(text(s->ctx->identity.version)); }},
    {"plugin:app|name",
     [](Shell* s, const Message&, const Args&, const Reply& reply) { reply(text(s->ctx->identity.product_name)); }},
    {"plugin:app|identifier",
     [](Shell* s, const Message&, const Args&, const Reply& reply) { reply(text(s->ctx->identity.identifier)); }},
    {"plugin:deep-link|get_current",
     [](Shell* s, const Message&, const Args&, const Reply& reply) {
         // Built from the launch command line and the configured deep-link schemes.
         reply(protocol::current_links(s->opts.argv, s->ctx->deep_link_schemes));
     }},
    {"plugin:window|title", [](Shell* s, const Message&, const Args&,
                               const Reply& reply) { reply(text(gtk_window_get_title(GTK_WINDOW(s->window)))); }},
};

}  // namespace

// Args is built fresh from the message's arguments for each call. A name that is not in the table
// is answered "not found".
void plugin(Shell* s, const Message& m, const Reply& reply) {
    for (const auto& [name, answer] : plugins)
        if (m.cmd == name) return answer(s, m, Args(m.args), reply);
    reply(fail(protocol::not_found(m.cmd)));
}

}  // namespace orvex::shell
