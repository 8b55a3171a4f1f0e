// Joins the launcher's features to the core's start-up; the command table is in
// main/commands_table.hpp.
#pragma once

#include "core/setup.hpp"

namespace launcher {

// Points the core's start-up and seams at the features; call once before set-up.
core::SetupHooks wire(shell::Host& host);

}  // namespace launcher
