/*
 * Checks a downloaded catalogue release against its mod.json and builds release addresses.
 * check_record holds the record, the icon bytes and the package's size and digest; verify then
 * puts the package at check.bw in the caller's folder, by writing the bytes or linking the file,
 * and check_contents inspects it as a package. The record checks always run first, so a package
 * that does not match its record is never written or opened, and both verify forms return the
 * first failing check's text.
 */
#include "catalogformat/release.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "modpack/manifest.hpp"
#include "modpack/package.hpp"
#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::catalogformat {

namespace {

constexpr std::string_view CHECK_FILE = "check.bw";
constexpr std::string_view PACKAGE_FILE = "mod.bw";
constexpr std::string_view ICON_FILE = "icon.png";
// The only mod.json format accepted; any other number fails check_record.
constexpr std::uint32_t KNOWN_FORMAT = 1;

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps empty parts: "a//b" gives "a", "", "b", and "" gives one empty part, so callers can count
// parts to reject doubled or edge separators.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// 1 to 48 of a to z, 0 to 9 and "-", with no hyphen at either end: "my-mod" passes, "-x" and "My"
// fail.
bool valid_short_name(std::string_view s) {
    if (s.empty() || s.size() > 48 || s.front() == '-' || s.back() == '-') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-')) return false;
    return true;
}

// Escapes quotes and backslashes so each game shows unambiguously, e.g. black and a"b become
// ["black", "a\"b"].
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// Checks 1 to 9: everything that needs only the record, the icon and the package's
// size and digest.
std::expected<void, std::string> check_record(const ModJson& m, std::uint64_t size, std::string_view sha256,
                                              const std::optional<std::string>& icon) {
    // The icon is checked first, so a bad icon is reported even when later checks would also fail.
    if (m.icon) {
        const IconRef& i = *m.icon;
        switch (i.kind) {
            case IconRef::Kind::item:
                if (i.number < 1 || i.number > 626)
                    return std::unexpected("icon item " + std::to_string(i.number) + " is not an item with an icon");
                break;
            case IconRef::Kind::species:
                if (i.number < 1 || i.number > 649)
                    return std::unexpected("icon species " + std::to_string(i.number) + " is not a species");
                break;
            case IconRef::Kind::file:
                if (i.file != ICON_FILE)
                    return std::unexpected("the icon file is " + i.file + " (it must be " + std::string(ICON_FILE) +
                                           ")");
                if (!icon) return std::unexpected(std::string("mod.json names icon.png, but there is none"));
                ORVEX_CHECK(modpack::manifest::check_icon_png(*icon));
                break;
        }
    }
    if (m.format != KNOWN_FORMAT)
        return std::unexpected("mod.json format " + std::to_string(m.format) + " (this check knows " +
                               std::to_string(KNOWN_FORMAT) + ")");

    bool agree;
    // Official example: id "quillane/my-mod" needs repo CATALOGUE_REPO and path "mods/my-mod".
    if (m.official) {
        constexpr std::string_view prefix = "quillane/";
        std::string_view id = m.id;
        agree = m.repo == CATALOGUE_REPO && id.starts_with(prefix) && valid_short_name(id.substr(prefix.size())) &&
                m.path == "mods/" + std::string(id.substr(prefix.size()));
    } else {
        // Otherwise the id is the repo lower-cased and there is no path: repo "Owner/Tool" needs
        // id "owner/tool".
        agree = valid_repo(m.repo) && m.id == text::ascii_lower(m.repo) && m.path.empty();
    }
    if (!agree) return std::unexpected("repo " + m.repo + " / id " + m.id + " / path " + m.path + " do not agree");

    // version_of trims and strips leading "v"s, so comparing its result with the original accepts
    // only a bare x.y.z: "v1.2.3" gives "1.2.3" and fails.
    if (version_of(m.version) != m.version) return std::unexpected("version " + m.version + " is not x.y.z");
    if (text::trim(m.name).empty() || text::trim(m.description).empty())
        return std::unexpected(std::string("no name or no description"));

    // An empty list fails, as does any entry other than the two accepted names.
    bool games_ok = !m.games.empty();
    for (const auto& g : m.games) games_ok = games_ok && (g == "black" || g == "white");
    if (!games_ok) return std::unexpected("games " + quoted_list(m.games) + ": black and/or white");

    if (m.package.file != PACKAGE_FILE)
        return std::unexpected("the package is " + m.package.file + " (it must be " + std::string(PACKAGE_FILE) + ")");
    // Size is compared before the digest, so a truncated download is reported by its byte count.
    if (size != m.package.size)
        return std::unexpected("mod.bw is " + std::to_string(size) + " bytes, mod.json says " +
                               std::to_string(m.package.size));
    if (sha256 != m.package.sha256)
        return std::unexpected("mod.bw's SHA-256 is " + std::string(sha256) + ", mod.json says " + m.package.sha256);
    return {};
}

// Checks 11 and 12 on the written check.bw.
std::expected<void, std::string> check_contents(const files::Reader& reader, const ModJson& m,
                                                const std::filesystem::path& check) {
    // Only the entry count is compared with the record here; inspect's own error is prefixed so
    // the caller sees which file failed.
    auto info = modpack::package::inspect(reader, check);
    if (!info) return std::unexpected("mod.bw does not read as a package: " + info.error());
    if (info->entries.size() != m.package.files)
        return std::unexpected("mod.bw holds " + std::to_string(info->entries.size()) + " files, mod.json says " +
                               std::to_string(m.package.files));
    return {};
}

}  // namespace

// Only lower-case leading "v"s are stripped. With web W, mod "foo" and version "v1.2.3" the result
// is W/CATALOGUE_REPO/releases/download/foo-v1.2.3/file; repo "o/n" without a version gives
// W/o/n/releases/latest/download/file. A catalogue mod without a version, or an entry with neither
// mod nor repo, gives the empty text.
std::string release_url(const IndexEntry& entry, std::string_view file, std::string_view web) {
    std::optional<std::string_view> v;
    if (entry.version) {
        std::string_view s = *entry.version;
        while (s.starts_with('v')) s.remove_prefix(1);
        v = s;
    }
    std::string out(web);
    if (entry.mod) {
        if (!v) return {};
        out += "/" + std::string(CATALOGUE_REPO) + "/releases/download/" + *entry.mod + "-v" + std::string(*v);
    } else if (entry.repo) {
        if (v)
            out += "/" + *entry.repo + "/releases/download/v" + std::string(*v);
        else
            out += "/" + *entry.repo + "/releases/latest/download";
    } else {
        return {};
    }
    out += '/';
    out += file;
    return out;
}

// "a/b/c" splits into three parts and fails; "a/" fails on its empty second part.
bool valid_repo(std::string_view s) {
    auto parts = split(s, '/');
    if (parts.size() != 2) return false;
    for (auto p : parts) {
        if (p.empty() || p == "." || p == "..") return false;
        for (char c : p) {
            bool ok =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || ascii_digit(c) || c == '-' || c == '_' || c == '.';
            if (!ok) return false;
        }
    }
    return true;
}

// " V1.02.3 " gives "1.02.3"; leading zeros are kept, while "1.2" and "1.2.3-rc" give none.
std::optional<std::string> version_of(std::string_view s) {
    std::string t = text::trim(s);
    std::string_view rest = t;
    while (rest.starts_with('v') || rest.starts_with('V')) rest.remove_prefix(1);
    auto parts = split(rest, '.');
    if (parts.size() != 3) return std::nullopt;
    for (auto p : parts) {
        if (p.empty() || p.size() > 6) return std::nullopt;
        for (char c : p)
            if (!ascii_digit(c)) return std::nullopt;
    }
    return std::string(rest);
}

std::string sha256_hex(std::string_view bytes) { return digest::sha256_hex(bytes); }

std::expected<void, std::string> verify(const files::Reader& reader, const ModJson& record, std::string_view package,
                                        const std::optional<std::string>& icon, const std::filesystem::path& tempdir) {
    ORVEX_CHECK(check_record(record, package.size(), sha256_hex(package), icon));
    auto check = tempdir / CHECK_FILE;
    // Replaces a file of that name; check.bw is scratch, so no atomic write is needed.
    FILE* f = std::fopen(check.c_str(), "wb");
    if (!f) return std::unexpected(files::os_error(errno));
    // An empty package writes nothing and counts as written; errno is taken before fclose can
    // change it.
    bool ok = package.empty() || std::fwrite(package.data(), 1, package.size(), f) == package.size();
    int err = ok ? 0 : errno;
    // A close failure, which can report unflushed data, counts only when the write succeeded, so
    // the first error is the one returned.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return std::unexpected(files::os_error(err));
    return check_contents(reader, record, check);
}

std::expected<void, std::string> verify(const files::Reader& reader, const ModJson& record, const PackageFile& package,
                                        const std::optional<std::string>& icon, const std::filesystem::path& tempdir) {
    ORVEX_CHECK(check_record(record, package.size, package.sha256, icon));
    auto check = tempdir / CHECK_FILE;
    std::error_code ec;
    // The old check.bw is removed first because a link cannot replace an existing file; a failed
    // removal, as when there is none, is ignored.
    std::filesystem::remove(check, ec);
    std::filesystem::create_hard_link(package.path, check, ec);
    if (ec) {
        ec.clear();
        // Any link failure falls back to a full copy, and only the copy's error is reported.
        std::filesystem::copy_file(package.path, check, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected(files::os_error(ec));
    }
    return check_contents(reader, record, check);
}

}  // namespace orvex::catalogformat
