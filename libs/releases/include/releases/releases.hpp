// Releases of a repository on the code hosting service: the release records,
// choosing a file by name pattern, checksum lists, and verified downloads.
// Stateless: repository, token, paths and digests all arrive as arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex/json.hpp"
#include "releases/client.hpp"

namespace orvex::releases {

inline constexpr std::string_view USER_AGENT = "talvik-releases";

struct Asset {
    std::string name;
    std::string url;                   // on the REST API, fetched with a token
    std::string browser_download_url;  // public, fetched without a token
    std::uint64_t size = 0;
};

struct Release {
    std::string tag_name;
    std::optional<std::string> name;
    bool draft = false;
    bool prerelease = false;
    std::optional<std::string> published_at;
    std::optional<std::string> body;
    std::vector<Asset> assets;
};

struct Error {
    enum class Kind { Http, Parse, Io, Mismatch };
    Kind kind;
    std::string detail;    // Http/Io: the text; Parse: the reader's text; Mismatch: expected
    std::string computed;  // Mismatch only

    static Error http(std::string t) { return {Kind::Http, std::move(t), {}}; }
    static Error parse(std::string t) { return {Kind::Parse, std::move(t), {}}; }
    static Error io(std::string t) { return {Kind::Io, std::move(t), {}}; }
    static Error mismatch(std::string expected, std::string got) {
        return {Kind::Mismatch, std::move(expected), std::move(got)};
    }
    std::string text() const;
};

std::expected<Asset, std::string> asset_from_json(const json::Value& v);
std::expected<Release, std::string> release_from_json(const json::Value& v);

// The JSON array of the REST API, drafts left out.
std::expected<std::vector<Release>, Error> parse_releases(std::string_view text);
// Whole-name match, both sides lower-cased; "*" is the only wildcard.
bool matches(std::string_view pattern, std::string_view name);
const Asset* pick_asset(const Release& release, std::string_view pattern);
// The file's SHA-256 from a "SHA256SUMS" text, 64 lower-case hex digits.
std::optional<std::string> checksum_for(std::string_view sums, std::string_view name);
std::string hex(const std::uint8_t* data, std::size_t len);

// GET with "Accept" and, when the token is not empty and the address is on the
// REST API host, "Authorization: Bearer". Statuses of 400 and above are errors.
std::expected<http::Response, Error> get(const http::Client& client, std::string_view url, std::string_view accept,
                                         const std::optional<std::string>& token,
                                         const http::Agent& agent = http::Agent::download());

// The most a download of one file may bring when the caller names no smaller limit.
inline constexpr std::uint64_t DOWNLOAD_LIMIT = std::uint64_t(4) << 30;
// The most bytes a download of `asset` takes: its declared `size`, and never more
// than `limit`. A size of 0 declares nothing (guessed releases carry 0).
std::uint64_t most_bytes(const Asset& asset, std::uint64_t limit);

// Saves a response body to dest through http::save_file: renamed over dest only
// when it matches the expected digest (ASCII case ignored). The body fails as soon
// as it runs one byte past `most` bytes; on any failure dest is as it was.
std::expected<std::string, Error> save_body(http::Response& response, const std::filesystem::path& dest,
                                            const std::optional<std::string>& expected,
                                            std::uint64_t most = DOWNLOAD_LIMIT);

// Downloads one asset: its API address with a token, else its public address; at
// most most_bytes(asset, limit) bytes.
std::expected<std::string, Error> download(const http::Client& client, const Asset& asset,
                                           const std::optional<std::string>& token, const std::filesystem::path& dest,
                                           const std::optional<std::string>& expected,
                                           const http::Agent& agent = http::Agent::download(),
                                           std::uint64_t limit = DOWNLOAD_LIMIT);

}  // namespace orvex::releases
