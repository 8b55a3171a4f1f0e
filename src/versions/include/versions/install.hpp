// Installing one release of the game program as a new version folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "orvex/claims.hpp"
#include "orvex/files.hpp"
#include "releases/client.hpp"

namespace orvex::versions::install {

using Progress = std::function<void(std::string_view text)>;

// Looks the release up, downloads and verifies the program and places it in
// <root>/versions/<id>/orvex.AppImage. Runs on a blocking worker.
std::expected<void, std::string> install_blocking(
    claims::Registry& claims, const releases::http::Client& client, const files::Reader& reader,
    const std::filesystem::path& root, const core::Settings& settings, std::string_view tag, const Progress& progress,
    const releases::http::Agent& agent = releases::http::Agent::download());

// Clears what crashed installs and cache writes left under <root>/launcher: download
// folders no install holds (of any id) and temporary release-cache files of
// processes that are gone. Runs at each install and release listing, never at start-up.
void clear_leftovers(claims::Registry& claims, const std::filesystem::path& root);

}  // namespace orvex::versions::install
