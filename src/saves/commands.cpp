#include "saves/commands.hpp"

#include "core/app.hpp"
#include "core/profile.hpp"
#include "rom/fit.hpp"
#include "oldsaves.hpp"
#include "saves/saves.hpp"

namespace {

using commands::Call;
using commands::Json;
using commands::Result;
using commands::RunsOn;

// The place name of each row, from the first image of the save's edition (its
// language first) whose place names can be read.
void add_places(App& app, std::vector<saves::SaveView>& rows) {
    for (saves::SaveView& row : rows) {
        for (const auto& path : roms_of(app, row.game, saves::language_letter(row.language))) {
            saves::Places names = saves::place_names(path);
            if (!names) continue;
            if (row.zone < names->size()) row.place = (*names)[row.zone];
            break;
        }
    }
}

}  // namespace

void add_save_commands(commands::Table& table) {
    table.add("saves", RunsOn::task, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto dir = profile_dir(c.app.layout, *name);
        if (!dir) return std::unexpected(dir.error());
        std::vector<saves::SaveView> rows = saves::list(*dir / "saves");
        add_places(c.app, rows);
        Json out = Json::array();
        for (const saves::SaveView& r : rows) out.push_back(saves::to_json(r));
        return out;
    });

    table.add("set_current_save", RunsOn::ui, [](const Call& c) -> Result {
        auto name = c.args.text("profile");
        if (!name) return std::unexpected(name.error());
        auto slot = c.args.u32("slot");
        if (!slot) return std::unexpected(slot.error());
        if (c.app.is_running(*name)) return std::unexpected(running_text(*name));
        if (auto p = profile::get(c.app.layout, *name); !p) return std::unexpected(p.error());
        if (auto r = saves::set_current(c.app.layout.profile(*name) / "saves", *slot); !r)
            return std::unexpected(r.error());
        return Json(nullptr);
    });

    table.add("old_saves_pending", RunsOn::ui,
              [](const Call& c) -> Result { return Json(old_saves_importer(c.app).has_value()); });

    table.add("import_old_saves", RunsOn::task, [](const Call& c) -> Result {
        auto text = import_old_saves(c.app);
        if (!text) return std::unexpected(text.error());
        return Json(*text);
    });

    table.add("tidy_saves", RunsOn::task, [](const Call& c) -> Result {
        auto texts = tidy_saves(c.app);
        if (!texts) return std::unexpected(texts.error());
        return Json(*texts);
    });
}
