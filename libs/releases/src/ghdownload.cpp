/*
 * Fetches release files through the REST API when the public download host answers with a 5xx
 * status, keeping the API's remaining-request count in the atomic REMAINING. download and get try
 * the normal request first and on a 5xx call via_api. via_api fetches the asset's API address
 * directly, or looks the release up by tag, parses the whole JSON body and fetches the asset whose
 * name matches. Hosts are read from hosts::current() on each call.
 */
#include "releases/ghdownload.hpp"

#include <charconv>

#include "orvex/json.hpp"
#include "orvex/text.hpp"
#include "releases/hosts.hpp"

namespace ghdownload {

// The last X-RateLimit-Remaining value noted, shared across threads; it starts at -1, and api_get
// refuses only when it is 0 to 10.
std::atomic<std::int64_t> REMAINING{-1};

namespace {

const char* FEW_LEFT = "GitHub is not answering and its API has few requests left this hour; try again later";
const char* REFUSED = "GitHub is not answering and its API refused (the hour's requests are used up); try again later";

// Looked up on every call rather than stored.
std::string api_base() { return hosts::current().api; }

// The API address of a file is on the REST API, not somewhere that merely starts alike.
bool under_api(std::string_view address) {
    const std::string base = api_base() + "/";
    return address.starts_with(base);
}

struct ApiAsset {
    std::string name;
    std::string url;
};

// The whole body is parsed into a document first; then read_record walks "assets" and read_array
// visits each element, whose name and url must be strings. The first element error stops the read
// and is returned.
std::expected<std::vector<ApiAsset>, std::string> read_api_release(std::string_view body) {
    auto doc = sjson::parse(body);
    if (!doc) return std::unexpected(doc.error());
    std::vector<ApiAsset> assets;
    auto r = sjson::read_record(
        *doc, "struct ApiRelease",
        {{"assets", false, false, [&](const sjson::Value& list) {
              return sjson::read_array(list, [&](const sjson::Value& e) -> std::expected<void, std::string> {
                  ApiAsset a;
                  auto rr = sjson::read_record(
                      e, "struct ApiAsset",
                      {{"name", true, false,
                        [&](const sjson::Value& v) -> std::expected<void, std::string> {
                            auto s = sjson::get_string(v);
                            if (!s) return std::unexpected(s.error());
                            a.name = *s;
                            return {};
                        }},
                       {"url", true, false, [&](const sjson::Value& v) -> std::expected<void, std::string> {
                            auto s = sjson::get_string(v);
                            if (!s) return std::unexpected(s.error());
                            a.url = *s;
                            return {};
                        }}});
                  if (!rr) return std::unexpected(rr.error());
                  // Each asset is added once it reads fully; a later failure discards the whole
                  // list, since the error is returned instead.
                  assets.push_back(std::move(a));
                  return {};
              });
          }}});
    if (!r) return std::unexpected(r.error());
    return assets;
}

}  // namespace

// Stores a count only if the trimmed text is one signed decimal number that fits in 64 bits: "+7"
// stores 7, while "7 req" and "99999999999999999999" store nothing.
void note_limit_value(std::string_view value) {
    std::string t = text::trim(value);
    std::string_view s = t;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return;
    for (char c : s)
        if (c < '0' || c > '9') return;
    // Parse with the sign so that INT64_MIN fits and INT64_MAX + 1 does not.
    std::string digits = (negative ? "-" : "") + std::string(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc{} || p != digits.data() + digits.size()) return;
    REMAINING.store(v, std::memory_order_relaxed);
}

void note_limit(const http::Response& response) {
    if (auto v = response.header("X-RateLimit-Remaining")) note_limit_value(*v);
}

std::expected<http::Response, std::string> api_get(const http::Agent& agent, std::string_view address,
                                                   std::string_view accept) {
    auto left = REMAINING.load(std::memory_order_relaxed);
    // A negative count lets the request go; 0 to 10 refuses before sending. Example: after a
    // header of 7, the next call returns FEW_LEFT without a request.
    if (left >= 0 && left <= 10) return std::unexpected(FEW_LEFT);
    auto r = http::get(agent, {std::string(address), {{"Accept", std::string(accept)}}, std::string(USER_AGENT)});
    if (!r) return std::unexpected(r.error());
    // Noted before the status is judged, so a 403 or 429 answer still updates the count.
    note_limit(*r);
    int status = r->status();
    if (status < 400) return std::move(*r);
    if (status == 403 || status == 429) return std::unexpected(REFUSED);
    return std::unexpected("GitHub's API answered " + std::to_string(status));
}

// Accepts https or http, then the web host, then owner/repo/releases/download/tag/file, with no
// segment empty and nothing after the file.
std::optional<ReleaseUrl> parse_release_url(std::string_view address) {
    std::string web = hosts::current().web;
    std::string_view host = web;
    if (auto p = host.find("://"); p != std::string_view::npos) host.remove_prefix(p + 3);
    std::string_view rest;
    for (std::string_view scheme : {"https://", "http://"}) {
        std::string prefix = std::string(scheme) + std::string(host) + "/";
        if (address.starts_with(prefix)) {
            rest = address.substr(prefix.size());
            break;
        }
    }
    // A null data pointer means neither scheme's prefix matched; an address equal to a prefix
    // still gives a non-null empty remainder.
    if (rest.data() == nullptr) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        auto slash = rest.find('/', pos);
        parts.push_back(rest.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    if (parts.size() != 6 || parts[2] != "releases" || parts[3] != "download") return std::nullopt;
    if (parts[0].empty() || parts[1].empty() || parts[4].empty() || parts[5].empty()) return std::nullopt;
    return ReleaseUrl{std::string(parts[0]) + "/" + std::string(parts[1]), std::string(parts[4]),
                      std::string(parts[5])};
}

std::expected<http::Response, std::string> via_api(const http::Agent& agent, std::string_view public_address,
                                                   const std::optional<std::string>& api_address) {
    if (api_address && under_api(*api_address)) return api_get(agent, *api_address, "application/octet-stream");
    auto where = parse_release_url(public_address);
    if (!where) return std::unexpected("not a release file");
    auto rel = api_get(agent, api_base() + "/repos/" + where->repo + "/releases/tags/" + where->tag,
                       "application/vnd.github+json");
    if (!rel) return std::unexpected(rel.error());
    // The release answer is read into memory whole before parsing.
    auto body = rel->read_all();
    if (!body) return std::unexpected(body.error());
    auto assets = read_api_release(*body);
    if (!assets) return std::unexpected(assets.error());
    // The first asset named exactly as the file is fetched, a second API request after the tag
    // lookup.
    for (const auto& a : *assets)
        if (a.name == where->file) return api_get(agent, a.url, "application/octet-stream");
    return std::unexpected("the release " + where->tag + " has no " + where->file);
}

std::expected<std::string, std::string> download(const releases::Asset& asset, const std::optional<std::string>& token,
                                                 const std::filesystem::path& dest,
                                                 const std::optional<std::string>& expected,
                                                 const http::Agent& agent) {
    // Falls back only when no token was given and the error text starts with "the server answered
    // 5"; otherwise the first error is returned as is.
    auto first = releases::download(asset, token, dest, expected, agent);
    if (first) return *first;
    const std::string text = first.error().text();
    if (token && !token->empty()) return std::unexpected(text);
    if (!text.starts_with("the server answered 5")) return std::unexpected(text);

    http::Agent api_agent = agent;
    // The API requests use a copy of the agent with total set to zero.
    api_agent.total = std::chrono::milliseconds{0};
    auto r = via_api(api_agent, asset.browser_download_url, asset.url);
    if (!r) return std::unexpected(text + "; " + r.error());
    auto saved = releases::save_body(*r, dest, expected);
    if (saved) return *saved;
    // A checksum mismatch gets a message built from the expected sum and the one computed.
    if (saved.error().kind == releases::Error::Kind::Mismatch)
        return std::unexpected("the download does not match its checksum (expected " + *expected + ", got " +
                               saved.error().computed + ")");
    return std::unexpected(saved.error().text());
}

std::expected<http::Response, std::string> get(const http::Agent& agent, std::string_view address) {
    auto r = http::get(agent, {std::string(address), {}, std::string(USER_AGENT)});
    if (!r) return std::unexpected(std::string(address) + ": " + r.error());
    int status = r->status();
    if (status < 400) return std::move(*r);
    std::string answered = "the server answered " + std::to_string(status);
    // Only a 5xx answer for an address parse_release_url accepts is retried; the API error is
    // appended after the server's status.
    if (status >= 500 && parse_release_url(address)) {
        auto api = via_api(agent, address, std::nullopt);
        if (api) return std::move(*api);
        return std::unexpected(std::string(address) + ": " + answered + "; " + api.error());
    }
    return std::unexpected(std::string(address) + ": " + answered);
}

}  // namespace ghdownload
