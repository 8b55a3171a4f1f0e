#include "core/invite.hpp"

#include "core/app.hpp"
#include "core/host.hpp"
#include "orvex/text.hpp"

#include <nlohmann/json.hpp>

namespace launch {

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

}  // namespace launch

void handle_urls(App* app, shell::Host& host, const std::vector<std::string>& texts) {
    std::optional<std::string> code;
    for (const auto& t : texts) {
        // Arguments that are not UTF-8 cannot be invite links.
        if (!text::is_utf8(t)) continue;
        if ((code = launch::parse_invite(t))) break;
    }
    if (!code) return;
    if (app) app->set_pending_join(*code);
    host.emit("invite", nlohmann::json(*code).dump());
    host.raise_main_window();
}
