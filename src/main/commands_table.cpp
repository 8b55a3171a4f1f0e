/*
 * Builds the launcher's table of page commands. Each entry pairs a name with where it runs (ui,
 * task or pool) and a handler that answer makes from a feature function plus the JSON keys it
 * reads. make_table returns the table, or an error text from Table::of. table() builds it once per
 * process and aborts with the error printed if building fails. The key names given to answer must
 * follow the handler's parameter order, or each value would be read under the wrong key.
 * table_test.cpp checks this list against the page's command map, so names, keys and threads here
 * must change together with it.
 */
#include "main/commands_table.hpp"

#include <cstdio>
#include <cstdlib>

#include "catalog/commands.hpp"
#include "core/core_commands.hpp"
#include "datamove/commands.hpp"
#include "launch/launch.hpp"
#include "mods/add.hpp"
#include "mods/commands.hpp"
#include "rom/art.hpp"
#include "rom/commands.hpp"
#include "saves/commands.hpp"
#include "versions/commands.hpp"

namespace orvex::main {

// ui: on the UI thread, in order with the page's other calls; task: the task pool
// (reads and digests); pool: the blocking pool (network, copies, the game program).
// The function's parameters after App& (and core::Host&) are the keys, in order.
std::expected<core::commands::Table, std::string> make_table() {
    using core::commands::answer;
    using enum core::commands::RunsOn;
    // Every entry is handed over at once, and Table::of decides whether the set is accepted. Its
    // result, table or error, is returned as it is.
    return core::commands::Table::of({
        // The overview, settings, profiles, folders and invites.
        {"overview", ui, answer(core::cmd::overview)},
        {"get_settings", ui, answer(core::cmd::get_settings)},
        {"save_settings", ui, answer(core::cmd::save_settings, "repo", "token", "indexUrl", "localBuild")},
        {"get_auto_update", ui, answer(core::cmd::get_auto_update)},
        {"set_auto_update", ui, answer(core::cmd::set_auto_update, "on")},
        {"get_pre_releases", ui, answer(core::cmd::get_pre_releases)},
        {"set_pre_releases", ui, answer(core::cmd::set_pre_releases, "on")},
        {"create_profile", ui, answer(core::cmd::create_profile, "name", "version")},
        {"rename_profile", ui, answer(core::cmd::rename_profile, "from", "to")},
        {"duplicate_profile", ui, answer(core::cmd::duplicate_profile, "name")},
        {"delete_profile", ui, answer(core::cmd::delete_profile, "name")},
        {"set_profile_version", ui, answer(core::cmd::set_profile_version, "name", "version")},
        {"set_profile_data_root", ui, answer(core::cmd::set_profile_data_root, "name", "path")},
        {"set_profile_language", ui, answer(core::cmd::set_profile_language, "name", "language")},
        {"set_profile_game", ui, answer(core::cmd::set_profile_game, "name", "game")},
        {"open_folder", ui, answer(core::cmd::open_folder, "what", "profile")},
        {"take_pending_join", ui, answer(core::cmd::take_pending_join)},

        // Starting the game.
        {"play", ui, answer(launch::cmd::play, "name", "join", "layout")},

        // The user's cartridge images and the art drawn from them.
        {"rom_library", task, answer(rom::cmd::library)},
        {"add_roms", task, answer(rom::cmd::add_roms, "paths")},
        {"remove_rom", ui, answer(rom::cmd::remove_rom, "path")},
        {"locate_rom", task, answer(rom::cmd::locate_rom, "path", "to")},
        {"cover_art", task, answer(rom::cmd::cover_art, "game")},
        {"species_art", task, answer(rom::cmd::species_art, "species", "game")},
        {"item_art", task, answer(rom::cmd::item_art, "item")},
        {"badge_art", task, answer(rom::cmd::badge_art, "game")},
        {"player_art", task, answer(rom::cmd::player_art, "game", "female")},

        // Save slots.
        {"saves", task, answer(saves::cmd::saves, "profile")},
        {"set_current_save", ui, answer(saves::cmd::set_current_save, "profile", "slot")},
        {"old_saves_pending", ui, answer(saves::cmd::old_saves_pending)},
        {"import_old_saves", task, answer(saves::cmd::import_old_saves)},
        {"tidy_saves", task, answer(saves::cmd::tidy_saves)},

        // Moving a profile's game data.
        {"move_profile_data", pool, answer(datamove::cmd::move_profile_data, "name", "to")},

        // Versions of the game program.
        {"list_remote", pool, answer(versions::cmd::list_remote)},
        {"install_version", pool, answer(versions::cmd::install_version, "tag")},
        {"remove_version", ui, answer(versions::cmd::remove_version, "id")},

        // A profile's mods.
        {"mods_list", ui, answer(mods::cmd::list, "profile")},
        {"mods_set_enabled", ui, answer(mods::cmd::set_enabled, "profile", "folder", "enabled")},
        {"mods_remove", ui, answer(mods::cmd::remove, "profile", "folder")},
        {"mods_inspect", ui, answer(mods::cmd::inspect, "path")},
        {"mods_add", ui, answer(mods::cmd::add, "profile", "path")},

        // The mod catalogue.
        {"catalog_list", pool, answer(catalog::cmd::list)},
        {"catalog_install", pool, answer(catalog::cmd::install, "profile", "index", "id")},
    });
}

// Built on the first call. C++ initialises a function-local static exactly once, even with
// concurrent callers, so every caller shares one table.
const core::commands::Table& table() {
    static const core::commands::Table t = [] {
        auto made = make_table();
        // A table that cannot be built is treated as fatal. The process stops with the reason on
        // stderr instead of returning an error to callers.
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            std::abort();
        }
        // Moves the table out of the expected into the static; made is not used again.
        return std::move(*made);
    }();
    return t;
}

}  // namespace orvex::main
