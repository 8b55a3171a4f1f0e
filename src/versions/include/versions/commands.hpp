// What answers the page commands about versions: the release list, installing and removing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvex::core {
class App;

class Host;
}  // namespace orvex::core

namespace orvex::versions::cmd {

// list_remote (blocking pool): the release list's rows, the installed ones marked.
std::expected<nlohmann::ordered_json, std::string> list_remote(core::App& app);
// install_version (blocking pool): installs the release `tag`, telling its
// progress with "install-progress" events and its end with "version-installed".
std::expected<void, std::string> install_version(core::App& app, core::Host& host, std::string_view tag);
// remove_version (UI thread).
std::expected<void, std::string> remove_version(core::App& app, std::string_view id);

}  // namespace orvex::versions::cmd
