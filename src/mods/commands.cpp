#include "mods/commands.hpp"

#include <filesystem>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "mods/add.hpp"
#include "mods/mods.hpp"

namespace {

using commands::Call;
using commands::Json;
using commands::Result;
using commands::RunsOn;

Result none(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

}  // namespace

void add_mod_commands(commands::Table& table) {
    table.add("mods_list", RunsOn::ui, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto p = profile::get(c.app.layout, *name);
        if (!p) return std::unexpected(p.error());
        Json rows = Json::array();
        for (const ModInfo& info : mods::list_in(c.app.layout.profile(*name), p->language)) {
            rows.push_back(to_json(info));
        }
        return rows;
    });

    table.add("mods_set_enabled", RunsOn::ui, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto folder = c.args.text("folder");
        if (!folder) return std::unexpected(folder.error());
        auto enabled = c.args.boolean("enabled");
        if (!enabled) return std::unexpected(enabled.error());
        if (c.app.is_running(*name)) return std::unexpected(running_text(*name));
        if (auto p = profile::get(c.app.layout, *name); !p) return std::unexpected(p.error());
        return none(mods::set_enabled(c.app.layout.profile(*name), *folder, *enabled));
    });

    table.add("mods_remove", RunsOn::ui, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto folder = c.args.text("folder");
        if (!folder) return std::unexpected(folder.error());
        if (c.app.is_running(*name)) return std::unexpected(running_text(*name));
        if (auto p = profile::get(c.app.layout, *name); !p) return std::unexpected(p.error());
        return none(mods::remove(c.app.layout.profile(*name), *folder));
    });

    table.add("mods_inspect", RunsOn::ui, [](const Call& c) -> Result {
        auto path = c.args.text("path");
        if (!path) return std::unexpected(path.error());
        auto info = mods::inspect_package(*path);
        if (!info) return std::unexpected(info.error());
        return to_json(*info);
    });

    table.add("mods_add", RunsOn::ui, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto path = c.args.text("path");
        if (!path) return std::unexpected(path.error());
        if (c.app.is_running(*name)) return std::unexpected(running_text(*name));
        if (auto p = profile::get(c.app.layout, *name); !p) return std::unexpected(p.error());
        const std::filesystem::path profile_folder = c.app.layout.profile(*name);
        std::error_code ec;
        auto added = std::filesystem::is_directory(*path, ec) ? mods::add_folder(profile_folder, *path)
                                                               : mods::add_package(profile_folder, *path);
        if (!added) return std::unexpected(added.error());
        return Json(*added);
    });
}
