/*
 * Turns invite links from the command line or a deep-link message into an invite code and hands it
 * to the launcher. on_deep_link reads a JSON array of strings, normalises each one with url_text
 * and passes the list to handle_urls. handle_urls takes the first text that parse_invite accepts,
 * stores it on the App when there is one, emits an "invite" event and raises the main window.
 * Texts with no valid code change nothing.
 */
#include "core/invite.hpp"

#include "core/app.hpp"
#include "core/host.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

#include <nlohmann/json.hpp>

namespace orvex::core {

std::optional<std::string> parse_invite(std::string_view raw) {
    static constexpr std::string_view PREFIX = "orvex://join/";
    const std::string t = text::trim(raw);
    if (t.size() < PREFIX.size()) return std::nullopt;
    for (std::size_t i = 0; i < PREFIX.size(); ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != PREFIX[i]) return std::nullopt;
    }
    std::string_view code = std::string_view(t).substr(PREFIX.size());
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    if (code.empty() || code.size() > 64) return std::nullopt;
    for (char c : code) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return std::nullopt;
    }
    return std::string(code);
}

void handle_urls(App* app, Host& host, const std::vector<std::string>& texts) {
    std::optional<std::string> code;
    for (const auto& t : texts) {
        // Arguments that are not UTF-8 cannot be invite links.
        if (!text::is_utf8(t)) continue;
        // The first text holding a code wins; later texts are not looked at.
        if ((code = core::parse_invite(t))) break;
    }
    if (!code) return;
    // With no App yet, the code is not stored, but the event is still emitted and the window
    // raised.
    if (app) app->set_pending_join(*code);
    host.emit("invite", nlohmann::json(*code).dump());
    host.raise_main_window();
}

namespace {

// A URL's text form, or none when `raw` is no absolute URL: blanks and control
// characters around it are dropped and the scheme is written in lower case.
std::optional<std::string> url_text(std::string_view raw) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
    const std::size_t colon = raw.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = raw[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The scheme starts with a letter; digits, '+', '-' and '.' count only after that, so
        // "1a:x" is refused.
        if (!letter && !(i > 0 && other)) return std::nullopt;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out += raw.substr(colon);
    return out;
}

}  // namespace

void on_deep_link(App* app, Host& host, const std::string& payload_json) {
    auto list = json::parse(payload_json);
    if (!list || list->type != json::Type::array) return;
    std::vector<std::string> urls;
    // Any element that is not a link drops the whole message.
    auto r = json::read_array(*list, [&urls](const json::Value& item) -> std::expected<void, std::string> {
        // The error text is empty because only the failure matters: r is then false and the
        // message is dropped.
        if (item.type != json::Type::string) return std::unexpected(std::string());
        auto url = url_text(item.text);
        if (!url) return std::unexpected(std::string());
        urls.push_back(std::move(*url));
        return {};
    });
    if (!r) return;
    handle_urls(app, host, urls);
}

}  // namespace orvex::core
