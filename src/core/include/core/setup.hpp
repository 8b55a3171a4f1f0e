// The start-up step the shell runs once its event loop is ready.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/layout.hpp"
#include "core/rom_entry.hpp"

namespace shell {
class Host;
}

namespace core {

struct SetupHooks {
    // rom::read, for moving the legacy "rom_black"/"rom_white" keys into "roms".
    // Without it the legacy keys stay in the settings untouched (and are written
    // back as they were), so no path is lost.
    std::function<std::expected<rom::Entry, std::string>(const std::filesystem::path&)> read_rom;
    // pad::start; runs after App exists.
    std::function<void(App&)> start_gamepad;
};

// Finds the data root, loads the settings, moves the legacy cartridge keys, makes
// sure "Black" and "White" exist, creates App, starts the gamepad bridge and takes
// an invite link from `argv` (program path first). Errors end start-up.
std::expected<std::unique_ptr<App>, std::string> setup(const std::vector<std::string>& argv, shell::Host& host,
                                                       const SetupHooks& hooks = {},
                                                       const layout::EnvLookup& env = layout::process_env);

}  // namespace core
