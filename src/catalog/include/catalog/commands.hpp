// What answers the page commands of the mod catalogue (both on the blocking pool).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::catalog::cmd {

// catalog_list: the catalogue of the index the settings name.
std::expected<nlohmann::ordered_json, std::string> list(core::App& app);
// catalog_install: installs the entry at `position` into the profile `name`;
// refused while its game runs. Answers the mod folder's name.
std::expected<std::string, std::string> install(core::App& app, std::string_view name, std::size_t position,
                                                const std::optional<std::string>& expected_id);

}  // namespace orvex::catalog::cmd
