#include "saves/commands.hpp"

#include "core/app.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "rom/fit.hpp"
#include "oldsaves.hpp"
#include "saves/saves.hpp"

namespace orvex::saves {

namespace {

// The place name of each row, from the first image of the save's edition (its
// language first) whose place names can be read.
void add_places(core::App& app, std::vector<SaveView>& rows) {
    for (SaveView& row : rows) {
        for (const auto& path : rom::roms_of(app, row.game, language_letter(row.language))) {
            Places names = place_names(app.services.files, path);
            if (!names) continue;
            if (row.zone < names->size()) row.place = (*names)[row.zone];
            break;
        }
    }
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> cmd::saves(core::App& app, std::string_view name) {
    ORVEX_TRY(dir, core::profile_dir(app.services.files, app.layout, name));
    std::vector<SaveView> rows = list(app.services.files, *dir / "saves");
    add_places(app, rows);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const SaveView& r : rows) out.push_back(to_json(r));
    return out;
}

std::expected<void, std::string> cmd::set_current_save(core::App& app, std::string_view name, std::uint32_t slot) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    // Not while a run of the game program moves the saves about.
    ORVEX_TRY(held, core::hold_saves(app, name));
    ORVEX_CHECK(core::profile::get(app.services.files, app.layout, name));
    return set_current(app.services.files, app.layout.profile(name) / "saves", slot);
}

bool cmd::old_saves_pending(core::App& app) { return old_saves_importer(app).has_value(); }

}  // namespace orvex::saves
