#include "main/features.hpp"

#include "gamepad/pad.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "versions/commands.hpp"
#include "versions/versions.hpp"

namespace launcher {

core::SetupHooks wire(shell::Host& host, const http::Client& http) {
    core::SetupHooks hooks;
    hooks.http = http;
    hooks.features.fit_profile = [](App& app, std::string_view name) { ::fit_profile(app, name); };
    hooks.features.installed = [](const layout::Layout& l) { return versions::installed(l); };
    hooks.features.find_exe = [](const std::filesystem::path& folder) { return versions::find_exe(folder); };
    hooks.read_rom = [](const std::filesystem::path& p) { return rom::read(p); };
    hooks.start_gamepad = [&host](App&) { pad::start(host); };
    return hooks;
}

}  // namespace launcher
