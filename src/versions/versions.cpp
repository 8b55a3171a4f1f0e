/*
 * Handles the program versions kept under the layout's versions folder: normalising and ordering
 * version names, finding the program in a version folder, listing versions newest first, resolving
 * a requested name to a folder and program, unpacking a zip into a version folder and removing
 * one. compare builds on numbers, installed on find_exe and compare, and resolve on installed and
 * find_exe. resolve and remove_version turn a caller's name into a path only when version_id
 * leaves it unchanged, which keeps it to one plain component. Archive entries pass through
 * enclosed before anything is extracted into a staging folder that replaces the target on commit.
 */
#include "versions/versions.hpp"

#include <algorithm>
#include <charconv>

#include "archive/extract.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "orvex/subdirs.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;

// Trims, strips every leading v or V, then refuses the name if it is empty, longer than 64,
// exactly "local", starts with '.' or holds any byte outside ASCII letters, digits and "._+-"; "
// V0.2.9\t" gives "0.2.9", "vlocal" gives nothing.
std::optional<std::string> version_id(std::string_view text) {
    std::string t = text::trim(text);
    std::string_view s = t;
    while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
    // "local" is kept for the local build in resolve, and a leading dot for staging folders, which
    // also refuses "." and "..".
    if (s.empty() || s.size() > 64 || s == "local" || s.front() == '.') return std::nullopt;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '+' || c == '-';
        if (!ok) return std::nullopt;
    }
    return std::string(s);
}

// Each maximal run of ASCII digits becomes one number and every other byte is a separator:
// "0.2.10-rc1" gives {0,2,10,1}, "abc" gives none.
std::vector<std::uint64_t> numbers(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        std::uint64_t v = 0;
        // from_chars reports out of range for a run above the 64-bit maximum; that run alone is
        // skipped, so "1.99999999999999999999.3" gives {1,3}.
        auto [p, ec] = std::from_chars(text.data() + i, text.data() + j, v);
        if (ec == std::errc{} && p == text.data() + j) out.push_back(v);  // too large: left out
        i = j;
    }
    return out;
}

// Orders by the numbers before the first '-', where a longer list wins over its own prefix, then
// puts a prerelease (any '-') below the same numbers without one, then compares the bytes.
std::strong_ordering compare(std::string_view a, std::string_view b) {
    auto head = [](std::string_view s) { return s.substr(0, s.find('-')); };
    auto na = numbers(head(a));
    auto nb = numbers(head(b));
    if (auto c = std::lexicographical_compare_three_way(na.begin(), na.end(), nb.begin(), nb.end()); c != 0) return c;
    bool da = a.find('-') != std::string_view::npos;
    bool db = b.find('-') != std::string_view::npos;
    if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
    // Only identical strings compare equal, which gives the sort in installed a strict order:
    // "1.2.3-rc2" > "1.2.3-rc10" and "1.2" > "1.02" by their first differing byte.
    return a.compare(b) <=> 0;
}

// Tries each of PROGRAM_NAMES in order directly in the folder, then in each subfolder in sorted
// order, one level down only; the first name found wins.
std::optional<fs::path> find_exe(const fs::path& folder) {
    auto direct = [](const fs::path& dir) -> std::optional<fs::path> {
        for (auto name : PROGRAM_NAMES) {
            std::error_code ec;
            fs::path p = dir / name;
            // is_regular_file follows links, so a link to a file counts while a folder of that
            // name, or any error, gives false.
            if (fs::is_regular_file(p, ec)) return p;
        }
        return std::nullopt;
    };
    if (auto p = direct(folder)) return p;
    auto subs = files::subdirs(folder);
    std::sort(subs.begin(), subs.end());
    for (const auto& sub : subs)
        if (auto p = direct(sub)) return p;
    return std::nullopt;
}

std::vector<std::string> installed(const core::layout::Layout& l) {
    std::vector<std::string> out;
    const fs::path dir = l.root / "versions";
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A missing or unreadable versions folder gives an empty list, not an error.
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        // An error while iterating stops the listing; what was found so far is still sorted and
        // returned.
        if (ec) break;
        std::error_code tec;
        // symlink_status looks at the entry itself, so a link to a version folder is not listed.
        auto st = it->symlink_status(tec);
        if (tec || !fs::is_directory(st)) continue;
        std::string name = text::utf8_lossy(it->path().filename().native());
        // Staging and put-aside folders: no version id starts with ".".
        if (name.ends_with(".partial") || name.starts_with('.')) continue;
        if (find_exe(dir / name)) out.push_back(std::move(name));
    }
    // The reversed compare puts the newest first: 0.2.10, 0.2.10-rc1, 0.2.9.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return compare(b, a) == std::strong_ordering::less;
    });
    return out;
}

namespace {

// The folder is the build folder itself even when the program sits one level down in it.
std::expected<Resolved, std::string> resolve_local(const std::optional<fs::path>& local_build) {
    if (!local_build) return std::unexpected("No local build folder is set.");
    auto exe = find_exe(*local_build);
    if (!exe) return std::unexpected("The local build folder has no orvex program.");
    return Resolved{"local", *local_build, *exe};
}

std::expected<Resolved, std::string> resolve_folder(const core::layout::Layout& l, std::string_view name) {
    fs::path folder = l.version(name);
    auto exe = find_exe(folder);
    if (!exe) return std::unexpected("Version " + std::string(name) + " is not installed.");
    return Resolved{std::string(name), folder, *exe};
}

std::expected<Resolved, std::string> resolve_named(const core::layout::Layout& l, std::string_view name) {
    // Only a clean id may name a folder under versions: "..", "/" and the like never do.
    auto id = version_id(name);
    // Exact equality also refuses names version_id would change, such as "v0.2.9" or " 0.2.9", so
    // only an id that is already canonical is looked up.
    if (!id || *id != name) return std::unexpected("Version " + std::string(name) + " is not installed.");
    return resolve_folder(l, name);
}

}  // namespace

// "latest" takes the newest installed version and falls back to the local build only when none is
// installed; "local" never falls back; any other name goes through resolve_named.
std::expected<Resolved, std::string> resolve(const core::layout::Layout& l, const std::optional<fs::path>& local_build,
                                             std::string_view name) {
    if (name == "latest") {
        auto ids = installed(l);
        if (!ids.empty()) return resolve_folder(l, ids.front());  // a listed folder name
        if (local_build) return resolve_local(local_build);
        return std::unexpected("No orvex version is installed. Install one on the Versions page.");
    }
    if (name == "local") return resolve_local(local_build);
    return resolve_named(l, name);
}

namespace {

// The stored name as plain names below the top: empty and "." parts dropped, ".."
// taking back the name before it. None when the name holds a NUL, is absolute or
// climbs above the top.
std::optional<std::vector<std::string>> enclosed(std::string_view name) {
    // Traced: "a/../b.txt" gives {"b.txt"}, "bin/" gives {"bin"}, and "a/../../x" gives nothing
    // because the second ".." finds no part left.
    if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Looping while pos <= size examines the part after the last slash, even an empty one; pos
    // past the end then stops the loop.
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        std::string_view part =
            name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        pos = slash == std::string_view::npos ? name.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else {
            parts.emplace_back(part);
        }
    }
    return parts;
}

// Every entry is checked before anything is written.
std::expected<void, std::string> unpack_into(const archive::Archive& za, const fs::path& staging) {
    std::vector<archive::Entry> entries;
    // The reader shows a NUL in a name as a blank; the names as stored still hold it.
    const auto stored = za.stored_names();
    const std::uint64_t n = za.count();
    for (std::uint64_t i = 0; i < n; ++i) {
        ORVEX_TRY(st, za.facts(i));
        if (st->encrypted) return std::unexpected("Password required to decrypt file");
        if (!st->supported) return std::unexpected("Compression method not supported");
        if (stored && stored->size() == n && (*stored)[i].find('\0') != std::string::npos)
            return std::unexpected("unsafe path in the zip: " + (*stored)[i]);
        std::string name = std::move(st->name);
        auto parts = enclosed(name);
        // A name with no parts, such as "./", would be the staging folder itself, which only a
        // folder entry may be.
        if (!parts || (parts->empty() && !st->folder)) return std::unexpected("unsafe path in the zip: " + name);
        // Folders get no mode; a file keeps the mode the archive gives it, if any.
        const std::optional<unsigned> mode = st->folder ? std::nullopt : st->mode;
        entries.push_back({std::move(name), std::move(*parts), i, st->folder, std::nullopt, mode});
    }
    return archive::extract(za, staging, entries);
}

}  // namespace

// Each step returns its error as it is, so a missing archive gives the reader's message.
std::expected<void, std::string> unzip(const files::Reader& reader, const fs::path& archive_file,
                                       const fs::path& target) {
    ORVEX_TRY(file, reader.open(archive_file));
    ORVEX_TRY(za, archive::open(std::move(*file), archive::Check::consistency));
    // Unpacked beside the target, which is replaced only by the whole result.
    ORVEX_TRY(staged, files::StagedDir::begin(target));
    ORVEX_CHECK(unpack_into(*za, staged->path()));
    // An error before commit returns without touching the target; commit then replaces it whole.
    return staged->commit(files::Existing::replace);
}

std::expected<void, std::string> remove_version(const files::Reader& reader, const core::layout::Layout& l,
                                                std::string_view id) {
    auto canonical = version_id(id);
    // Only an exact canonical id is accepted, so a name such as ".." or "v0.2.9" never becomes a
    // folder path.
    if (!canonical || *canonical != id) return std::unexpected("That is not a version name.");
    ORVEX_TRY(profiles, core::profile::list(reader, l));
    for (const auto& p : *profiles)
        if (p.version == id)
            return std::unexpected("The profile " + p.name + " uses version " + std::string(id) + ". Change it first.");
    const fs::path folder = l.version(id);
    // First: a reinstall a kill cut short is finished, and leaves nothing to bring the
    // version back.
    files::clear_leftovers(folder.parent_path());
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::unexpected("Version " + std::string(id) + " is not installed.");
    // Out of the list in one rename, then removed: a kill never leaves half a version.
    // Links are removed as links, never followed. The program goes last: a removal
    // that fails leaves the version installed, to be removed again.
    std::vector<fs::path> last;
    // Given relative to the version folder, such as "orvex" or "build/orvex_boot".
    if (auto exe = find_exe(folder)) last.push_back(exe->lexically_relative(folder));
    return files::remove_aside(folder, last);
}

}  // namespace orvex::versions
