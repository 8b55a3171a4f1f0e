/*
 * Loads, parses, serializes and saves the settings record as JSON, and builds a reduced view of it
 * for display. load narrows the file's mode and then falls back to default Settings on any read or
 * parse failure. save serializes first, sets aside an old file that will not parse, and only then
 * writes atomically with mode 0600. parse and serialize use the same snake_case keys, and
 * local_build, rom_black and rom_white must hold UTF-8 paths to be written.
 */
#include "core/settings.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "damaged.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::core {

namespace {

// Paths are written as their native bytes, so a path that is not UTF-8 fails serialization instead
// of being silently altered.
std::expected<std::string, std::string> path_text(const std::filesystem::path& p) {
    if (!text::is_utf8(p.native())) return std::unexpected("path contains invalid UTF-8 characters");
    return p.native();
}

bool parses(std::string_view bytes) { return Settings::parse(bytes).has_value(); }

// The old file is about to be replaced; when it could not be read, it is kept
// beside it so a hand edit with one typo does not silently lose the user's list.
std::expected<void, std::string> keep_unreadable(const files::Reader& reader, const std::filesystem::path& file) {
    struct stat st {};
    // Nothing needs keeping when the file is missing, is a symlink, or is not a regular file.
    // lstat checks the link itself and does not follow it.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    auto bytes = reader.read(file);
    // A file that reads and parses is simply overwritten. A file that cannot be read or cannot be
    // parsed goes to keep_damaged along with whatever bytes were read.
    if (bytes && parses(*bytes)) return {};
    return detail::keep_damaged(file, bytes, 0600);
}

}  // namespace

std::expected<Settings, std::string> Settings::parse(std::string_view text) {
    ORVEX_TRY(doc, json::parse(text));
    Settings s;
    // Entries go into a local list and are moved into s.roms only after every item parses, so one
    // bad entry fails the whole parse.
    auto roms = [&s](const json::Value& v) -> std::expected<void, std::string> {
        std::vector<RomEntry> list;
        auto r = json::read_array(v, [&list](const json::Value& item) -> std::expected<void, std::string> {
            ORVEX_TRY(e, core::entry_from_json(item));
            list.push_back(std::move(*e));
            return {};
        });
        ORVEX_CHECK(r);
        s.roms = std::move(list);
        return {};
    };
    // Unlike entry_from_json, this record marks no key as required, so a file that lacks any of
    // these keys can still parse.
    auto r = json::read_record(*doc, "struct Settings",
                               {
                                   {"repo", false, false, json::into(s.repo)},
                                   {"token", false, false, json::into(s.token)},
                                   {"index_url", false, false, json::into(s.index_url)},
                                   {"local_build", false, true, json::into(s.local_build)},
                                   {"roms", false, false, roms},
                                   {"auto_update", false, false, json::into(s.auto_update)},
                                   {"pre_releases", false, false, json::into(s.pre_releases)},
                                   {"rom_black", false, true, json::into(s.rom_black)},
                                   {"rom_white", false, true, json::into(s.rom_white)},
                               });
    ORVEX_CHECK(r);
    return s;
}

Settings Settings::load(const files::Reader& reader, const std::filesystem::path& file) {
    // The file can hold the hosting-service token: an older, wider mode is narrowed.
    struct stat st {};
    // The mode is narrowed before reading and whether or not the file parses. A failed chmod is
    // ignored.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0) ::chmod(file.c_str(), 0600);
    auto bytes = reader.read(file);
    // A missing, unreadable or unparsable file gives default Settings with no error. Such a file
    // is set aside by keep_unreadable when save later replaces it.
    if (!bytes) return {};
    auto parsed = parse(*bytes);
    if (!parsed) return {};
    return std::move(*parsed);
}

std::expected<std::string, std::string> Settings::serialize() const {
    nlohmann::ordered_json j;
    j["repo"] = repo;
    j["token"] = token;
    j["index_url"] = index_url;
    // local_build is always written, as null when unset. rom_black and rom_white are written only
    // when set, so a save after setup's move of them into roms drops both keys.
    if (local_build) {
        ORVEX_TRY(t, path_text(*local_build));
        j["local_build"] = *t;
    } else {
        j["local_build"] = nullptr;
    }
    j["roms"] = nlohmann::ordered_json::array();
    for (const auto& e : roms) {
        ORVEX_TRY(item, core::entry_to_json(e));
        j["roms"].push_back(std::move(*item));
    }
    j["auto_update"] = auto_update;
    j["pre_releases"] = pre_releases;
    if (rom_black) {
        ORVEX_TRY(t, path_text(*rom_black));
        j["rom_black"] = *t;
    }
    if (rom_white) {
        ORVEX_TRY(t, path_text(*rom_white));
        j["rom_white"] = *t;
    }
    try {
        // With error_handler_t::replace, invalid UTF-8 in text fields such as repo or token is
        // substituted instead of throwing. The catch turns any other exception from dump into an
        // error text.
        return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<void, std::string> Settings::save(const files::Reader& reader, const std::filesystem::path& file) const {
    // Serialization runs before keep_unreadable and the write, so settings that cannot be written
    // leave the existing file untouched.
    ORVEX_CHECK(files::create_dirs(file.parent_path()));
    ORVEX_TRY(bytes, serialize());
    ORVEX_CHECK(keep_unreadable(reader, file));
    // 0600 before the token goes in.
    return files::write_atomic(file, *bytes, 0600);
}

void clear_settings_leftovers(const std::filesystem::path& file) {
    (void)files::remove_unheld(file.parent_path() / "settings.tmp");
    files::clear_leftovers(file.parent_path());
}

nlohmann::ordered_json view(const Settings& s) {
    nlohmann::ordered_json j;
    j["repo"] = s.repo;
    // The view exposes only whether a token is set, never the token itself, and uses camelCase
    // keys unlike the file.
    j["tokenSet"] = !s.token.empty();
    j["indexUrl"] = s.index_url;
    if (s.local_build)
        j["localBuild"] = text::utf8_lossy(s.local_build->native());
    else
        j["localBuild"] = nullptr;
    return j;
}

}  // namespace orvex::core
