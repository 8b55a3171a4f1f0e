// What answers the page command move_profile_data (run on the blocking pool).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::datamove::cmd {

// Moves the profile's game data to `to` (see move_profile_data); refused while
// the profile's game runs, and stopped when it starts meanwhile.
std::expected<std::string, std::string> move_profile_data(core::App& app, std::string_view name,
                                                          const std::filesystem::path& to);

}  // namespace orvex::datamove::cmd
