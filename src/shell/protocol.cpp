/*
 * Decodes and encodes the messages between the page and the native side without GTK. parse_message
 * turns a JSON text into a command name and an argument object, and the parse_* helpers read typed
 * arguments through core::commands::Args. The *_script, *_answer, *_offer and *_payload functions
 * build the JSON or JavaScript sent back. own_page_path decides whether an address is the
 * launcher's own page by reparsing it with GLib after neutralising stray '%' signs. The functions
 * share no state: each reports failure as error text in std::expected or as nullopt.
 */
#include "protocol.hpp"

#include <glib.h>

#include "orvex/expected.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::shell::protocol {

using nlohmann::json;

std::expected<Message, std::string> parse_message(std::string_view text) {
    // The same nesting limit as every other reader: deeper trees would make any
    // later copy or writing of the arguments recurse without bound.
    bool too_deep = false;
    // Once too_deep is set, every later event returns false, so the library discards the rest of
    // the tree instead of building it. Any object or array starting at depth max_depth or deeper
    // sets the flag.
    const json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= orvex::json::max_depth)
            too_deep = true;
        return !too_deep;
    };
    // The JSON library takes a NUL for the end of the text; JSON itself has no place for one.
    if (text.find('\0') != std::string_view::npos) return std::unexpected("invalid message: not a JSON object");
    // With exceptions off, malformed text gives a discarded value instead of throwing; that case
    // is checked below.
    json j = json::parse(text, limit, false);
    // Checked before is_discarded so that a tree cut short by the callback reports the depth
    // error, not the generic one.
    if (too_deep)
        return std::unexpected("invalid message: nested deeper than " + std::to_string(orvex::json::max_depth) +
                               " levels");
    if (j.is_discarded() || !j.is_object()) return std::unexpected("invalid message: not a JSON object");
    auto cmd = j.find("cmd");
    // A missing, non-string or empty "cmd" all give the same text; for example {"cmd": 5} and
    // {"cmd": ""} both fail here.
    if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return std::unexpected("invalid message: no command name");
    // args starts as an empty object, so {"cmd":"x"} and {"cmd":"x","args":null} both give args
    // {}.
    Message m{cmd->get<std::string>(), json::object()};
    if (auto a = j.find("args"); a != j.end() && !a->is_null()) {
        if (!a->is_object()) return std::unexpected("invalid message: the arguments are not an object");
        m.args = std::move(*a);
    }
    return m;
}

namespace {

bool hex_digit(char c) { return g_ascii_isxdigit(c) != 0; }

}  // namespace

std::optional<std::string> own_page_path(std::string_view uri) {
    // The page may put anything after '#' or '?' (location.hash = '%ff'): nothing
    // there is decoded, and a '%' that starts no escape stands for itself.
    std::string u;
    u.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Both following characters must exist and be hex digits. In "a%4" the '%' at index 1
        // fails the check because 1 + 2 is not below 3, so it becomes "%25"; in "#%zz" the 'z's
        // fail the check, so the result is "#%25zz".
        const bool escape = i + 2 < uri.size() && hex_digit(uri[i + 1]) && hex_digit(uri[i + 2]);
        if (uri[i] == '%' && !escape)
            u += "%25";
        else
            u += uri[i];
    }
    // G_URI_FLAGS_ENCODED keeps the components percent-encoded, so escaped bytes that are not
    // UTF-8 do not make parsing fail, and the returned path stays encoded.
    GUri* parsed = g_uri_parse(u.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const bool own = scheme && host && g_ascii_strcasecmp(scheme, "app") == 0 &&
                     g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
                     !g_uri_get_userinfo(parsed);
    std::optional<std::string> path;
    // The path string belongs to parsed, so it is copied into the std::string here, before the
    // unref below.
    if (own) path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    return path;
}

bool is_own_page(std::string_view uri) { return own_page_path(uri).has_value(); }

std::string page_error_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A NUL is valid UTF-8 and passes through the lossy conversion, so each remaining NUL is
    // replaced here by the three-byte encoding of U+FFFD.
    for (char c : text::utf8_lossy(text)) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

std::string not_found(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

std::optional<std::string> event_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                                        std::string_view payload_json) {
    // The payload goes into a script: it must be exactly one JSON value.
    if (!json::accept(payload_json)) return std::nullopt;
    // The event name is escaped by the JSON dump, with bytes that are not UTF-8 replaced rather
    // than thrown on; the payload is spliced in verbatim. Handler 3, event "tick", id 7 and
    // payload "[1]" give window.__orvexEvent(3, {"event": "tick", "id": 7, "payload": [1]});
    return "window.__orvexEvent(" + std::to_string(handler) +
           ", {\"event\": " + json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace) +
           ", \"id\": " + std::to_string(id) + ", \"payload\": " + std::string(payload_json) + "});";
}

namespace {

using core::commands::Args;
using core::commands::WholeNumber;

std::expected<std::string, std::string> event_name(const Args& args) {
    ORVEX_TRY(name, args.get<std::string>("event"));
    // A missing or non-string "event" has already failed inside args.get; this adds the
    // empty-string case.
    if (name->empty()) return std::unexpected(args.invalid("event", "the event name is empty"));
    return std::move(*name);
}

}  // namespace

std::expected<UpdateCall, std::string> parse_update_call(const Args& args, bool with_channel) {
    ORVEX_TRY(rid, args.get<WholeNumber>("rid"));
    UpdateCall call{rid->value, std::nullopt};
    // "onEvent" is read only for the download commands; otherwise channel stays nullopt.
    if (with_channel) {
        ORVEX_TRY(channel, args.get<WholeNumber>("onEvent"));
        call.channel = channel->value;
    }
    return call;
}

std::string update_offer(std::uint64_t rid, const selfupdate::Update& u) {
    // ordered_json keeps the keys in the order listed, and the replace handler turns bytes that
    // are not UTF-8 in the updater's texts into U+FFFD.
    nlohmann::ordered_json out = {{"rid", rid},
                                  {"version", u.version},
                                  {"currentVersion", u.current_version},
                                  {"date", u.date},
                                  {"body", u.notes}};
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string channel_script(std::uint64_t handler, std::string_view event, const json& data) {
    nlohmann::ordered_json message = {{"event", std::string(event)}};
    // A null data leaves out the key entirely, so "Finished" gives {"event":"Finished"}.
    if (!data.is_null()) message["data"] = data;
    return "window.__orvexEvent(" + std::to_string(handler) + ", " +
           message.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

std::expected<Listen, std::string> parse_listen(const Args& args) {
    ORVEX_TRY(ev, event_name(args));
    ORVEX_TRY(h, args.get<WholeNumber>("handler"));
    return Listen{std::move(*ev), h->value};
}

std::expected<Unlisten, std::string> parse_unlisten(const Args& args) {
    ORVEX_TRY(ev, event_name(args));
    ORVEX_TRY(id, args.get<WholeNumber>("eventId"));
    return Unlisten{std::move(*ev), id->value};
}

std::string extension_pattern(std::string_view ext) {
    std::string p = "*.";
    for (char c : ext) {
        char lo = static_cast<char>(g_ascii_tolower(c)), up = static_cast<char>(g_ascii_toupper(c));
        // A byte is a letter only when its two ASCII cases differ. Non-ASCII bytes of a UTF-8
        // extension are left unchanged by both calls, so they are copied as they are.
        if (lo != up) {
            p += '[';
            p += lo;
            p += up;
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            p += '[';
            p += c;
            p += ']';
        } else {
            p += c;
        }
    }
    return p;
}

namespace {

using Status = std::expected<void, std::string>;

// The dialog's records are objects; the reader's list form is no part of this protocol.
Status read_object(const orvex::json::Value& v, std::string_view name,
                   std::initializer_list<orvex::json::Field> fields) {
    if (v.type != orvex::json::Type::object) return std::unexpected(orvex::json::type_error(v, name));
    return orvex::json::read_record(v, name, fields);
}

std::expected<std::vector<std::string>, std::string> read_texts(const orvex::json::Value& v) {
    std::vector<std::string> out;
    // Every item must be a string; the first one that is not stops the read, and its error is
    // returned.
    ORVEX_CHECK(orvex::json::read_array(v, [&out](const orvex::json::Value& item) -> Status {
        ORVEX_TRY(s, orvex::json::get_string(item));
        out.push_back(std::move(*s));
        return {};
    }));
    return out;
}

std::expected<Filter, std::string> read_filter(const orvex::json::Value& v) {
    Filter f;
    std::vector<std::string> extensions;
    ORVEX_CHECK(read_object(v, "struct Filter",
                            {{"name", true, false, orvex::json::into(f.name)},
                             {"extensions", true, false, orvex::json::into(extensions, read_texts)}}));
    // A lone "*" is kept as a match-all, because extension_pattern("*") would give "*.[*]", which
    // only matches a literal '*' extension.
    for (const auto& ext : extensions) f.patterns.push_back(ext == "*" ? "*" : extension_pattern(ext));
    return f;
}

}  // namespace

std::expected<OpenOptions, std::string> parse_open(const Args& args) {
    OpenOptions o;
    ORVEX_TRY(tree, args.get<std::optional<orvex::json::Value>>("options"));
    // When args.get yields an empty optional, the defaults (no title, files, single pick, no
    // filters) are returned.
    if (!*tree) return o;
    auto filters = [&o](const orvex::json::Value& v) {
        return orvex::json::read_array(v, [&o](const orvex::json::Value& item) -> Status {
            ORVEX_TRY(f, read_filter(item));
            o.filters.push_back(std::move(*f));
            return {};
        });
    };
    auto read = read_object(**tree, "struct OpenOptions",
                            {{"title", false, true, orvex::json::into(o.title)},
                             {"directory", false, true, orvex::json::into(o.directory)},
                             {"multiple", false, true, orvex::json::into(o.multiple)},
                             {"filters", false, true, filters}});
    // Any error inside the options, including a bad filter, is reported under the argument name
    // "options".
    if (!read) return std::unexpected(args.invalid("options", read.error()));
    return o;
}

std::expected<std::string, std::string> open_answer(const std::optional<std::vector<std::string>>& picked,
                                                    bool multiple) {
    // A missing list and an empty one both count as a cancel.
    if (!picked || picked->empty()) return std::string("null");
    for (const auto& p : *picked)
        if (!text::is_utf8(p)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    if (multiple) return json(*picked).dump();
    // Without multiple, only the first picked path is returned, as a JSON string.
    return json(picked->front()).dump();
}

std::string current_links(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
    json links = json::array();
    // Starts at 1 to skip the program path.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (!text::is_utf8(a)) continue;
        auto colon = a.find(':');
        if (colon == std::string::npos) continue;
        std::string scheme = text::ascii_lower(a.substr(0, colon));
        for (const auto& s : schemes)
            if (scheme == text::ascii_lower(s)) {
                links.push_back(a);
                break;
            }
    }
    return links.empty() ? "null" : links.dump();
}

std::string drop_payload(const std::vector<std::string>& paths, double x, double y) {
    json list = json::array();
    for (const auto& p : paths)
        if (text::is_utf8(p)) list.push_back(p);
    json out = {{"paths", list}, {"position", {{"x", x}, {"y", y}}}};
    return out.dump();
}

}  // namespace orvex::shell::protocol
