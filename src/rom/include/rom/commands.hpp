// What answers the page's cartridge commands (the added images); the art commands are in rom/art.hpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/commands.hpp"

class App;

namespace rom {

// The bodies, each answering the compact JSON the page reads or an error text.
commands::Result library(App& app);
commands::Result add(App& app, const std::vector<std::string>& paths);
commands::Result locate(App& app, const std::string& path, const std::string& to);
commands::Result remove(App& app, const std::string& path);

// Test seam: runs in `library` after the files were re-read and before the
// settings lock is taken, so a test can change the list in between.
std::function<void()>& before_library_lock();

}  // namespace rom
