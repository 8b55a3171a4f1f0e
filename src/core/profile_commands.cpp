#include "orvex/cat.hpp"

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "core/saves_run.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::core {

namespace fs = std::filesystem;

using text::cat;

namespace {

std::expected<void, std::string> guard(const App& app, std::string_view name) {
    if (app.is_running(name)) return std::unexpected(running_text(name));
    return {};
}

bool fixed(std::string_view name) { return name == "Black" || name == "White"; }

std::unexpected<std::string> taken(std::string_view name) {
    return std::unexpected(cat("A profile named ", name, " exists."));
}

}  // namespace

std::expected<Profile, std::string> cmd::create_profile(App& app, std::string_view name, std::string_view version) {
    ORVEX_TRY(clean, profile::validate_name(name));
    ORVEX_CHECK(profile::ensure_default(app.services.files, app.layout.root));
    if (profile::exists_ci(app.layout, *clean)) return taken(*clean);
    files::clear_leftovers(app.layout.root / "profiles");
    // Built under a hidden name and renamed in whole: a kill or a full disk leaves no
    // half profile listed. The rename refuses a name that exists, so of launchers
    // creating one name at once, one wins.
    ORVEX_TRY(staged, files::StagedDir::begin(app.layout.profile(*clean)));
    ProfileFile f;
    f.version = std::string(version);
    ORVEX_CHECK(profile::write_file(staged->path(), f));
    for (const char* sub : {"mods", "saves"}) ORVEX_CHECK(files::create_dir(staged->path() / sub));
    if (auto in = staged->commit(files::Existing::refuse); !in) {
        if (profile::exists_ci(app.layout, *clean)) return taken(*clean);
        return std::unexpected(in.error());
    }
    if (const auto& fit = app.services.features.fit_profile) fit(app, *clean);
    return profile::get(app.services.files, app.layout, *clean);
}

std::expected<void, std::string> cmd::rename_profile(App& app, std::string_view from, std::string_view to) {
    ORVEX_CHECK(guard(app, from));
    // A run that puts the saves in order would write on into a folder of the old name.
    ORVEX_TRY(held, hold_saves(app, from));
    if (fixed(from)) return std::unexpected(cat("The ", from, " profile keeps its name."));
    ORVEX_CHECK(profile::get(app.services.files, app.layout, from));
    ORVEX_TRY(clean, profile::validate_name(to));
    const bool case_only = clean->size() == from.size() && text::iequals_ascii(*clean, from);
    if (!case_only && profile::exists_ci(app.layout, *clean)) return taken(*clean);
    std::error_code ec;
    fs::rename(app.layout.profile(from), app.layout.profile(*clean), ec);
    if (ec) return std::unexpected(files::os_error(ec));
    return {};
}

std::expected<Profile, std::string> cmd::duplicate_profile(App& app, std::string_view name) {
    ORVEX_CHECK(guard(app, name));
    // Not a copy of saves half put in order.
    ORVEX_TRY(held, hold_saves(app, name));
    ORVEX_CHECK(profile::get(app.services.files, app.layout, name));
    std::string candidate = cat(name, " copy");
    for (std::int32_t n = 2; profile::exists_ci(app.layout, candidate); ++n) candidate = cat(name, " copy ", n);
    ORVEX_TRY(clean, profile::validate_name(candidate));
    profile::clear_leftovers(app.layout);
    // Copied beside under a hidden name and renamed in when whole: a crash leaves no
    // half profile, only a hidden folder the next listing or copy clears.
    ORVEX_TRY(staged, files::StagedDir::begin(app.layout.profile(*clean)));
    ORVEX_CHECK(profile::copy_dir(app.services.files, app.layout.profile(name), staged->path()));
    // The record of a run belongs to the folder the run writes: the copy has none.
    ORVEX_CHECK(files::remove_tree(staged->path() / saves_run::FILE_NAME));
    if (auto in = staged->commit(files::Existing::refuse); !in) {
        if (profile::exists_ci(app.layout, *clean)) return taken(*clean);
        return std::unexpected(in.error());
    }
    return profile::get(app.services.files, app.layout, *clean);
}

std::expected<void, std::string> cmd::delete_profile(App& app, std::string_view name) {
    ORVEX_CHECK(guard(app, name));
    ORVEX_TRY(held, hold_saves(app, name));
    if (fixed(name)) return std::unexpected(cat("The ", name, " profile cannot be deleted."));
    ORVEX_CHECK(profile::get(app.services.files, app.layout, name));
    files::clear_leftovers(app.layout.root / "profiles");
    // One rename takes the whole profile out of every listing before anything in it
    // goes: a kill never leaves a half profile listed (nor, with its profile.json gone,
    // a default one on the shared data), and work still writing into it finds no
    // folder of that name. What cannot be removed comes back under its name with the
    // error, with its profile.json (gone last), so it keeps its data folder and
    // version. A linked profile loses the link; what it leads to stays.
    return files::remove_aside(app.layout.profile(name), {"profile.json"});
}

std::expected<void, std::string> cmd::set_profile_version(App& app, std::string_view name, std::string_view version) {
    // Stored as sent; starting a game resolves it and accepts only plain version names.
    return profile::set_version(app.services.files, app.layout, name, version);
}

std::expected<void, std::string> cmd::set_profile_language(App& app, std::string_view name, std::string_view language) {
    ORVEX_CHECK(guard(app, name));
    return profile::set_language(app.services.files, app.layout, name, language);
}

std::expected<void, std::string> cmd::set_profile_data_root(App& app, std::string_view name, const fs::path& path) {
    ORVEX_CHECK(guard(app, name));
    return profile::set_data_root(app.services.files, app.layout, name, path.native());
}

std::expected<void, std::string> cmd::set_profile_game(App& app, std::string_view name, std::string_view game) {
    ORVEX_CHECK(guard(app, name));
    return profile::set_game(app.services.files, app.layout, name, game);
}

}  // namespace orvex::core
