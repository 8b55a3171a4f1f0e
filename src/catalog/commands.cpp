#include "catalog/commands.hpp"

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core/profile.hpp"

void add_catalog_commands(commands::Table& table) {
    table.add("catalog_list", commands::RunsOn::pool, [](const commands::Call& call) -> commands::Result {
        const std::string index_url = call.app.settings().index_url;
        auto catalog = catalog::list(call.app.services.http, index_url, call.app.layout.launcher_dir() / "quillane-cache");
        if (!catalog) return std::unexpected(std::move(catalog.error()));
        return catalog::to_json(*catalog);
    });

    table.add("catalog_install", commands::RunsOn::pool, [](const commands::Call& call) -> commands::Result {
        auto profile = call.args.text("profile");
        if (!profile) return std::unexpected(std::move(profile.error()));
        auto index = call.args.position("index");
        if (!index) return std::unexpected(std::move(index.error()));
        auto id = call.args.optional_text("id");
        if (!id) return std::unexpected(std::move(id.error()));

        if (call.app.is_running(*profile)) return std::unexpected(running_text(*profile));
        auto folder = profile_dir(call.app.layout, *profile);
        if (!folder) return std::unexpected(std::move(folder.error()));
        auto installed = catalog::install(call.app.services.claims, call.app.services.http, *folder, call.app.settings().index_url, *index, *id);
        if (!installed) return std::unexpected(std::move(installed.error()));
        return *installed;
    });
}
