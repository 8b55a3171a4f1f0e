// What answers the core's page commands: overview, settings, profiles, folders, invites.
#pragma once

#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/profile.hpp"

namespace orvex::core {
class App;
}  // namespace orvex::core

// Named after their commands.
namespace orvex::core::cmd {

std::expected<nlohmann::ordered_json, std::string> overview(App& app);

std::expected<nlohmann::ordered_json, std::string> save_settings(
    App& app, std::string_view repo, const std::optional<std::string>& token, std::string_view index_url,
    const std::optional<std::filesystem::path>& local_build);
nlohmann::ordered_json get_settings(App& app);
bool get_auto_update(App& app);
std::expected<void, std::string> set_auto_update(App& app, bool on);
bool get_pre_releases(App& app);
std::expected<void, std::string> set_pre_releases(App& app, bool on);

std::expected<Profile, std::string> create_profile(App& app, std::string_view name, std::string_view version);
std::expected<void, std::string> rename_profile(App& app, std::string_view from, std::string_view to);
std::expected<Profile, std::string> duplicate_profile(App& app, std::string_view name);
std::expected<void, std::string> delete_profile(App& app, std::string_view name);
std::expected<void, std::string> set_profile_version(App& app, std::string_view name, std::string_view version);
std::expected<void, std::string> set_profile_language(App& app, std::string_view name, std::string_view language);
std::expected<void, std::string> set_profile_data_root(App& app, std::string_view name,
                                                       const std::filesystem::path& path);
std::expected<void, std::string> set_profile_game(App& app, std::string_view name, std::string_view game);

// Shows a folder ("root", "profile", "saves", "mods") in the file manager via "xdg-open".
std::expected<void, std::string> open_folder(App& app, std::string_view what,
                                             const std::optional<std::string>& profile);

// The code of an invite that arrived before the page was ready, once; null when none.
nlohmann::ordered_json take_pending_join(App& app);

}  // namespace orvex::core::cmd
