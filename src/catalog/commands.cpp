#include "catalog/commands.hpp"

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"

namespace orvex::catalog {

std::expected<nlohmann::ordered_json, std::string> list_catalog(core::App& app) {
    clear_leftovers(app.layout.root / "profiles");
    const std::string index_url = app.settings().index_url;
    ORVEX_TRY(catalog,
              list(app.services.http, app.services.files, index_url, app.layout.launcher_dir() / "quillane-cache"));
    return to_json(*catalog);
}

std::expected<std::string, std::string> install_into(core::App& app, std::string_view name, std::size_t position,
                                                     const std::optional<std::string>& expected_id) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    ORVEX_TRY(folder, core::profile_dir(app.services.files, app.layout, name));
    return install(app.services.claims, app.services.http, app.services.files, *folder, app.settings().index_url,
                   position, expected_id);
}

}  // namespace orvex::catalog
