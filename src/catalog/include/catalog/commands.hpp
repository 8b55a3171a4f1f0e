// The page commands of the mod catalogue.
#pragma once

#include "core/commands.hpp"

// catalog_list and catalog_install.
void add_catalog_commands(commands::Table& table);
