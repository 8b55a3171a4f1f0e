#include "mods/commands.hpp"

#include <filesystem>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "mods/add.hpp"
#include "mods/mods.hpp"
#include "orvex/expected.hpp"

namespace orvex::mods {

namespace {

// The profile's folder for a change: refused while its game runs or when there is no such profile.
std::expected<std::filesystem::path, std::string> folder_to_change(core::App& app, std::string_view name) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    ORVEX_CHECK(core::profile::get(app.services.files, app.layout, name));
    return app.layout.profile(name);
}

}  // namespace

// "mods_list"
std::expected<core::commands::Written, std::string> cmd::list(core::App& app, std::string_view name) {
    ORVEX_TRY(p, core::profile::get(app.services.files, app.layout, name));
    clear_leftovers(app.layout.profile(name));
    return core::commands::Written{rows_text(list_in(app.services.files, app.layout.profile(name), p->language))};
}

// "mods_set_enabled"
std::expected<void, std::string> cmd::set_enabled(core::App& app, std::string_view name, std::string_view folder,
                                                  bool enabled) {
    ORVEX_TRY(profile_folder, folder_to_change(app, name));
    // First: an update a kill cut short leaves nothing to bring an old copy back
    // once the mod has moved.
    clear_leftovers(*profile_folder);
    return mods::set_enabled(*profile_folder, folder, enabled);
}

// "mods_remove"
std::expected<void, std::string> cmd::remove(core::App& app, std::string_view name, std::string_view folder) {
    ORVEX_TRY(profile_folder, folder_to_change(app, name));
    // First, as for a move: nothing a cut-short update left brings the mod back.
    clear_leftovers(*profile_folder);
    return mods::remove(app.services.files, *profile_folder, folder);
}

// "mods_add"
std::expected<std::string, std::string> cmd::add(core::App& app, std::string_view name,
                                                 const std::filesystem::path& path) {
    ORVEX_TRY(profile_folder, folder_to_change(app, name));
    clear_leftovers(*profile_folder);
    std::error_code ec;
    auto added = std::filesystem::is_directory(path, ec) ? add_folder(app.services.files, *profile_folder, path)
                                                         : add_package(app.services.files, *profile_folder, path);
    // Another launcher may delete or rename the profile while the mod is copied: that
    // is the failure to report, not the system's text of the rename it made fail.
    if (!added) ORVEX_CHECK(core::profile::get(app.services.files, app.layout, name));
    return added;
}

// "mods_inspect"
std::expected<PackageInfo, std::string> cmd::inspect(core::App& app, const std::filesystem::path& path) {
    return inspect_package(app.services.files, path);
}

}  // namespace orvex::mods
