/*
 * Reads a release list from JSON, picks an asset by a wildcard pattern, finds its expected digest
 * in a checksum list, and downloads it. get wraps the client's get with the Accept and user-agent
 * headers, adds a bearer token only for addresses on the API host, and turns statuses of 400 or
 * more into Http errors. download chooses the address by whether a token is present and passes the
 * body to save_body, which caps the size and refuses a file whose SHA-256 differs from the
 * expected one. Error carries the kind of failure and, for a mismatch, both digests.
 */
#include "releases/releases.hpp"

#include <algorithm>

#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::releases {

namespace {

std::string ascii_lower(std::string_view s) { return text::ascii_lower(s); }

}  // namespace

// For Mismatch, detail holds the expected digest and computed holds the one the download produced.
std::string Error::text() const {
    switch (kind) {
        case Kind::Http:
        case Kind::Io: return detail;
        case Kind::Parse: return "the release list could not be read: " + detail;
        case Kind::Mismatch:
            return "the download does not match its checksum (expected " + detail + ", got " + computed + ")";
    }
    return detail;
}

std::expected<Asset, std::string> asset_from_json(const json::Value& v) {
    Asset a;
    auto r = json::read_record(v, "struct Asset",
                               {
                                   {"name", true, false, json::into(a.name)},
                                   {"url", true, false, json::into(a.url)},
                                   {"browser_download_url", true, false, json::into(a.browser_download_url)},
                                   {"size", true, false, json::into(a.size)},
                               });
    ORVEX_CHECK(r);
    return a;
}

std::expected<Release, std::string> release_from_json(const json::Value& v) {
    Release rel;
    auto r = json::read_record(v, "struct Release",
                               {
                                   {"tag_name", true, false, json::into(rel.tag_name)},
                                   {"name", false, true, json::into(rel.name)},
                                   {"draft", false, false, json::into(rel.draft)},
                                   {"prerelease", false, false, json::into(rel.prerelease)},
                                   {"published_at", false, true, json::into(rel.published_at)},
                                   {"body", false, true, json::into(rel.body)},
                                   {"assets", false, false,
                                    [&](const json::Value& x) {
                                        return json::read_array(
                                            x, [&](const json::Value& e) -> std::expected<void, std::string> {
                                                // Each element of assets goes through
                                                // asset_from_json, and the first one that fails
                                                // stops the read.
                                                ORVEX_TRY(a, asset_from_json(e));
                                                rel.assets.push_back(std::move(*a));
                                                return {};
                                            });
                                    }},
                               });
    ORVEX_CHECK(r);
    return rel;
}

// Draft releases are dropped. Any element that fails to read fails the whole list as a Parse
// error.
std::expected<std::vector<Release>, Error> parse_releases(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return std::unexpected(Error::parse(doc.error()));
    std::vector<Release> out;
    auto r = json::read_array(*doc, [&](const json::Value& e) -> std::expected<void, std::string> {
        ORVEX_TRY(rel, release_from_json(e));
        if (!rel->draft) out.push_back(std::move(*rel));
        return {};
    });
    if (!r) return std::unexpected(Error::parse(r.error()));
    return out;
}

// Matches without regard to case, code point by code point, where only "*" is special and matches
// any run, including none. On a mismatch, the last star takes one more character and matching
// resumes after it. For "*.appimage" against "x.AppImage", the star first takes nothing and fails
// at "x"; it then takes "x", and the rest matches.
bool matches(std::string_view pattern, std::string_view name) {
    std::u32string p = text::to_u32(text::to_lower(pattern));
    std::u32string n = text::to_u32(text::to_lower(name));
    std::size_t pi = 0, ni = 0;
    std::size_t star = std::u32string::npos, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            star_n = ni;
        } else if (pi < p.size() && p[pi] == n[ni]) {
            ++pi;
            ++ni;
        } else if (star != std::u32string::npos) {
            pi = star + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // Trailing stars match the empty end of the name, so "a*" matches "a".
    return pi == p.size();
}

// The first asset in list order whose name matches wins; the result is null when none does.
const Asset* pick_asset(const Release& release, std::string_view pattern) {
    for (const auto& a : release.assets)
        if (matches(pattern, a.name)) return &a;
    return nullptr;
}

// Scans lines of the form "digest name" or "digest *name". The first line that names exactly this
// file with a 64-hex-digit digest wins, and the digest is returned in lower case. Lines without
// whitespace, lines for other names, and digests of another length or with non-hex characters are
// all skipped.
std::optional<std::string> checksum_for(std::string_view sums, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= sums.size()) {
        std::size_t nl = sums.find('\n', pos);
        std::string_view line = sums.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // After the last line, pos jumps past the end so the loop stops. A final line without a
        // newline is still read.
        pos = nl == std::string_view::npos ? sums.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::u32string t = text::to_u32(text::trim(line));
        std::size_t ws = 0;
        while (ws < t.size() && !text::is_white_space(t[ws])) ++ws;
        if (ws == t.size()) continue;
        std::string digest = text::from_u32(std::u32string_view(t).substr(0, ws));
        // substr skips the one separator that was found, and trim drops any further spaces before
        // the name.
        std::string rest = text::trim(text::from_u32(std::u32string_view(t).substr(ws + 1)));
        std::string_view file = rest;
        while (file.starts_with('*')) file.remove_prefix(1);
        if (file != name) continue;
        if (digest.size() != 64) continue;
        bool hexy = true;
        for (char c : digest)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) hexy = false;
        if (!hexy) continue;
        return ascii_lower(digest);
    }
    return std::nullopt;
}

std::string hex(const std::uint8_t* data, std::size_t len) { return digest::hex(data, len); }

std::expected<http::Response, Error> get(const http::Client& client, std::string_view url, std::string_view accept,
                                         const std::optional<std::string>& token, const http::Agent& agent) {
    // Every request states what it accepts and carries the fixed user agent.
    http::Request req{std::string(url), {{"Accept", std::string(accept)}}, std::string(USER_AGENT)};
    // The token is for the REST API alone, never for the web or raw-file hosts.
    if (token && !token->empty() && client.on_api_host(url))
        req.headers.emplace_back("Authorization", "Bearer " + *token);
    auto r = client.get(agent, std::move(req));
    if (!r) return std::unexpected(Error::http(r.error()));
    // A 404 is reported with the hint that a token may be needed. Every other status of 400 or
    // more is reported by its number.
    if (r->status() == 404) return std::unexpected(Error::http("not found (a private repository needs a token)"));
    if (r->status() >= 400) return std::unexpected(Error::http("the server answered " + std::to_string(r->status())));
    return std::move(*r);
}

// A size of 0 means unknown and leaves the cap at limit. Otherwise the smaller value wins: size 12
// with limit 1000 gives 12.
std::uint64_t most_bytes(const Asset& asset, std::uint64_t limit) {
    return asset.size != 0 ? std::min(asset.size, limit) : limit;
}

std::expected<std::string, Error> save_body(http::Response& response, const std::filesystem::path& dest,
                                            const std::optional<std::string>& expected, std::uint64_t most) {
    // A file that does not match its digest never appears at dest.
    auto matches_expected = [&](const http::Saved& s) -> std::expected<void, std::string> {
        // Lengths are compared first, so a digest with an extra character fails. Case is ignored,
        // and a failure carries the computed digest for the message.
        if (expected && !(expected->size() == s.sha256.size() && text::iequals_ascii(*expected, s.sha256)))
            return std::unexpected(s.sha256);
        return {};
    };
    // 0666 is passed to save_file as the new file's mode.
    auto saved = http::save_file(response, dest, most, matches_expected, 0666);
    if (saved) return saved->sha256;
    switch (saved.error().kind) {
        case http::SaveError::Kind::too_large:
            return std::unexpected(
                Error::io("the download is larger than the " + std::to_string(most) + " bytes it should have"));
        case http::SaveError::Kind::refused:
            // refused can only come from matches_expected, which fails only when expected holds a
            // value. The message shows that value in lower case next to the computed digest.
            return std::unexpected(Error::mismatch(ascii_lower(*expected), saved.error().text));
        case http::SaveError::Kind::network:
        case http::SaveError::Kind::disk: break;
    }
    return std::unexpected(Error::io(saved.error().text));
}

std::expected<std::string, Error> download(const http::Client& client, const Asset& asset,
                                           const std::optional<std::string>& token, const std::filesystem::path& dest,
                                           const std::optional<std::string>& expected, const http::Agent& agent,
                                           std::uint64_t limit) {
    const bool with_token = token && !token->empty();
    ORVEX_TRY(r, with_token ? get(client, asset.url, "application/octet-stream", token, agent)
                            : get(client, asset.browser_download_url, "*/*", std::nullopt, agent));
    return save_body(*r, dest, expected, most_bytes(asset, limit));
}

}  // namespace orvex::releases
