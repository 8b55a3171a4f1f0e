#include "core/layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "orvex/cat.hpp"
#include "orvex/text.hpp"

namespace orvex::core::layout {

std::optional<std::filesystem::path> root_for(std::string_view system, const EnvLookup& env) {
    auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
        auto v = env(name);
        if (!v || v->empty()) return std::nullopt;
        return v;
    };
    if (system == "macos") {
        auto home = non_empty("HOME");
        if (!home) return std::nullopt;
        return std::filesystem::path(*home) / "Library" / "Application Support" / "orvex";
    }
    if (system == "windows") {
        auto appdata = non_empty("APPDATA");
        if (!appdata) return std::nullopt;
        return std::filesystem::path(*appdata) / "orvex";
    }
    if (auto xdg = non_empty("XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "orvex";
    auto home = non_empty("HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".local/share/orvex";
}

std::optional<std::string> process_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    std::string value(v);
    if (!text::is_utf8(value)) return std::nullopt;
    return value;
}

std::optional<Layout> Layout::system() {
    auto root = root_for("linux", process_env);
    if (!root) return std::nullopt;
    return Layout{*root};
}

std::filesystem::path Layout::profile(std::string_view name) const { return root / "profiles" / name; }
std::filesystem::path Layout::version(std::string_view name) const { return root / "versions" / name; }
std::filesystem::path Layout::launcher_dir() const { return root / "launcher"; }
std::filesystem::path Layout::settings_file() const { return launcher_dir() / "settings.json"; }

std::vector<std::filesystem::path> parts(const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& c : p) {
        if (c.empty()) continue;
        if (c == "." && !out.empty()) continue;
        out.push_back(c);
    }
    return out;
}

std::filesystem::path key(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path whole = std::filesystem::canonical(p, ec);
    if (!ec) return whole;
    // Walked as the system walks it once the missing folders are made: what exists
    // is resolved (links too), a missing name is kept as written, and ".." is the
    // parent of what came before, so "missing/../.." cannot hide where a path ends up.
    std::error_code cwd;
    std::filesystem::path cur = p.is_absolute() ? p.root_path() : std::filesystem::current_path(cwd);
    if (cwd) return p;
    for (const std::filesystem::path& c : p.relative_path()) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (cur.has_relative_path()) cur = cur.parent_path();
            continue;
        }
        std::error_code cec;
        std::filesystem::path canon = std::filesystem::canonical(cur / c, cec);
        cur = cec ? cur / c : canon;
    }
    return cur;
}

bool same_key(const std::filesystem::path& a, const std::filesystem::path& b) { return parts(a) == parts(b); }

bool starts_with(const std::filesystem::path& p, const std::filesystem::path& prefix) {
    auto pp = parts(p), pre = parts(prefix);
    return pre.size() <= pp.size() && std::equal(pre.begin(), pre.end(), pp.begin());
}

std::expected<void, std::string> outside_own_data(const Layout& l, std::string_view folder) {
    std::vector<std::filesystem::path> roots{l.root};
    if (auto home = Layout::system()) roots.push_back(home->root);
    const std::filesystem::path folder_key = key(std::filesystem::path(folder));
    for (const std::filesystem::path& root : roots)
        if (starts_with(folder_key, key(root)))
            return std::unexpected(text::cat(folder, " is part of the launcher's own data. Choose a folder outside ",
                                             text::utf8_lossy(root.native()), "."));
    return {};
}

}  // namespace orvex::core::layout

namespace orvex::core {

std::optional<std::filesystem::path> game_home() { return layout::root_for("linux", layout::process_env); }

}  // namespace orvex::core
