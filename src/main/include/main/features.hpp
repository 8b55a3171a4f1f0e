// Joins the launcher's features to the core's start-up; the command table is in
// main/commands_table.hpp.
#pragma once

#include "core/setup.hpp"

namespace orvex::main {

// The core's start-up hooks and the features it asks; call once before set-up.
core::SetupHooks wire(core::Host& host, const releases::http::Client& http);

}  // namespace orvex::main
