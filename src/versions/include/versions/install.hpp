// Installing one release of the game program as a new version folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "releases/http.hpp"

namespace install {

using Progress = std::function<void(std::string_view text)>;

// Looks the release up, downloads and verifies the program and places it in
// <root>/versions/<id>/orvex.AppImage. Runs on a blocking worker.
std::expected<void, std::string> install_blocking(const std::filesystem::path& root, const Settings& settings,
                                                  std::string_view tag, const Progress& progress,
                                                  const http::Agent& agent = http::Agent::download());

// Clears what crashed installs and cache writes left under <root>/launcher: download
// folders no install holds (of any id) and temporary release-cache files of
// processes that are gone. Runs at each install and release listing, never at start-up.
void clear_leftovers(const std::filesystem::path& root);

}  // namespace install
