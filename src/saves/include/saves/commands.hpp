// The page's save commands: saves (task), set_current_save (UI thread),
// old_saves_pending (UI thread), import_old_saves and tidy_saves (tasks that run
// the game program and wait for it).
#pragma once

#include "core/commands.hpp"

void add_save_commands(commands::Table& table);
