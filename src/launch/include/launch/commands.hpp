// The page command `play` (UI thread).
#pragma once

#include "core/commands.hpp"

void add_launch_commands(commands::Table& table);
