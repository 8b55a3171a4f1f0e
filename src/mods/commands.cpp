#include "mods/commands.hpp"

#include <filesystem>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "mods/add.hpp"
#include "mods/mods.hpp"

namespace mods {

namespace {

// The profile's folder for a change: refused while its game runs or when there is no such profile.
std::expected<std::filesystem::path, std::string> folder_to_change(App& app, std::string_view name) {
    if (app.is_running(name)) return std::unexpected(running_text(name));
    if (auto p = profile::get(app.layout, name); !p) return std::unexpected(p.error());
    return app.layout.profile(name);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> profile_mods(App& app, std::string_view name) {
    auto p = profile::get(app.layout, name);
    if (!p) return std::unexpected(p.error());
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const ModInfo& info : list_in(app.layout.profile(name), p->language)) rows.push_back(to_json(info));
    return rows;
}

std::expected<void, std::string> enable(App& app, std::string_view name, std::string_view folder, bool enabled) {
    auto profile_folder = folder_to_change(app, name);
    if (!profile_folder) return std::unexpected(profile_folder.error());
    return set_enabled(*profile_folder, folder, enabled);
}

std::expected<void, std::string> remove_from(App& app, std::string_view name, std::string_view folder) {
    auto profile_folder = folder_to_change(app, name);
    if (!profile_folder) return std::unexpected(profile_folder.error());
    return remove(*profile_folder, folder);
}

std::expected<std::string, std::string> add_to(App& app, std::string_view name, const std::string& path) {
    auto profile_folder = folder_to_change(app, name);
    if (!profile_folder) return std::unexpected(profile_folder.error());
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) ? add_folder(*profile_folder, path)
                                                   : add_package(*profile_folder, path);
}

}  // namespace mods
