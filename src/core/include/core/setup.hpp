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

namespace orvex::core {
class Host;

struct SetupHooks {
    // rom::read, for moving the legacy "rom_black"/"rom_white" keys into "roms".
    // Without it the legacy keys stay in the settings untouched (and are written
    // back as they were), so no path is lost.
    std::function<std::expected<RomEntry, std::string>(const files::Reader&, const std::filesystem::path&)> read_rom;
    // gamepad::start; runs after App exists.
    std::function<void(App&)> start_gamepad;
    // What the core asks of the features; the App is given it.
    Features features;
    // The HTTP client the program built at start-up; the App is given it.
    releases::http::Client http;
    // The process starter the program shares with its shell; the App is given it.
    std::shared_ptr<process::Starter> processes = std::make_shared<process::SystemStarter>();
    // The file reader: set-up reads the settings and profiles through it before the
    // App exists, then the App is given it.
    files::Reader files;
};

// Finds the data root, loads the settings, moves the legacy cartridge keys, makes
// sure "Black" and "White" exist, creates App, starts the gamepad bridge and takes
// an invite link from `argv` (program path first). Errors end start-up.
std::expected<std::unique_ptr<App>, std::string> setup(const std::vector<std::string>& argv, Host& host,
                                                       const SetupHooks& hooks = {},
                                                       const layout::EnvLookup& env = layout::process_env);

}  // namespace orvex::core
