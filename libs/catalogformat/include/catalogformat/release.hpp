// Release files of catalogue entries: their addresses, and the checks a downloaded
// release must pass before it may be installed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogformat/index.hpp"
#include "catalogformat/mod_json.hpp"
#include "orvex/files.hpp"

namespace orvex::catalogformat {

// The address of a release file ("mod.json", "mod.bw", "icon.png") of the entry's
// release, or the empty text when the entry offers no release. `web` is the hosting
// service's web address (from the launcher's host settings) without a trailing "/".
std::string release_url(const IndexEntry& entry, std::string_view file, std::string_view web);

// "owner/name", each part ASCII letters, digits, "-", "_" and ".", neither "." nor "..".
bool valid_repo(std::string_view text);

// The plain "x.y.z" (1 to 6 digits each) the text holds once trimmed and stripped of
// leading "v"/"V"; none when it holds no such version.
std::optional<std::string> version_of(std::string_view text);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// A package downloaded straight to disk: the file, its size and its sha256_hex.
struct PackageFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string sha256;
};

// Holds a release against its record; the first failed check's text, else nothing.
// Writes the package to "check.bw" in `tempdir` (the caller's folder) to inspect it.
std::expected<void, std::string> verify(const files::Reader& reader, const ModJson& record, std::string_view package,
                                        const std::optional<std::string>& icon, const std::filesystem::path& tempdir);
// The same checks for a package already on disk; "check.bw" is then a link to it
// (a copy where the file system has no links), so nothing large is held in memory.
std::expected<void, std::string> verify(const files::Reader& reader, const ModJson& record, const PackageFile& package,
                                        const std::optional<std::string>& icon, const std::filesystem::path& tempdir);

}  // namespace orvex::catalogformat
