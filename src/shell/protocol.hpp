// The page <-> native protocol, without GTK: message decoding, the origin rule,
// event scripts and the file dialog's answers. The README describes the protocol.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "selfupdate/updater.hpp"

namespace orvex::shell::protocol {

struct Message {
    std::string cmd;
    nlohmann::json args;  // always an object
};

// {"cmd": NAME, "args": OBJECT}; a missing or null "args" is an empty object.
std::expected<Message, std::string> parse_message(std::string_view text);

// The launcher's own page: scheme "app", host "localhost". Read leniently: a
// stray '%' or escaped bytes that are not UTF-8 in the path, query or fragment
// do not make the page a stranger.
bool is_own_page(std::string_view uri);
// The path of an address of the own page, still %-encoded; none for other addresses.
std::optional<std::string> own_page_path(std::string_view uri);

// An error text as the web view can carry it to the page: the channel takes a
// NUL-terminated UTF-8 string, so each NUL (and each byte that is not UTF-8)
// becomes U+FFFD rather than ending the text there.
std::string page_error_text(std::string_view text);

// "Command {} not found"
std::string not_found(std::string_view cmd);

// A failed answer with the page's error text.
inline std::expected<std::string, std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// window.__orvexEvent(HANDLER, {"event": NAME, "id": ID, "payload": PAYLOAD});
// none when the payload is not one JSON value.
std::optional<std::string> event_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                                        std::string_view payload_json);

// The arguments of the shell's own messages are read by core::commands::Args
// without a command name, which gives their shorter error texts.
struct Listen {
    std::string event;
    std::uint64_t handler = 0;
};
std::expected<Listen, std::string> parse_listen(const core::commands::Args& args);
struct Unlisten {
    std::string event;
    std::uint64_t id = 0;
};
std::expected<Unlisten, std::string> parse_unlisten(const core::commands::Args& args);

struct Filter {
    std::string name;
    std::vector<std::string> patterns;  // glob patterns matching either letter case
};
struct OpenOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<Filter> filters;
};
std::expected<OpenOptions, std::string> parse_open(const core::commands::Args& args);
// "*.nds" -> "*.[nN][dD][sS]"; glob specials in the extension are matched literally.
std::string extension_pattern(std::string_view ext);
// null on cancel, "path" or ["path", ...] when multiple; paths must be UTF-8.
std::expected<std::string, std::string> open_answer(const std::optional<std::vector<std::string>>& picked,
                                                    bool multiple);

// The start arguments (after the program path) that are links of one of the
// deep-link schemes, as a JSON list; null when there are none.
std::string current_links(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

// The updater's commands: {"rid": N} and, for the downloads, {"onEvent": HANDLER}, the
// handler number of the page's channel for progress messages.
struct UpdateCall {
    std::uint64_t rid = 0;
    std::optional<std::uint64_t> channel;
};
std::expected<UpdateCall, std::string> parse_update_call(const core::commands::Args& args, bool with_channel);
// The answer of "plugin:updater|check" offering an update:
// {"rid", "version", "currentVersion", "date", "body"}.
std::string update_offer(std::uint64_t rid, const selfupdate::Update& update);
// window.__orvexEvent(HANDLER, {"event": "Started", "data": {"contentLength": N}}) and
// likewise "Progress" ({"chunkLength": N}) and "Finished" (no data).
std::string channel_script(std::uint64_t handler, std::string_view event, const nlohmann::json& data);

// {"paths": [...], "position": {"x": X, "y": Y}}; paths that are not UTF-8 are left out.
std::string drop_payload(const std::vector<std::string>& paths, double x, double y);

}  // namespace orvex::shell::protocol
