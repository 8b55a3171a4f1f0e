#include <system_error>

#include "core/app.hpp"
#include "core/host.hpp"
#include "core/invite.hpp"
#include "core/layout.hpp"
#include "core/profile.hpp"
#include "datamove/datamove.hpp"
#include "launch/launch.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "saves/hold.hpp"
#include "versions/versions.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;

namespace {

// The game program runs in its own folder, so every path it is given must not
// depend on the launcher's working folder.
fs::path absolute_path(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

}  // namespace

nlohmann::ordered_json to_json(const Started& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["version"] = s.version;
    return j;
}

std::vector<std::string> orvex_args(const fs::path& profile_dir, std::string_view data_root,
                                    const std::optional<std::string>& code, bool one_screen) {
    std::vector<std::string> args{"--profile-dir", profile_dir.native(), "--window"};
    if (!data_root.empty()) {
        args.emplace_back("--data-root");
        args.emplace_back(data_root);
    }
    if (one_screen) {
        args.emplace_back("--layout");
        args.emplace_back("one");
    } else {
        args.emplace_back("--two-screens");
    }
    if (code) args.push_back("orvex://join/" + *code);
    return args;
}

std::string data_root_text(std::string_view profile_data_root, std::string_view code,
                           const std::optional<fs::path>& home) {
    if (!profile_data_root.empty()) return absolute_path(fs::path(std::string(profile_data_root))).native();
    // English Black keeps the game program's own default folder.
    if (code == "IRBO" || !home) return {};
    return text::utf8_lossy(absolute_path(*home / ("extract-" + std::string(code))).native());
}

std::expected<launch::Started, std::string> cmd::play(core::App& app, core::Host& host, std::string_view name,
                                                      const std::optional<std::string>& join,
                                                      const std::optional<std::string>& layout) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    // The game must not write into game data that is half copied; the hold keeps a
    // move from starting until this game is in the running map.
    ORVEX_TRY(hold, datamove::hold_for_start(app.services.claims, name));

    rom::fit_profile(app, name);
    ORVEX_TRY(profile, core::profile::get(app.services.files, app.layout, name));
    // The game writes the profile's saves: no import or tidy may run on them
    // until it ends, and none a later launcher starts while it runs.
    ORVEX_TRY(saves_hold, saves::Hold::game(app.services.claims, app.services.files, app.layout, name));
    const core::Settings settings = app.settings();

    // Only "latest", "local" or an exact installed version id names a program.
    ORVEX_TRY(resolved, versions::resolve(app.layout, settings.local_build, profile->version));

    std::optional<std::string> code;
    if (join) {
        code = core::parse_invite("orvex://join/" + *join);
        if (!code) return std::unexpected("That join code is not valid.");
    }

    bool one_screen = false;
    if (layout && *layout == "one")
        one_screen = true;
    else if (layout && *layout != "classic")
        return std::unexpected("That screen layout is not known.");

    auto game_code = rom::code_for(profile->game, profile->language);
    if (!game_code) return std::unexpected("orvex does not play that language yet.");

    const core::RomEntry* image = rom::with_code(app.services.files, settings.roms, *game_code);
    if (!image) {
        const std::string asked = rom::describe(*game_code);
        std::string have;
        for (const core::RomEntry* e : rom::playable(app.services.files, settings.roms)) {
            if (!have.empty()) have += "; ";
            have += rom::describe(e->code);
        }
        if (have.empty())
            return std::unexpected("This profile plays " + asked +
                                   ", and there is no ROM yet. Add one in Settings, ROMs.");
        return std::unexpected(
            "This profile plays " + asked + ", and your ROMs are " + have +
            ". Change the profile's game or language in Profiles, or add that ROM in Settings, ROMs.");
    }

    const auto home = core::game_home();
    // The game still starts with the image it last had when this write fails.
    if (home) (void)rom::remember(app.services.files, *home, image->path);

    const std::string data_root = launch::data_root_text(profile->data_root, *game_code, home);
    const fs::path profile_dir = launch::absolute_path(app.layout.profile(name));
    auto args = launch::orvex_args(profile_dir, data_root, code, one_screen);

    auto process = launch::spawn(*app.services.processes, launch::absolute_path(resolved->exe), args);
    if (!process) return std::unexpected("Could not start orvex: " + process.error());
    // Before the waiter can reap it: until then the id is surely this game's.
    saves_hold->started(static_cast<pid_t>(process->id));

    app.running->insert(std::string(name), process->id);
    if (!launch::watch(app.services.processes, *process, std::string(name), app.running, host,
                       std::move(*saves_hold))) {
        // Nothing would ever notice the end of this game: rather than keep the
        // profile locked until the launcher restarts, do not mark it as running.
        app.running->erase(name);
    }
    return launch::Started{resolved->name};
}

}  // namespace orvex::launch
