// Joins the launcher's features: the complete command table and the start-up hooks.
#pragma once

#include "core/commands.hpp"
#include "core/setup.hpp"

namespace launcher {

// Every command the page may call, core and features.
const commands::Table& table();
// The core's start-up hooks and the features it asks; call once before set-up.
core::SetupHooks wire(shell::Host& host, const http::Client& http);

}  // namespace launcher
