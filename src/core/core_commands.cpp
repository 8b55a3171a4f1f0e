#include "core/core_commands.hpp"

#include "orvex/cat.hpp"

#include "core/app.hpp"
#include "core/invite.hpp"
#include "core/settings.hpp"
#include "orvex/text.hpp"

namespace core {

using text::cat;

namespace {

std::expected<void, std::string> save_locked(const App& app, const Settings& s) {
    auto r = s.save(app.layout.settings_file());
    if (!r) return std::unexpected(cat("Could not save the settings: ", r.error()));
    return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> save_settings(App& app, std::string_view repo,
                                                                 const std::optional<std::string>& token,
                                                                 std::string_view index_url,
                                                                 const std::optional<std::string>& local_build) {
    return app.with_settings([&](Settings& s) -> std::expected<nlohmann::ordered_json, std::string> {
        std::string r = text::trim(repo);
        s.repo = r.empty() ? std::string(DEFAULT_REPO) : std::move(r);
        if (token) s.token = text::trim(*token);
        s.index_url = text::trim(index_url);
        std::string local = local_build ? text::trim(*local_build) : std::string();
        if (local.empty())
            s.local_build.reset();
        else
            s.local_build = std::filesystem::path(std::move(local));
        if (auto saved = save_locked(app, s); !saved) return std::unexpected(saved.error());
        return view(s);
    });
}

std::expected<void, std::string> set_auto_update(App& app, bool on) {
    return app.with_settings([&](Settings& s) {
        s.auto_update = on;
        return save_locked(app, s);
    });
}

std::expected<void, std::string> set_pre_releases(App& app, bool on) {
    return app.with_settings([&](Settings& s) {
        s.pre_releases = on;
        return save_locked(app, s);
    });
}

}  // namespace core

namespace {

using commands::Call;
using commands::Json;
using commands::Result;
using commands::RunsOn;

// A body's failure becomes the reply's error text; success becomes JSON.
Result done(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

Result done(const std::expected<Profile, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return to_json(*r);
}

Result done(std::expected<nlohmann::ordered_json, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return std::move(*r);
}

// Decodes each argument in order; the first failure is the reply.
#define ORVEX_ARG(var, expr)                                   \
    auto var##_arg = (expr);                                   \
    if (!var##_arg) return std::unexpected(var##_arg.error()); \
    auto& var = *var##_arg

}  // namespace

void add_core_commands(commands::Table& t) {
    t.add("overview", RunsOn::ui, [](const Call& c) { return done(core::overview(c.app)); });

    t.add("create_profile", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        ORVEX_ARG(version, c.args.text("version"));
        return done(core::create_profile(c.app, name, version));
    });
    t.add("rename_profile", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(from, c.args.text("from"));
        ORVEX_ARG(to, c.args.text("to"));
        return done(core::rename_profile(c.app, from, to));
    });
    t.add("duplicate_profile", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        return done(core::duplicate_profile(c.app, name));
    });
    t.add("delete_profile", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        return done(core::delete_profile(c.app, name));
    });
    t.add("set_profile_version", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        ORVEX_ARG(version, c.args.text("version"));
        return done(core::set_profile_version(c.app, name, version));
    });
    t.add("set_profile_data_root", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        ORVEX_ARG(path, c.args.text("path"));
        return done(core::set_profile_data_root(c.app, name, path));
    });
    t.add("set_profile_language", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        ORVEX_ARG(language, c.args.text("language"));
        return done(core::set_profile_language(c.app, name, language));
    });
    t.add("set_profile_game", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(name, c.args.text("name"));
        ORVEX_ARG(game, c.args.text("game"));
        return done(core::set_profile_game(c.app, name, game));
    });

    t.add("open_folder", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(what, c.args.text("what"));
        ORVEX_ARG(profile, c.args.optional_text("profile"));
        return done(core::open_folder(c.app, what, profile));
    });

    t.add("get_settings", RunsOn::ui, [](const Call& c) -> Result { return view(c.app.settings()); });
    t.add("save_settings", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(repo, c.args.text("repo"));
        ORVEX_ARG(token, c.args.optional_text("token"));
        ORVEX_ARG(index_url, c.args.text("indexUrl"));
        ORVEX_ARG(local_build, c.args.optional_text("localBuild"));
        return done(core::save_settings(c.app, repo, token, index_url, local_build));
    });
    t.add("get_auto_update", RunsOn::ui, [](const Call& c) -> Result { return Json(c.app.settings().auto_update); });
    t.add("set_auto_update", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(on, c.args.boolean("on"));
        return done(core::set_auto_update(c.app, on));
    });
    t.add("get_pre_releases", RunsOn::ui,
          [](const Call& c) -> Result { return Json(c.app.settings().pre_releases); });
    t.add("set_pre_releases", RunsOn::ui, [](const Call& c) -> Result {
        ORVEX_ARG(on, c.args.boolean("on"));
        return done(core::set_pre_releases(c.app, on));
    });

    t.add("take_pending_join", RunsOn::ui, [](const Call& c) -> Result {
        auto code = c.app.take_pending_join();
        if (!code) return Json(nullptr);
        return Json(std::move(*code));
    });
}
