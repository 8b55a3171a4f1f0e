/*
 * Maps the platform to the launcher's data root using environment variables, names the folders
 * under that root, and compares paths. resolve walks a path name by name, following links. parts,
 * same_key and starts_with compare paths name by name. outside_own_data combines these to refuse
 * any folder that resolves into the launcher's data root or the system's default root.
 * Layout::system and game_home always use the "linux" rules.
 */
#include "core/layout.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "orvex/cat.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::core::layout {

// An empty variable counts as unset. Any system other than "macos" or "windows" uses the last
// branch: with XDG_DATA_HOME="" and HOME="/home/u", the root is "/home/u/.local/share/orvex".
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

// A value that is not UTF-8 counts as unset, so root_for falls back to HOME or gives none.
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

// Empty names from a trailing separator and "." after the first name are dropped, but ".." stays.
// "/a/./b/" gives {"/", "a", "b"}, so same_key treats it as equal to "/a/b".
std::vector<std::filesystem::path> parts(const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& c : p) {
        if (c.empty()) continue;
        if (c == "." && !out.empty()) continue;
        out.push_back(c);
    }
    return out;
}

std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& p) {
    // Walked as the system walks it once the missing folders are made: a link is read
    // even when what it names is missing, a missing name is kept as written, and ".."
    // is the parent of what came before, so neither "missing/../.." nor a link made
    // ahead of its target can hide where a path ends up.
    constexpr int max_links = 40;  // the kernel's own bound for one path
    std::error_code cwd;
    std::filesystem::path cur = p.is_absolute() ? p.root_path() : std::filesystem::current_path(cwd);
    // If the working directory cannot be read, a relative path comes back unchanged rather than as
    // an error.
    if (cwd) return p;
    // The names still to walk, the next one last.
    std::vector<std::filesystem::path> todo;
    // A path's names are pushed in reverse so its first name is popped next. A link target is
    // spliced in ahead of the names still left.
    auto walk_next = [&todo](const std::filesystem::path& q) {
        const std::filesystem::path rest = q.relative_path();
        const std::vector<std::filesystem::path> names(rest.begin(), rest.end());
        todo.insert(todo.end(), names.rbegin(), names.rend());
    };
    walk_next(p);
    int links = 0;
    while (!todo.empty()) {
        const std::filesystem::path c = std::move(todo.back());
        todo.pop_back();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // ".." at the root stays at the root.
            if (cur.has_relative_path()) cur = cur.parent_path();
            continue;
        }
        std::filesystem::path next = cur / c;
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // The 41st link on one walk ends it with ELOOP.
            if (++links > max_links) return std::unexpected(files::os_error(ELOOP));
            std::error_code ec;
            const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
            // A link whose target cannot be read is kept as a plain name.
            if (!ec) {
                // A relative target is walked from the link's folder, still held in cur. With cur
                // "/a" and "l" linking to "../b", the walk goes "/a" to "/" to "/b".
                if (target.is_absolute()) cur = target.root_path();
                walk_next(target);
                continue;
            }
        }
        cur = std::move(next);
    }
    return cur;
}

// Falls back to the path as given when resolve fails.
std::filesystem::path key(const std::filesystem::path& p) { return resolve(p).value_or(p); }

bool same_key(const std::filesystem::path& a, const std::filesystem::path& b) { return parts(a) == parts(b); }

// Whole names are compared, so "/a/bc" does not start with "/a/b".
bool starts_with(const std::filesystem::path& p, const std::filesystem::path& prefix) {
    auto pp = parts(p), pre = parts(prefix);
    return pre.size() <= pp.size() && std::equal(pre.begin(), pre.end(), pp.begin());
}

// An error resolving the folder refuses it, with the folder named. The roots are resolved
// leniently through key. With root "/d/orvex", "/d/orvex/profiles/x" is refused while "/d/orvex2"
// is accepted.
std::expected<void, std::string> outside_own_data(const Layout& l, std::string_view folder) {
    std::vector<std::filesystem::path> roots{l.root};
    if (auto home = Layout::system()) roots.push_back(home->root);
    auto folder_key = resolve(std::filesystem::path(folder));
    if (!folder_key) return std::unexpected(text::cat(folder, ": ", folder_key.error()));
    for (const std::filesystem::path& root : roots)
        if (starts_with(*folder_key, key(root)))
            return std::unexpected(text::cat(folder, " is part of the launcher's own data. Choose a folder outside ",
                                             text::utf8_lossy(root.native()), "."));
    return {};
}

}  // namespace orvex::core::layout

namespace orvex::core {

// Gives the same root as Layout::system.
std::optional<std::filesystem::path> game_home() { return layout::root_for("linux", layout::process_env); }

}  // namespace orvex::core
