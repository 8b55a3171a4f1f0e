// Invite links "orvex://join/<code>" from the command line, later launches and deep links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class App;
namespace shell {
class Host;
}

namespace launch {

// The code of an invite link, or none when the text is not one.
std::optional<std::string> parse_invite(std::string_view text);

}  // namespace launch

// Takes the first invite link among `texts`: keeps its code as the pending invite
// (only when `app` exists yet), sends "invite" and raises the main window.
// Texts without a link change nothing.
void handle_urls(App* app, shell::Host& host, const std::vector<std::string>& texts);
