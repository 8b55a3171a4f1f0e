/*
 * Answers the settings commands and hands out the pending join code. Each setter changes the
 * Settings inside app.with_settings, then writes the whole file through save_locked while still
 * inside, and the getters read a copy from app.settings().
 */
#include "core/core_commands.hpp"

#include "orvex/cat.hpp"

#include "core/app.hpp"
#include "core/invite.hpp"
#include "core/settings.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::core {

using text::cat;

namespace {

std::expected<void, std::string> save_locked(const App& app, const Settings& s) {
    // Here and at the overview, not in Settings::save: start-up saves too.
    clear_settings_leftovers(app.layout.settings_file());
    auto r = s.save(app.services.files, app.layout.settings_file());
    if (!r) return std::unexpected(cat("Could not save the settings: ", r.error()));
    return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> cmd::save_settings(
    App& app, std::string_view repo, const std::optional<std::string>& token, std::string_view index_url,
    const std::optional<std::filesystem::path>& local_build) {
    return app.with_settings([&](Settings& s) -> std::expected<nlohmann::ordered_json, std::string> {
        std::string r = text::trim(repo);
        // An empty or all-blank repo falls back to DEFAULT_REPO.
        s.repo = r.empty() ? std::string(DEFAULT_REPO) : std::move(r);
        // No token leaves the stored one as it is; a given blank token is stored as empty.
        if (token) s.token = text::trim(*token);
        s.index_url = text::trim(index_url);
        // A blank path clears local_build.
        std::string local = local_build ? text::trim(local_build->native()) : std::string();
        if (local.empty())
            s.local_build.reset();
        else
            s.local_build = std::filesystem::path(std::move(local));
        ORVEX_CHECK(save_locked(app, s));
        // The returned view is of the settings just saved.
        return view(s);
    });
}

std::expected<void, std::string> cmd::set_auto_update(App& app, bool on) {
    return app.with_settings([&](Settings& s) {
        s.auto_update = on;
        return save_locked(app, s);
    });
}

std::expected<void, std::string> cmd::set_pre_releases(App& app, bool on) {
    return app.with_settings([&](Settings& s) {
        s.pre_releases = on;
        return save_locked(app, s);
    });
}

nlohmann::ordered_json cmd::get_settings(App& app) { return view(app.settings()); }
bool cmd::get_auto_update(App& app) { return app.settings().auto_update; }
bool cmd::get_pre_releases(App& app) { return app.settings().pre_releases; }

nlohmann::ordered_json cmd::take_pending_join(App& app) {
    auto code = app.take_pending_join();
    // With no pending code the answer is JSON null.
    if (!code) return nullptr;
    return std::move(*code);
}

}  // namespace orvex::core
