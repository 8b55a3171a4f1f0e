#include "catalog/commands.hpp"

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core/profile.hpp"

namespace catalog {

std::expected<nlohmann::ordered_json, std::string> list_catalog(App& app) {
    const std::string index_url = app.settings().index_url;
    auto catalog = list(app.services.http, index_url, app.layout.launcher_dir() / "quillane-cache");
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    return to_json(*catalog);
}

std::expected<std::string, std::string> install_into(App& app, std::string_view name, std::size_t position,
                                                     const std::optional<std::string>& expected_id) {
    if (app.is_running(name)) return std::unexpected(running_text(name));
    auto folder = profile_dir(app.layout, name);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return install(app.services.claims, app.services.http, *folder, app.settings().index_url, position, expected_id);
}

}  // namespace catalog
