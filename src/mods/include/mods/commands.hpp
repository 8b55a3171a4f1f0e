// What answers the page's mod commands, all run on the UI thread: mods_list,
// mods_set_enabled, mods_remove and mods_add take the profile's name and are
// refused while its game runs (the changing ones); mods_inspect takes a
// package's path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "mods/add.hpp"

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::mods::cmd {

// The rows of the profile's mods, named in the profile's language.
std::expected<core::commands::Written, std::string> list(core::App& app, std::string_view name);
std::expected<void, std::string> set_enabled(core::App& app, std::string_view name, std::string_view folder,
                                             bool enabled);
std::expected<void, std::string> remove(core::App& app, std::string_view name, std::string_view folder);
// Adds a mod folder or package file; answers the new mod's folder name.
std::expected<std::string, std::string> add(core::App& app, std::string_view name, const std::filesystem::path& path);
// What a package holds, before it is added.
std::expected<PackageInfo, std::string> inspect(core::App& app, const std::filesystem::path& path);

}  // namespace orvex::mods::cmd
