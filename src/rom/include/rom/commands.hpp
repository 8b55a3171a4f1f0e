// The page's cartridge commands (the added images) and art commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/commands.hpp"

class App;

// rom_library, add_roms, remove_rom, locate_rom, cover_art, species_art, item_art,
// badge_art, player_art.
void add_rom_commands(commands::Table& table);

namespace rom {

// The bodies, each answering the compact JSON the page reads or an error text.
// `before_lock` runs after the files were re-read and before the settings lock is
// taken (a test changes the list in between).
commands::Result library(App& app, const std::function<void()>& before_lock = {});
commands::Result add(App& app, const std::vector<std::string>& paths);
commands::Result locate(App& app, const std::string& path, const std::string& to);
commands::Result remove(App& app, const std::string& path);

}  // namespace rom
