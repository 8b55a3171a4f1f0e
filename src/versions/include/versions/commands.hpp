// What answers the page commands about versions: the release list, installing and removing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class App;
namespace shell {
class Host;
}

namespace versions {

// list_remote (blocking pool): the release list's rows, the installed ones marked.
std::expected<nlohmann::ordered_json, std::string> list_remote(App& app);
// install_version (blocking pool): installs the release `tag`, telling its
// progress with "install-progress" events and its end with "version-installed".
std::expected<void, std::string> install_version(App& app, shell::Host& host, std::string_view tag);
// remove_version (UI thread).
std::expected<void, std::string> remove(App& app, std::string_view id);

}  // namespace versions

