#include "saves/commands.hpp"

#include "core/app.hpp"
#include "core/profile.hpp"
#include "rom/fit.hpp"
#include "oldsaves.hpp"
#include "saves/saves.hpp"

namespace saves {

namespace {

// The place name of each row, from the first image of the save's edition (its
// language first) whose place names can be read.
void add_places(App& app, std::vector<SaveView>& rows) {
    for (SaveView& row : rows) {
        for (const auto& path : roms_of(app, row.game, language_letter(row.language))) {
            Places names = place_names(path);
            if (!names) continue;
            if (row.zone < names->size()) row.place = (*names)[row.zone];
            break;
        }
    }
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> profile_saves(App& app, std::string_view name) {
    auto dir = profile_dir(app.layout, name);
    if (!dir) return std::unexpected(dir.error());
    std::vector<SaveView> rows = list(*dir / "saves");
    add_places(app, rows);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const SaveView& r : rows) out.push_back(to_json(r));
    return out;
}

std::expected<void, std::string> set_current_save(App& app, std::string_view name, std::uint32_t slot) {
    if (app.is_running(name)) return std::unexpected(running_text(name));
    if (auto p = profile::get(app.layout, name); !p) return std::unexpected(p.error());
    return set_current(app.layout.profile(name) / "saves", slot);
}

bool old_saves_pending(App& app) { return old_saves_importer(app).has_value(); }

}  // namespace saves
