/*
 * Answers the catalogue page's list and install commands from the App's settings, services and
 * layout: the listing first clears temporary download folders that no install holds, then lists
 * the index setting with its cache under the launcher folder, and the install is refused while the
 * profile's game runs.
 */
#include "catalog/commands.hpp"

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"

namespace orvex::catalog {

// "catalog_list"
std::expected<nlohmann::ordered_json, std::string> cmd::list(core::App& app) {
    clear_leftovers(app.layout.root / "profiles");
    const std::string index_url = app.settings().index_url;
    ORVEX_TRY(catalog, catalog::list(app.services.http, app.services.files, index_url,
                                     app.layout.launcher_dir() / "quillane-cache"));
    return to_json(*catalog);
}

// "catalog_install"
std::expected<std::string, std::string> cmd::install(core::App& app, std::string_view name, std::size_t position,
                                                     const std::optional<std::string>& expected_id) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    ORVEX_TRY(folder, core::profile_dir(app.services.files, app.layout, name));
    auto installed = catalog::install(app.services.claims, app.services.http, app.services.files, *folder,
                                      app.settings().index_url, position, expected_id);
    // The profile deleted or renamed while the mod downloaded: that is what failed.
    if (!installed) ORVEX_CHECK(core::profile_dir(app.services.files, app.layout, name));
    return installed;
}

}  // namespace orvex::catalog
