// The data root shared by the launcher and the game program, and the folders under it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::core::layout {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The data root for a system name ("linux", "macos", "windows") and an environment.
std::optional<std::filesystem::path> root_for(std::string_view system, const EnvLookup& env);
// Reads the process environment; a value that is not valid UTF-8 counts as absent.
std::optional<std::string> process_env(std::string_view name);

struct Layout {
    std::filesystem::path root;

    static std::optional<Layout> system();
    std::filesystem::path profile(std::string_view name) const;  // root/profiles/name
    std::filesystem::path version(std::string_view name) const;  // root/versions/name
    std::filesystem::path launcher_dir() const;                  // root/launcher
    std::filesystem::path settings_file() const;                 // root/launcher/settings.json
};

}  // namespace orvex::core::layout

namespace orvex::core {

// The game program's home folder (where it keeps config.txt): the data root.
std::optional<std::filesystem::path> game_home();

}  // namespace orvex::core
