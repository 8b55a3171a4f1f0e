// The data root shared by the launcher and the game program, and the folders under it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where a path leads once its missing folders are made: every link on the way is
// read, even one to something missing, a missing name is kept as written and ".."
// takes the parent of what came before. More links than the system follows in one
// path (a loop) is the system's error.
std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& p);
// The form in which two paths are compared: resolve's path, or the path itself when
// it cannot be resolved.
std::filesystem::path key(const std::filesystem::path& p);
// A path's components without empty ones (a trailing slash) and without "." past the first.
std::vector<std::filesystem::path> parts(const std::filesystem::path& p);
// Component-wise: equal keys, and `p` lying in or at `prefix` (/a/bc is not in /a/b).
bool same_key(const std::filesystem::path& a, const std::filesystem::path& b);
bool starts_with(const std::filesystem::path& p, const std::filesystem::path& prefix);

// Refuses `folder` (a profile's game data folder, as the user gave it) when it lies
// in the data root or the game's home: the launcher clears, replaces and deletes its
// own folders (downloads, versions, profiles) in its normal work, and game data
// there would go with them. The folder is taken where the system will find it when it
// is used (resolve): a link made ahead of its target counts, and a loop is refused.
std::expected<void, std::string> outside_own_data(const Layout& l, std::string_view folder);

}  // namespace orvex::core::layout

namespace orvex::core {

// The game program's home folder (where it keeps config.txt): the data root.
std::optional<std::filesystem::path> game_home();

}  // namespace orvex::core
