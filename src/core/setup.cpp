#include "core/setup.hpp"

#include "core/host.hpp"
#include "core/invite.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

std::expected<std::unique_ptr<App>, std::string> setup(const std::vector<std::string>& argv, Host& host,
                                                       const SetupHooks& hooks, const layout::EnvLookup& env) {
    auto root = layout::root_for("linux", env);
    if (!root) return std::unexpected("The user folder cannot be found.");
    layout::Layout l{*root};

    Settings settings = Settings::load(hooks.files, l.settings_file());

    // Older settings named one image per edition; they now join the "roms" list.
    if (hooks.read_rom && (settings.rom_black || settings.rom_white)) {
        auto black = std::exchange(settings.rom_black, std::nullopt);
        auto white = std::exchange(settings.rom_white, std::nullopt);
        for (const auto& legacy : {black, white}) {
            if (!legacy) continue;
            if (auto e = hooks.read_rom(hooks.files, *legacy)) settings.roms.push_back(std::move(*e));
        }
        (void)settings.save(hooks.files, l.settings_file());
    }

    // The system's text alone would not say which folder it means.
    if (auto made = files::create_dirs(l.root); !made)
        return std::unexpected("The data folder " + l.root.string() + " cannot be made: " + made.error());
    ORVEX_CHECK(profile::ensure_default(hooks.files, l.root));

    Services services;
    services.features = hooks.features;
    services.http = hooks.http;
    services.processes = hooks.processes;
    services.files = hooks.files;
    auto app = std::make_unique<App>(l, std::move(settings), std::move(services));
    if (hooks.start_gamepad) hooks.start_gamepad(*app);
    handle_urls(app.get(), host, argv);
    // The App outlives the host's listeners: both last until the process ends.
    host.listen(std::string(kDeepLinkEvent),
                [a = app.get(), &host](const std::string& payload) { on_deep_link(a, host, payload); });
    return app;
}

}  // namespace orvex::core
