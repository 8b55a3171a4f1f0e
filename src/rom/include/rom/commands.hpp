// What answers the page's cartridge commands (the added images); the art commands are in rom/art.hpp.
#pragma once

#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/commands.hpp"

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::rom {

// The answer of rom_library; `before_lock` runs after the files were re-read and
// before the settings lock is taken (a test changes the list in between).
core::commands::Result library_with(core::App& app, const std::function<void()>& before_lock);

}  // namespace orvex::rom

// The bodies, each answering the compact JSON the page reads or an error text.
namespace orvex::rom::cmd {

// "rom_library"
core::commands::Result library(core::App& app);
core::commands::Result add_roms(core::App& app, const std::vector<std::filesystem::path>& paths);
core::commands::Result locate_rom(core::App& app, const std::filesystem::path& path, const std::filesystem::path& to);
core::commands::Result remove_rom(core::App& app, const std::filesystem::path& path);

}  // namespace orvex::rom::cmd
