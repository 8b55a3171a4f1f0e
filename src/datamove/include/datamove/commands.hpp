// The page command move_profile_data, run on the blocking pool.
#pragma once

#include "core/commands.hpp"

void add_datamove_commands(commands::Table& table);
