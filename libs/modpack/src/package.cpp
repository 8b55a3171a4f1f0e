/*
 * Opens, inspects and unpacks mod packages through the archive library. open_archive opens the
 * file through the reader and, when the archive comment begins with the format prefix, refuses any
 * version other than 1; inspect and unpack both start from it. inspect describes and opens every
 * entry, lists the files and reads the manifest into memory. unpack gathers each entry's declared
 * facts, lets plan check all of them, and only then hands the planned entries to archive::extract.
 * plan and portable hold the name and size checks and work on facts alone, without an archive.
 */
#include "modpack/package.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "archive/extract.hpp"
#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::modpack::package {

namespace {

using text::cat;

constexpr std::string_view format_prefix = "orvex-mod bw ";

std::string no_manifest_text() { return cat("the package has no ", manifest::file_name); }

// The last component of a path as text (invalid UTF-8 replaced), without its
// final extension; empty when the path has no last component.
std::string stem_of(const std::filesystem::path& path) {
    std::filesystem::path last;
    // Keeps the last named component: "." and empty parts are skipped, while ".." or the root "/"
    // clear it, so "mods/Lantern.bw" gives "Lantern" and "mods/.." gives an empty name.
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part == ".." || part == "/" ? std::filesystem::path() : part;
    }
    return text::utf8_lossy(last.stem().native());
}

}  // namespace

std::expected<archive::Archive, std::string> open_archive(const files::Reader& reader,
                                                          const std::filesystem::path& path) {
    ORVEX_TRY(opened, reader.open(path));
    auto archive = archive::open(std::move(*opened));
    if (!archive) return std::unexpected("not a .bw package: " + archive.error());

    std::string comment = archive->comment();
    if (!comment.empty()) {
        std::string text = text::utf8_lossy(comment);
        // A comment without the prefix, or none at all, is accepted with no version check.
        if (text.starts_with(format_prefix)) {
            std::string rest = text.substr(format_prefix.size());
            // The rest is trimmed only for the comparison, so a prefix followed by "1 " passes,
            // while one followed by "2" is refused with the untrimmed rest in the message.
            if (text::trim(rest) != "1") {
                return std::unexpected(
                    cat("this package is format version ", rest, "; this version of sovek reads version 1"));
            }
        }
    }
    return archive;
}

std::expected<Info, std::string> inspect(const files::Reader& reader, const std::filesystem::path& path) {
    ORVEX_TRY(archive, open_archive(reader, path));

    Info info;
    // Every entry, not only the manifest, is described and opened here; folder entries are read
    // but left out of the list.
    for (std::uint64_t i = 0, count = archive->count(); i < count; ++i) {
        ORVEX_TRY(facts, archive->facts(i));
        ORVEX_CHECK(archive->open_entry(i));
        if (!facts->folder) info.entries.push_back({std::move(facts->name), facts->size});
    }

    // The manifest is looked up by its exact name; a failure to open it or to read its facts is
    // reported as a missing manifest.
    const std::optional<std::uint64_t> at = archive->find(manifest::file_name);
    if (!at) return std::unexpected(no_manifest_text());
    auto entry = archive->open_entry(*at);
    auto facts = entry ? archive->facts(*at) : std::unexpected(entry.error());
    if (!facts) return std::unexpected(no_manifest_text());
    std::string too_large = cat("the package's ", manifest::file_name, " is larger than 1 MiB");
    // The declared size is checked before any reading, so an oversized manifest is refused without
    // reading a byte of it.
    if (facts->size > max_manifest_size) return std::unexpected(too_large);

    std::string content;
    char buffer[16 * 1024];
    // Reads through a 16 KiB stack buffer with the declared size; each piece is appended to
    // content.
    auto read = entry->read(manifest::file_name, facts->size, buffer,
                            [&](std::string_view piece) -> std::expected<void, std::string> {
                                content.append(piece);
                                return {};
                            });
    ORVEX_CHECK(read);
    if (!text::is_utf8(content)) {
        return std::unexpected(cat("the package's ", manifest::file_name, " is not UTF-8 text"));
    }
    // The package file's stem is the name used when the manifest has no name line.
    info.manifest = Manifest::parse(content, stem_of(path));
    return info;
}

std::expected<void, std::string> portable(std::string_view name) {
    std::string_view rest = name;
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        // Each part is judged by its text before the first dot, ASCII lower-cased: "Con.txt",
        // "aux" and "COM1.log" are refused, while "com0", "console" and "con_x" pass.
        std::string stem = text::ascii_lower(part.substr(0, part.find('.')));
        bool reserved = stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" ||
                        (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
                         stem[3] <= '9');
        if (reserved) return std::unexpected(cat(name, ": ", part, " is a reserved name on Windows"));
        // e.g. "dir./a" or "file " fails. An empty part passes here; plan refuses it before
        // calling.
        if (!part.empty() && (part.back() == ' ' || part.back() == '.')) {
            return std::unexpected(cat(name, ": a name may not end in a dot or a space"));
        }
        if (slash == std::string_view::npos) return {};
        rest.remove_prefix(slash + 1);
    }
}

std::expected<std::vector<Planned>, std::string> plan(std::span<const EntryFacts> entries) {
    std::vector<Planned> planned;
    planned.reserve(entries.size());
    std::vector<std::string_view> files;
    std::uint64_t total = 0;
    bool has_manifest = false;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryFacts& e = entries[i];
        // An entry that could not be opened stops the plan with its own message, but only after
        // every earlier entry has passed.
        if (e.open_error) return std::unexpected(*e.open_error);

        std::string_view path = e.name;
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        std::string unsafe = cat("unsafe path in package: ", path);
        if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
            return std::unexpected(unsafe);
        }
        Planned p;
        p.index = i;
        p.size = e.size;
        p.folder = e.folder;
        // Splits at "/" and refuses an empty part (a leading "/" or "//"), ".", ".." or any ":";
        // "a/../b" stops at "..".
        for (std::string_view rest = path;;) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) {
                return std::unexpected(unsafe);
            }
            p.parts.emplace_back(part);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        ORVEX_CHECK(portable(path));
        // compressed counts as at least 1, so a declared 0 does not divide by zero. The quotient
        // is an integer: size 1,000,999 over 1,000 gives 1000 and passes, while 1,001,000 gives
        // 1001 and fails.
        if (e.size > max_entry_size || e.size / std::max<std::uint64_t>(e.compressed, 1) > max_expansion) {
            return std::unexpected(cat(path, " is too large to unpack"));
        }
        // Folder sizes count towards the total too; each entry is at most 1 GiB and the total is
        // checked after every addition, so it cannot overflow.
        total += e.size;
        if (total > max_total_size) return std::unexpected("the package is too large to unpack");
        if (!e.folder) {
            // Only a file named exactly orvex_mod.txt at the root counts; "Orvex_Mod.txt" or
            // "sub/orvex_mod.txt" does not.
            if (path == manifest::file_name) has_manifest = true;
            // files holds views into the names in entries, which outlive this function's use of
            // them.
            files.push_back(path);
        }
        planned.push_back(std::move(p));
    }

    if (!has_manifest) return std::unexpected(no_manifest_text());
    // Case clashes are checked only among files, after every other check, and name the first-seen
    // path: "A.txt" then "a.txt" gives "A.txt and a.txt differ only by case".
    std::unordered_map<std::string, std::string_view> first_of;
    for (std::string_view path : files) {
        auto [it, fresh] = first_of.try_emplace(text::to_lower(path), path);
        if (!fresh) return std::unexpected(cat(it->second, " and ", path, " differ only by case"));
    }
    return planned;
}

std::expected<void, std::string> unpack(const files::Reader& reader, const std::filesystem::path& path,
                                        const std::filesystem::path& target) {
    ORVEX_TRY(archive, open_archive(reader, path));

    const std::uint64_t count = archive->count();
    std::vector<EntryFacts> facts(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        EntryFacts& f = facts[static_cast<std::size_t>(i)];
        auto entry = archive->open_entry(i);
        // Facts are only asked for once the entry has opened; otherwise the open's error is kept.
        auto st = entry ? archive->facts(i) : std::unexpected(entry.error());
        if (!st) {
            f.open_error = st.error();
            // Nothing after the first entry that fails to open is looked at.
            facts.resize(static_cast<std::size_t>(i) + 1);
            break;
        }
        f.name = std::move(st->name);
        f.size = st->size;
        f.compressed = st->compressed;
        f.folder = st->folder;
    }
    // The checks see the names as stored: a NUL must not pass as the blank the
    // ZIP reader shows in its place.
    const auto stored = archive->stored_names();
    // The list of stored names must match the entry count exactly, or the package is refused
    // before any planning.
    if (!stored || stored->size() != count) return std::unexpected("the package's list of entries is damaged");
    for (std::size_t i = 0; i < facts.size(); ++i)
        if ((*stored)[i].find('\0') != std::string::npos) facts[i].name = (*stored)[i];
    // Nothing has been created yet; any failing check returns from here.
    ORVEX_TRY(planned, plan(facts));

    std::vector<archive::Entry> entries;
    entries.reserve(planned->size());
    for (Planned& p : *planned)
        entries.push_back({facts[p.index].name, std::move(p.parts), p.index, p.folder, p.size, std::nullopt});
    return archive::extract(*archive, target, entries);
}

}  // namespace orvex::modpack::package
