#include <algorithm>

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"
#include "orvex/version.hpp"

namespace orvex::core {

std::expected<nlohmann::ordered_json, std::string> cmd::overview(App& app) {
    const Settings settings = app.settings();
    // The page's first listing: what killed copies and writes left goes then, never at start-up.
    std::call_once(app.leftovers_cleared, [&] {
        profile::clear_leftovers(app.layout);
        clear_settings_leftovers(app.layout.settings_file());
    });
    ORVEX_TRY(first, profile::list(app.services.files, app.layout));
    const Features& features = app.services.features;
    for (const auto& p : *first) {
        if (features.finish_move) features.finish_move(app, p.name);
        if (features.fit_profile) features.fit_profile(app, p.name);
    }
    ORVEX_TRY(profiles, profile::list(app.services.files, app.layout));

    const bool local_ok = settings.local_build && features.find_exe && features.find_exe(*settings.local_build);

    // The games this launcher watches, whose end the page hears of ("running-changed").
    // A game a killed launcher left is not among them: nothing here watches it, so the
    // page would show it running long after its end. Each command it holds refuses
    // with the running text instead.
    std::vector<std::string> running;
    for (const auto& [name, pid] : app.running->snapshot()) running.push_back(name);
    std::sort(running.begin(), running.end());

    nlohmann::ordered_json j;
    j["profiles"] = nlohmann::ordered_json::array();
    for (const auto& p : *profiles) j["profiles"].push_back(to_json(p));
    j["installed"] = features.installed ? features.installed(app.layout) : std::vector<std::string>{};
    if (settings.local_build)
        j["localBuild"] = text::utf8_lossy(settings.local_build->native());
    else
        j["localBuild"] = nullptr;
    j["localOk"] = local_ok;
    j["running"] = std::move(running);
    j["launcherVersion"] = orvex::kLauncherVersion;
    j["root"] = text::utf8_lossy(app.layout.root.native());
    return j;
}

}  // namespace orvex::core
