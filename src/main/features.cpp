#include "main/features.hpp"

#include "gamepad/pad.hpp"
#include "releases/hosts.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "versions/commands.hpp"

namespace launcher {

core::SetupHooks wire(shell::Host& host) {
    install_version_seams();
    rom::install_seams();
    (void)hosts::current();  // the hosting-service overrides are read once, at start-up
    core::SetupHooks hooks;
    hooks.read_rom = [](const std::filesystem::path& p) { return rom::read(p); };
    hooks.start_gamepad = [&host](App&) { pad::start(host); };
    return hooks;
}

}  // namespace launcher
