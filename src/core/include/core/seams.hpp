// Seams to features that are not part of the core: the cartridge fitting of
// profiles and the installed versions of the game program. Each hook starts with
// the answer of an empty install (no cartridge images, no versions); the feature
// that owns the real operation installs it once at start-up, before any command
// is served.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.hpp"

class App;

namespace seams {

struct Hooks {
    // fit_profile: fits a profile's game and language to the added cartridge images.
    std::function<void(App&, std::string_view name)> fit_profile;
    // versions::installed: the ids of the installed versions, newest first.
    std::function<std::vector<std::string>(const layout::Layout&)> installed;
    // versions::find_exe: the game program inside a folder, if any.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> find_exe;
};

// The process-wide hooks; replace members before the first command runs.
Hooks& hooks();

void fit_profile(App& app, std::string_view name);
std::vector<std::string> installed(const layout::Layout& l);
std::optional<std::filesystem::path> find_exe(const std::filesystem::path& folder);

}  // namespace seams
