// The release manifest "latest.json": {version, notes, pub_date, platforms:
// {"linux-x86_64": {url, signature}, ...}}. Entries of other platforms are not read.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::selfupdate {

struct Platform {
    std::string url;
    std::string signature;  // base64 of the minisign signature file's text
};

struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::optional<Platform> platform;  // the entry of the platform asked for
};

// Errors are the JSON reader's texts ("missing field `version` at line 1 column 2").
std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace orvex::selfupdate
