#include "orvex/cat.hpp"

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "orvex/fs.hpp"
#include "orvex/text.hpp"

namespace fs = std::filesystem;

namespace core {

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

std::expected<Profile, std::string> create_profile(App& app, std::string_view name, std::string_view version) {
    auto clean = profile::validate_name(name);
    if (!clean) return std::unexpected(clean.error());
    if (auto r = profile::ensure_default(app.layout.root); !r) return std::unexpected(r.error());
    if (profile::exists_ci(app.layout, *clean)) return taken(*clean);
    const fs::path dir = app.layout.profile(*clean);
    ProfileFile f;
    f.version = std::string(version);
    if (auto r = profile::write_file(dir, f); !r) return std::unexpected(r.error());
    for (const char* sub : {"mods", "saves"}) {
        std::error_code ec;
        fs::create_directories(dir / sub, ec);
        if (ec) return std::unexpected(fsx::os_error(ec));
    }
    if (const auto& fit = app.services.features.fit_profile) fit(app, *clean);
    return profile::get(app.layout, *clean);
}

std::expected<void, std::string> rename_profile(App& app, std::string_view from, std::string_view to) {
    if (auto g = guard(app, from); !g) return g;
    if (fixed(from)) return std::unexpected(cat("The ", from, " profile keeps its name."));
    if (auto p = profile::get(app.layout, from); !p) return std::unexpected(p.error());
    auto clean = profile::validate_name(to);
    if (!clean) return std::unexpected(clean.error());
    const bool case_only = clean->size() == from.size() && text::iequals_ascii(*clean, from);
    if (!case_only && profile::exists_ci(app.layout, *clean)) return taken(*clean);
    std::error_code ec;
    fs::rename(app.layout.profile(from), app.layout.profile(*clean), ec);
    if (ec) return std::unexpected(fsx::os_error(ec));
    return {};
}

std::expected<Profile, std::string> duplicate_profile(App& app, std::string_view name) {
    if (auto g = guard(app, name); !g) return std::unexpected(g.error());
    if (auto p = profile::get(app.layout, name); !p) return std::unexpected(p.error());
    std::string candidate = cat(name, " copy");
    for (std::int32_t n = 2; profile::exists_ci(app.layout, candidate); ++n) candidate = cat(name, " copy ", n);
    auto clean = profile::validate_name(candidate);
    if (!clean) return std::unexpected(clean.error());
    if (auto r = profile::copy_dir(app.layout.profile(name), app.layout.profile(*clean)); !r)
        return std::unexpected(r.error());
    return profile::get(app.layout, *clean);
}

std::expected<void, std::string> delete_profile(App& app, std::string_view name) {
    if (auto g = guard(app, name); !g) return g;
    if (fixed(name)) return std::unexpected(cat("The ", name, " profile cannot be deleted."));
    if (auto p = profile::get(app.layout, name); !p) return std::unexpected(p.error());
    std::error_code ec;
    fs::remove_all(app.layout.profile(name), ec);
    if (ec) return std::unexpected(fsx::os_error(ec));
    return {};
}

std::expected<void, std::string> set_profile_version(App& app, std::string_view name, std::string_view version) {
    if (auto p = profile::get(app.layout, name); !p) return std::unexpected(p.error());
    const fs::path dir = app.layout.profile(name);
    ProfileFile f = profile::read_file(dir);
    // Stored as sent; starting a game resolves it and accepts only plain version names.
    f.version = std::string(version);
    return profile::write_file(dir, f);
}

std::expected<void, std::string> set_profile_language(App& app, std::string_view name, std::string_view language) {
    if (auto g = guard(app, name); !g) return g;
    return profile::set_language(app.layout, name, language);
}

std::expected<void, std::string> set_profile_data_root(App& app, std::string_view name, std::string_view path) {
    if (auto g = guard(app, name); !g) return g;
    return profile::set_data_root(app.layout, name, path);
}

std::expected<void, std::string> set_profile_game(App& app, std::string_view name, std::string_view game) {
    if (auto g = guard(app, name); !g) return g;
    return profile::set_game(app.layout, name, game);
}

}  // namespace core
