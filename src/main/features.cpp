/*
 * Fills core::SetupHooks with lambdas that pass the core's start-up calls on to the launcher's
 * feature modules. These cover finishing data moves, fitting ROMs to a profile, reading ROMs,
 * listing installed versions, finding the executable and starting the gamepad. start_gamepad
 * captures host by reference, so host must outlive any call to that hook.
 */
#include "main/features.hpp"

#include "datamove/datamove.hpp"
#include "gamepad/pad.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "versions/commands.hpp"
#include "versions/versions.hpp"

namespace orvex::main {

core::SetupHooks wire(core::Host& host, const releases::http::Client& http) {
    core::SetupHooks hooks;
    hooks.http = http;
    hooks.features.finish_move = [](core::App& app, std::string_view name) {
        datamove::finish_move(app.services.claims, app.services.files, app.layout, name);
    };
    hooks.features.fit_profile = [](core::App& app, std::string_view name) { rom::fit_profile(app, name); };
    hooks.features.installed = [](const core::layout::Layout& l) { return versions::installed(l); };
    hooks.features.find_exe = [](const std::filesystem::path& folder) { return versions::find_exe(folder); };
    hooks.read_rom = [](const files::Reader& reader, const std::filesystem::path& p) { return rom::read(reader, p); };
    hooks.start_gamepad = [&host](core::App&) { gamepad::start(host, gamepad::open_system_source); };
    return hooks;
}

}  // namespace orvex::main
