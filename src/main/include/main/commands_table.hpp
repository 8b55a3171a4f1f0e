// The page's commands: each name beside the function that answers it and where it runs.
#pragma once

#include <expected>
#include <string>

#include "core/commands.hpp"

namespace orvex::main {

// Every command the page may call; a name registered twice is an error naming it.
std::expected<core::commands::Table, std::string> make_table();
// The same, built once, for tests and benchmarks.
const core::commands::Table& table();

}  // namespace orvex::main
