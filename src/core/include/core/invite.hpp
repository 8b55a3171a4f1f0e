// Invite links "orvex://join/<code>" from the command line, later launches and deep links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::core {

class App;

class Host;

// The code of an invite link, or none when the text is not one.
std::optional<std::string> parse_invite(std::string_view text);

// Takes the first invite link among `texts`: keeps its code as the pending invite
// (only when `app` exists yet), sends "invite" and raises the main window.
// Texts without a link change nothing.
void handle_urls(App* app, Host& host, const std::vector<std::string>& texts);

// The internal event that delivers deep links: a JSON list of URL texts.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";
// Its listener: a payload that is not a list of URLs is ignored; otherwise the URLs,
// in order and in their text form, go to `handle_urls`.
void on_deep_link(App* app, Host& host, const std::string& payload_json);

}  // namespace orvex::core
