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

// The bodies, each answering the compact JSON the page reads or an error text.
core::commands::Result library(core::App& app);
// The same; `before_lock` runs after the files were re-read and before the settings
// lock is taken (a test changes the list in between).
core::commands::Result library_with(core::App& app, const std::function<void()>& before_lock);
core::commands::Result add(core::App& app, const std::vector<std::filesystem::path>& paths);
core::commands::Result locate(core::App& app, const std::filesystem::path& path, const std::filesystem::path& to);
core::commands::Result remove(core::App& app, const std::filesystem::path& path);

}  // namespace orvex::rom
