/*
 * The mods of a profile, read from and changed on disk. Listing runs read_info on each folder that
 * mod_folders finds in `mods` and `mods-disabled`, merging the manifest, its extra lines, the
 * catalogue install marker and an icon into a ModInfo. list_in sorts those rows, and rows_text
 * writes them as JSON text by hand. The changing calls, set_enabled and remove, pass check_folder
 * first and then act through renames, so a kill leaves a whole mod or none. clear_leftovers sweeps
 * the staging folders that killed adds and installs left behind.
 */
#include "mods/mods.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::mods {

namespace fs = std::filesystem;

// Any failure, whether the JSON parse or the record read of "id" and "version", gives none rather
// than an error, so a bad marker makes the mod read as not installed from the catalogue.
std::optional<Installed> parse_installed(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    Installed out;
    auto r =
        json::read_record(*doc, "struct Installed",
                          {{"id", true, false, json::into(out.id)}, {"version", true, false, json::into(out.version)}});
    if (!r) return std::nullopt;
    return out;
}

std::optional<Installed> installed(const files::Reader& reader, const fs::path& mod_folder) {
    // A missing or unreadable marker gives none, like one that does not parse.
    auto bytes = reader.read(mod_folder / marker_file, files::MARKER_LIMIT);
    if (!bytes) return std::nullopt;
    return parse_installed(*bytes);
}

namespace {

// Accepts exactly three dot-separated runs of decimal digits: "1.20.3" passes; "1.2" has one dot,
// "1..2" has an empty run, and "1.2.3." ends on an empty run, so all three fail.
bool valid_orvex(std::string_view v) {
    int parts = 0;
    std::size_t digits = 0;
    for (char c : v) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 2;
}

// C0 controls (0x00 to 0x1f), DEL, and the C1 range up to 0x9f.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

}  // namespace

// Item and species icons only copy the manifest's number into their own field; only a file icon
// touches the disk.
std::optional<UiIcon> UiIcon::from_manifest(const files::Reader& reader, const modpack::Icon& icon,
                                            const fs::path& mod_folder) {
    switch (icon.kind) {
        case modpack::Icon::Kind::item: return UiIcon{icon.number, std::nullopt, std::nullopt};
        case modpack::Icon::Kind::species: return UiIcon{std::nullopt, icon.number, std::nullopt};
        case modpack::Icon::Kind::file: break;
    }
    // A larger file fails the read, as the check would refuse it.
    auto bytes = reader.read(mod_folder / icon.file, modpack::manifest::icon_max_bytes);
    // An unreadable or failing PNG gives the row no icon; the row itself is still listed.
    if (!bytes || !modpack::manifest::check_icon_png(*bytes)) return std::nullopt;
    return UiIcon{std::nullopt, std::nullopt, std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

nlohmann::ordered_json to_json(const UiIcon& icon) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (icon.item) j["item"] = *icon.item;
    if (icon.species) j["species"] = *icon.species;
    if (icon.png) j["png"] = *icon.png;  // an array of numbers, one per byte
    return j;
}

// Absent optionals become JSON null, so each key is always present. rows_text writes the same keys
// in the same order, so a change here must be made there too.
nlohmann::ordered_json to_json(const ModInfo& info) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["folder"] = info.folder;
    j["name"] = info.name;
    j["order"] = info.order;
    j["enabled"] = info.enabled;
    j["hasManifest"] = info.has_manifest;
    j["catalogId"] = info.catalog_id ? nlohmann::ordered_json(*info.catalog_id) : nullptr;
    j["version"] = info.version ? nlohmann::ordered_json(*info.version) : nullptr;
    j["icon"] = info.icon ? to_json(*info.icon) : nullptr;
    j["games"] = info.games;
    j["orvex"] = info.orvex;
    return j;
}

namespace {

// Each byte value's text and a comma, in four characters (unused ones left over),
// so an icon is written with one fixed-size copy per byte instead of formatting
// a number per byte.
struct ByteTexts {
    // A 4-byte slot per byte value: its decimal digits, then a comma. For example, 7 is "7," and
    // 255 is "255,". to_chars is bounded at 3 digits, which every value from 0 to 255 fits.
    std::array<char, 256 * 4> chars{};
    std::array<std::uint8_t, 256> sizes{};  // with the comma
    ByteTexts() {
        for (int b = 0; b < 256; ++b) {
            char* at = &chars[std::size_t(b) * 4];
            char* end = std::to_chars(at, at + 3, b).ptr;
            *end = ',';
            sizes[std::size_t(b)] = std::uint8_t(end + 1 - at);
        }
    }
};

// Indent -1 gives compact output, ensure_ascii false keeps non-ASCII text as UTF-8, and `replace`
// turns invalid UTF-8 into U+FFFD instead of throwing.
void put_string(std::string& out, const std::string& s) {
    out += nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void put_optional(std::string& out, const std::optional<std::string>& s) {
    if (s)
        put_string(out, *s);
    else
        out += "null";
}

template <class N>
void put_number(std::string& out, N n) {
    // 24 characters hold any 64-bit integer in decimal, sign included.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void put_icon(std::string& out, const UiIcon& icon) {
    // Built once, on the first call; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const ByteTexts bytes;
    out += '{';
    bool first = true;
    // Puts a comma before every key but the first, so the absent optionals leave no stray commas.
    auto key = [&](const char* k) {
        if (!first) out += ',';
        first = false;
        out += k;
    };
    if (icon.item) {
        key("\"item\":");
        put_number(out, *icon.item);
    }
    if (icon.species) {
        key("\"species\":");
        put_number(out, *icon.species);
    }
    if (icon.png) {
        key("\"png\":[");
        const std::vector<std::uint8_t>& png = *icon.png;
        if (png.empty()) {
            out += ']';
        } else {
            // The string's length before the PNG digits, where the writing starts.
            const std::size_t at = out.size();
            // Four characters a byte at most; the last comma becomes the closing bracket.
            out.resize_and_overwrite(at + png.size() * 4, [&](char* p, std::size_t) {
                char* w = p + at;
                for (const std::uint8_t b : png) {
                    std::memcpy(w, &bytes.chars[std::size_t(b) * 4], 4);
                    w += bytes.sizes[b];
                }
                // Only reached with a non-empty png, so w[-1] is the last comma written. For bytes
                // {7, 255}, "7,255," becomes "7,255]".
                w[-1] = ']';
                return std::size_t(w - p);
            });
        }
    }
    out += '}';
}

}  // namespace

std::string rows_text(const std::vector<ModInfo>& rows) {
    // Room for the whole answer at once: icons make it large, and growing it
    // icon by icon would copy it again each time.
    std::size_t room = 2;
    // A reserve hint only: 256 per row for the fixed keys, twice each text's length to allow for
    // escapes, and 4 per icon byte. Appending still grows the string if the rows need more.
    for (const ModInfo& info : rows)
        room += 256 + 2 * (info.folder.size() + info.name.size() + info.orvex.size()) +
                (info.icon && info.icon->png ? info.icon->png->size() * 4 : 0);
    std::string out;
    out.reserve(room);
    out += '[';
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ModInfo& info = rows[r];
        if (r) out += ',';
        out += "{\"folder\":";
        put_string(out, info.folder);
        out += ",\"name\":";
        put_string(out, info.name);
        out += ",\"order\":";
        put_number(out, info.order);
        out += info.enabled ? ",\"enabled\":true" : ",\"enabled\":false";
        out += info.has_manifest ? ",\"hasManifest\":true" : ",\"hasManifest\":false";
        out += ",\"catalogId\":";
        put_optional(out, info.catalog_id);
        out += ",\"version\":";
        put_optional(out, info.version);
        out += ",\"icon\":";
        if (info.icon)
            put_icon(out, *info.icon);
        else
            out += "null";
        out += ",\"games\":[";
        for (std::size_t g = 0; g < info.games.size(); ++g) {
            if (g) out += ',';
            put_string(out, info.games[g]);
        }
        out += "],\"orvex\":";
        put_string(out, info.orvex);
        out += '}';
    }
    out += ']';
    return out;
}

// Skips empty and "." parts; a ".." or a root part clears the result. "/a/b/" gives "b", while
// "a/.." gives an empty text, not "a".
std::string last_component(const fs::path& path) {
    fs::path last;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part == ".." || part == "/" ? fs::path() : part;
    }
    return text::utf8_lossy(last.native());
}

std::string list_language(std::string_view profile_language) {
    if (profile_language == "fr" || profile_language == "de" || profile_language == "it" || profile_language == "es") {
        return std::string(profile_language);
    }
    return "en";
}

// Empty means both editions. "black" or "white" match in any ASCII case, as do four-character
// codes: "IRBO" lowers to "irbo", four code points starting "irb", so it gives {"black"}. An
// unknown value such as "blue" gives an empty list.
std::vector<std::string> games_of(std::string_view value) {
    if (value.empty()) return {"black", "white"};
    std::string lower = text::ascii_lower(value);
    // Counts code points, not bytes, so a multi-byte character counts once.
    bool code = text::to_u32(lower).size() == 4;
    if (lower == "black" || (code && lower.starts_with("irb"))) return {"black"};
    if (lower == "white" || (code && lower.starts_with("ira"))) return {"white"};
    return {};
}

// A missing or non-UTF-8 manifest leaves has_manifest false, and empty text is parsed, with the
// folder name passed to Manifest::parse as well.
ModInfo read_info(const files::Reader& reader, const fs::path& mod_folder, bool enabled, std::string_view language) {
    ModInfo info;
    info.folder = last_component(mod_folder);
    info.enabled = enabled;

    std::string text_of_manifest;
    if (auto bytes = reader.read(mod_folder / modpack::manifest::file_name, files::MARKER_LIMIT);
        bytes && text::is_utf8(*bytes)) {
        text_of_manifest = std::move(*bytes);
        info.has_manifest = true;
    }
    modpack::Manifest m = modpack::Manifest::parse(text_of_manifest, info.folder);

    // Keys Manifest::parse leaves to other_lines, read by the list's own scan.
    const std::string localised_key = "name." + std::string(language);
    std::optional<std::string> localised;
    // Both editions unless a "game" line says otherwise; for "game" and "orvex", the last such
    // line wins.
    info.games = {"black", "white"};
    for (std::string_view line : modpack::manifest::lines(text_of_manifest)) {
        auto kv = modpack::manifest::split_line(line);
        if (!kv) continue;
        if (kv->key == localised_key) {
            // An empty localised name is ignored, so the name falls back to the manifest's.
            if (!kv->value.empty()) localised = kv->value;
        } else if (kv->key == "game") {
            info.games = games_of(kv->value);
        } else if (kv->key == "orvex") {
            // An orvex value that fails valid_orvex becomes empty text rather than being kept.
            info.orvex = valid_orvex(kv->value) ? kv->value : std::string();
        }
    }

    info.name = localised ? *localised : m.name;
    info.order = m.order;
    if (m.icon) info.icon = UiIcon::from_manifest(reader, *m.icon, mod_folder);
    // A readable marker supplies both the catalogue id and the version; the manifest's version is
    // used only without one.
    if (auto marker = mods::installed(reader, mod_folder)) {
        info.catalog_id = marker->id;
        info.version = marker->version;
    } else if (!m.version.empty()) {
        info.version = m.version;
    }
    return info;
}

std::vector<fs::path> mod_folders(const fs::path& parent) {
    auto found = files::subdirs(parent);
    // Hides every dot-named folder; the staging and put-aside names begin with a dot.
    std::erase_if(found, [](const fs::path& p) { return p.filename().native().starts_with('.'); });
    return found;
}

// Errors are not reported: a missing parent makes the iterator set ec, so its loop does not run,
// and results of remove_unheld are discarded.
void clear_leftovers(const fs::path& profile_folder) {
    for (const char* where : {"mods", "mods-disabled"}) {
        const fs::path parent = profile_folder / where;
        files::clear_leftovers(parent);
        // Older launchers staged an install in ".<name>.new".
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (name.starts_with('.') && name.ends_with(".new")) (void)files::remove_unheld(it->path());
        }
    }
}

// Each row's lower-cased key is computed once, not in every comparison. The enabled pass comes
// first, so equal keys keep that listing order through the stable sort.
std::vector<ModInfo> list_in(const files::Reader& reader, const fs::path& profile_folder, std::string_view language) {
    const std::string lang = list_language(language);
    struct Row {
        std::string key;
        ModInfo info;
    };
    std::vector<Row> rows;
    for (bool enabled : {true, false}) {
        for (const fs::path& folder : mod_folders(profile_folder / (enabled ? "mods" : "mods-disabled"))) {
            ModInfo info = read_info(reader, folder, enabled, lang);
            std::string key = text::to_lower(info.name);
            rows.push_back({std::move(key), std::move(info)});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // When exactly one row is enabled, it sorts first.
        if (a.info.enabled != b.info.enabled) return a.info.enabled;
        return a.key < b.key;  // std::string compares as unsigned bytes
    });
    std::vector<ModInfo> out;
    out.reserve(rows.size());
    for (Row& r : rows) out.push_back(std::move(r.info));
    return out;
}

std::expected<void, std::string> check_folder(std::string_view name) {
    // The separator and control checks keep the name a single component inside `mods` or
    // `mods-disabled`.
    bool bad = name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos;
    if (!bad) {
        for (char32_t c : text::to_u32(name)) bad = bad || is_control(c);
    }
    if (bad) return std::unexpected("That is not a mod folder name.");
    return {};
}

// fs::exists follows links, so a dangling link does not count as taken; an error reads as not
// existing.
bool taken(const fs::path& profile_folder, std::string_view name) {
    std::error_code ec;
    return fs::exists(profile_folder / "mods" / name, ec) || fs::exists(profile_folder / "mods-disabled" / name, ec);
}

std::expected<void, std::string> set_enabled(const fs::path& profile_folder, std::string_view name, bool enabled) {
    ORVEX_CHECK(check_folder(name));
    const fs::path source = profile_folder / (enabled ? "mods-disabled" : "mods") / name;
    const fs::path target = profile_folder / (enabled ? "mods" : "mods-disabled") / name;
    std::error_code ec;
    // is_directory follows links, so a link to a folder counts as a mod here.
    if (!fs::is_directory(source, ec)) {
        return std::unexpected("The mod " + std::string(name) + " is not " + (enabled ? "disabled" : "enabled") + ".");
    }
    // symlink_status does not follow, so even a dangling link at the target blocks the move.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        return std::unexpected("A mod folder named " + std::string(name) + " is already there.");
    }
    // One level: the profile's own folder is never made again here.
    ORVEX_CHECK(files::create_dir(target.parent_path()));
    // NOREPLACE: a folder that appeared at the target meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved before rename can overwrite errno.
        int err = errno;
        // Only EINVAL or ENOSYS, where the flag or call is unsupported, fall back to plain rename;
        // any other error is reported.
        if (err != EINVAL && err != ENOSYS) return std::unexpected(files::os_error(err));
        if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected(files::os_error(errno));
    }
    return {};
}

std::expected<void, std::string> remove(const files::Reader& reader, const fs::path& profile_folder,
                                        std::string_view name) {
    ORVEX_CHECK(check_folder(name));
    std::error_code ec;
    // The enabled copy is tried first; the first folder found is removed, and the loop returns
    // there.
    for (const char* where : {"mods", "mods-disabled"}) {
        const fs::path folder = profile_folder / where / name;
        if (!fs::is_directory(folder, ec)) continue;
        // Out of both lists in one rename, then removed: a kill leaves the whole mod
        // or none of it. A symbolic link is removed itself; the folder it points to stays.
        // Its manifest, install marker and icon go last: a removal that fails leaves
        // the mod listed as it was.
        std::vector<fs::path> last{fs::path(modpack::manifest::file_name), fs::path(marker_file)};
        if (auto text = reader.read(folder / modpack::manifest::file_name, files::MARKER_LIMIT)) {
            const modpack::Manifest m = modpack::Manifest::parse(*text, name);
            // Only a file icon names a file in the mod folder to hold back; item and species icons
            // add nothing.
            if (m.icon && m.icon->kind == modpack::Icon::Kind::file) last.emplace_back(m.icon->file);
        }
        return files::remove_aside(folder, last);
    }
    // Reached when neither list holds a folder of that name.
    return std::unexpected("There is no mod named " + std::string(name) + ".");
}

}  // namespace orvex::mods
