#include "main/features.hpp"

#include "catalog/commands.hpp"
#include "core/core_commands.hpp"
#include "datamove/commands.hpp"
#include "gamepad/pad.hpp"
#include "launch/commands.hpp"
#include "mods/commands.hpp"
#include "rom/commands.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "saves/commands.hpp"
#include "versions/commands.hpp"
#include "versions/versions.hpp"

namespace launcher {

const commands::Table& table() {
    static const commands::Table t = [] {
        commands::Table t;
        add_core_commands(t);
        add_launch_commands(t);
        add_rom_commands(t);
        add_save_commands(t);
        add_datamove_commands(t);
        add_version_commands(t);
        add_mod_commands(t);
        add_catalog_commands(t);
        return t;
    }();
    return t;
}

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
