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
// The same; `before_lock` runs after the files were re-read and before the settings
// lock is taken (a test changes the list in between).
commands::Result library_with(App& app, const std::function<void()>& before_lock);
commands::Result add(App& app, const std::vector<std::string>& paths);
commands::Result locate(App& app, const std::string& path, const std::string& to);
commands::Result remove(App& app, const std::string& path);

}  // namespace rom
