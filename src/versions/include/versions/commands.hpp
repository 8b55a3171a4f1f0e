// The page commands about versions: the release list, installing and removing.
#pragma once

#include "core/commands.hpp"

// list_remote (blocking pool), install_version (blocking pool), remove_version (UI).
void add_version_commands(commands::Table& table);
