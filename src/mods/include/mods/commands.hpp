// The page's mod commands: mods_list, mods_set_enabled, mods_remove, mods_add
// and mods_inspect, all run on the UI thread.
#pragma once

#include "core/commands.hpp"

void add_mod_commands(commands::Table& table);
