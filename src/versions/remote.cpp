/*
 * Builds a repository's release list and the Versions view's rows from it. With no token, the
 * public feed is read first, and the cached REST list is returned when it already holds every tag
 * in the feed. Otherwise the REST API is asked with the cached ETag, and a fresh answer that
 * parses is saved to releases-cache.json. When the API fails, feed entries are matched against the
 * cached list and the rest are guessed from their tags, with CHANGELOG.md notes fetched for the
 * first guessed one only. rows marks which releases can be installed and which already are.
 */
#include "versions/remote.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"
#include "versions/versions.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;

}  // namespace orvex::versions

namespace orvex::versions::remote {

namespace {

// The saved form of the last good REST answer: its ETag, when the server sent one, and the raw
// body, which is parsed again on each read.
struct Cache {
    std::optional<std::string> etag;
    std::string body;
};

fs::path cache_file(const fs::path& root) { return root / "launcher" / "releases-cache.json"; }

std::optional<Cache> read_cache(const files::Reader& reader, const fs::path& root) {
    // The answer kept is at most LIST_LIMIT; written as a JSON text it at most doubles.
    auto bytes = reader.read(cache_file(root), 2 * files::LIST_LIMIT + (64 << 10));
    // A failed read, a parse failure, a non-object document or a bad field all give no cache,
    // which list treats as nothing saved.
    if (!bytes) return std::nullopt;
    auto doc = json::parse(*bytes);
    if (!doc || doc->type != json::Type::object) return std::nullopt;
    Cache c;
    auto r = json::read_record(*doc, "struct Cache",
                               {{"etag", false, true, json::into(c.etag)}, {"body", true, false, json::into(c.body)}});
    if (!r) return std::nullopt;
    return c;
}

void write_cache(const fs::path& root, const std::optional<std::string>& etag, const std::string& body) {
    nlohmann::ordered_json j;
    // A missing ETag is stored as null, so the record always has both keys.
    j["etag"] = etag ? nlohmann::ordered_json(*etag) : nlohmann::ordered_json(nullptr);
    j["body"] = body;
    std::string text;
    // Should the dump throw, nothing is written and the old cache stays as it was; the caller
    // still returns its list.
    try {
        text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
        return;
    }
    // Each writer has its own temporary file, so a reader never sees two writes mixed.
    if (files::create_dir(cache_file(root).parent_path())) (void)files::write_atomic(cache_file(root), text, 0644);
}

// An empty token counts as none, so the request goes out without an Authorization header and list
// takes the feed-first path.
std::optional<std::string> token_of(const std::optional<std::string>& token) {
    if (token && !token->empty()) return token;
    return std::nullopt;
}

std::string strip_v(std::string_view tag) {
    while (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V')) tag.remove_prefix(1);
    return std::string(tag);
}

// major.minor.patch below 0.2.7, each part an unsigned 32-bit number.
bool below_0_2_7(std::string_view base) {
    std::uint32_t nums[3];
    std::size_t pos = 0;
    // Reads three dot-separated parts; a part may carry one leading '+', and an empty part, any
    // other non-digit, fewer than three parts or a value past 32 bits gives false. Anything after
    // the third part is ignored. "0.2.6" gives true; "0.2.7", "1.0.0" and "0.2" give false.
    for (int i = 0; i < 3; ++i) {
        if (pos > base.size()) return false;
        auto dot = base.find('.', pos);
        std::string_view part = base.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // After the last part, pos is set one past the end, which the check at the top of the loop
        // turns into false when another part is still wanted.
        pos = dot == std::string_view::npos ? base.size() + 1 : dot + 1;
        if (part.starts_with('+')) part.remove_prefix(1);
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), nums[i]);
        if (ec != std::errc{}) return false;
    }
    return nums[0] == 0 && (nums[1] < 2 || (nums[1] == 2 && nums[2] < 7));
}

bool has_tag(const std::vector<releases::Release>& list, std::string_view tag) {
    return std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.tag_name == tag; });
}

}  // namespace

releases::http::Agent list_agent() { return releases::http::Agent::overall(std::chrono::seconds(20)); }

// Text between the first `start` and the first `end` after it; if either is missing, there is no
// result. For example, between("a<b>c</b>", "<b>", "</b>") is "c".
std::optional<std::string> between(std::string_view text, std::string_view start, std::string_view end) {
    auto a = text.find(start);
    if (a == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(a + start.size());
    auto b = rest.find(end);
    if (b == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, b));
}

std::string unescape(std::string_view text) {
    std::string s(text);
    // Rebuilds s with each non-overlapping `from` replaced, scanning left to right.
    auto replace_all = [&](std::string_view from, std::string_view to) {
        std::string out;
        std::size_t pos = 0;
        for (;;) {
            auto hit = s.find(from, pos);
            if (hit == std::string::npos) break;
            out.append(s, pos, hit - pos);
            out.append(to);
            pos = hit + from.size();
        }
        out.append(s, pos);
        s = std::move(out);
    };
    replace_all("&lt;", "<");
    replace_all("&gt;", ">");
    replace_all("&quot;", "\"");
    replace_all("&#39;", "'");
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    replace_all("&amp;", "&");
    return s;
}

// The tag is the text after the last "/releases/tag/" in the first <link> href that holds it. The
// title falls back to the tag, and updated falls back to empty.
std::optional<FeedEntry> parse_feed(std::string_view entry) {
    std::optional<std::string> tag;
    std::size_t pos = entry.find("<link");
    while (pos != std::string_view::npos) {
        // The offset of 5 skips the "<link" just found, so each piece runs from one link element
        // to the next.
        auto next = entry.find("<link", pos + 5);
        auto piece = entry.substr(pos + 5, next == std::string_view::npos ? std::string_view::npos : next - pos - 5);
        pos = next;
        auto href = between(piece, "href=\"", "\"");
        if (!href) continue;
        auto at = href->rfind("/releases/tag/");
        if (at == std::string::npos) continue;
        // 14 is the length of "/releases/tag/".
        tag = unescape(std::string_view(*href).substr(at + 14));
        break;
    }
    // An entry with no such link, or with an empty tag, gives no result.
    if (!tag || tag->empty()) return std::nullopt;
    auto title = between(entry, "<title>", "</title>");
    auto updated = between(entry, "<updated>", "</updated>");
    return FeedEntry{*tag, title ? unescape(*title) : *tag, updated.value_or("")};
}

std::expected<std::vector<FeedEntry>, std::string> feed(const releases::http::Client& client,
                                                        const releases::http::Agent& agent, std::string_view repo) {
    // The feed comes from the web host without a token.
    auto r = client.get(agent,
                        {client.hosts().web + "/" + std::string(repo) + "/releases.atom", {}, std::string(USER_AGENT)});
    ORVEX_CHECK(r);
    if (r->status() >= 400) return std::unexpected("the server answered " + std::to_string(r->status()));
    ORVEX_TRY(body, r->read_all(files::LIST_LIMIT));
    if (!text::is_utf8(*body)) return std::unexpected("stream did not contain valid UTF-8");
    std::vector<FeedEntry> out;
    std::string_view b = *body;
    // Each piece runs from just after one <entry> to the next, so an entry that fails to parse is
    // skipped instead of failing the whole feed.
    auto pos = b.find("<entry>");
    while (pos != std::string_view::npos) {
        auto next = b.find("<entry>", pos + 7);
        auto piece = b.substr(pos + 7, next == std::string_view::npos ? std::string_view::npos : next - pos - 7);
        if (auto e = parse_feed(piece)) out.push_back(std::move(*e));
        pos = next;
    }
    return out;
}

releases::Release guessed(const releases::http::Client& client, std::string_view repo, std::string_view tag,
                          std::string_view title, std::string_view updated) {
    // For "v0.2.6-rc1", core is "0.2.6-rc1", base is "0.2.6" and prefix is "orvex-0.2.6"; for
    // "v0.3.0", prefix is "orvex-standalone-0.3.0".
    const std::string core = strip_v(tag);
    const std::string base = core.substr(0, core.find('-'));
    const std::string prefix = (below_0_2_7(base) ? "orvex-" : "orvex-standalone-") + base;
    releases::Release r;
    r.tag_name = std::string(tag);
    r.name = std::string(title);
    // A hyphen after the version numbers makes the release a pre-release, as in "0.2.6-rc1".
    r.prerelease = core.find('-') != std::string::npos;
    r.published_at = std::string(updated);
    const std::string& web = client.hosts().web;
    // The three program names and SHA256SUMS are assumed from the naming pattern; whether they
    // exist is not checked here, and each URL follows the release download path.
    for (std::string name : {prefix + "-windows.zip", prefix + "-macos.zip", prefix + "-linux-x86_64.AppImage",
                             std::string("SHA256SUMS")}) {
        std::string url = web + "/" + std::string(repo) + "/releases/download/" + std::string(tag) + "/" + name;
        r.assets.push_back({name, url, url, 0});
    }
    return r;
}

std::optional<std::string> changelog_notes(const releases::http::Client& client, const releases::http::Agent& agent,
                                           std::string_view repo, std::string_view tag) {
    // CHANGELOG.md is read at the tag from the raw-file host; a network, status or UTF-8 failure
    // gives no notes.
    auto r = client.get(agent, {client.hosts().raw + "/" + std::string(repo) + "/" + std::string(tag) + "/CHANGELOG.md",
                                {},
                                std::string(USER_AGENT)});
    if (!r || r->status() >= 400) return std::nullopt;
    auto body = r->read_all(files::LIST_LIMIT);
    if (!body || !text::is_utf8(*body)) return std::nullopt;
    std::string version = strip_v(tag);
    // Only the part before any hyphen is matched, so "v0.3.0-rc1" looks for a "## 0.3.0" heading.
    version = version.substr(0, version.find('-'));

    std::vector<std::string_view> kept;
    bool in_section = false;
    std::string_view b = *body;
    std::size_t pos = 0;
    // Using <= lets a last line with no newline be read; pos then moves past the end to stop the
    // loop.
    while (pos <= b.size()) {
        auto nl = b.find('\n', pos);
        std::string_view line = b.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? b.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string t = text::trim(line);
        // A heading is a trimmed line that starts with "## " and has text after it. The first
        // heading that matches the version opens the section, and the next heading closes it.
        bool heading = t.size() > 2 && t.starts_with("## ");
        if (!in_section) {
            if (heading && text::trim(std::string_view(t).substr(3)) == version) in_section = true;
            continue;
        }
        if (heading) break;
        // Lines are kept untrimmed; only the joined block is trimmed, so the indentation inside it
        // survives.
        kept.push_back(line);
    }
    if (!in_section) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) joined += '\n';
        joined += kept[i];
    }
    std::string notes = text::trim(joined);
    // A heading with only blank lines under it gives no notes.
    if (notes.empty()) return std::nullopt;
    return notes;
}

std::expected<std::vector<releases::Release>, std::string> list(const releases::http::Client& client,
                                                                const files::Reader& reader, const fs::path& root,
                                                                std::string_view repo,
                                                                const std::optional<std::string>& token_in,
                                                                const releases::http::Agent& agent) {
    const auto token = token_of(token_in);
    auto cache = read_cache(reader, root);
    std::optional<std::vector<releases::Release>> cached;  // the cache's body, when it reads
    if (cache)
        if (auto parsed = releases::parse_releases(cache->body)) cached = std::move(*parsed);
    // Either the cached list or an empty one; it serves both the early return and the fallback
    // after a REST failure.
    const std::vector<releases::Release> saved = cached.value_or(std::vector<releases::Release>{});

    std::optional<std::expected<std::vector<FeedEntry>, std::string>> first_feed;
    // The feed check can skip the REST request entirely, for example when the feed lists v0.3.0
    // and v0.2.9 and both are saved. An empty feed or an empty cache never skips it.
    if (!token) {
        first_feed = feed(client, agent, repo);
        if (*first_feed && !(*first_feed)->empty() && !saved.empty() &&
            std::all_of((*first_feed)->begin(), (*first_feed)->end(),
                        [&](const FeedEntry& e) { return has_tag(saved, e.tag); }))
            return saved;
    }

    std::string error;
    {
        releases::http::Request req{client.hosts().api + "/repos/" + std::string(repo) + "/releases?per_page=100",
                                    {{"Accept", "application/vnd.github+json"}},
                                    std::string(USER_AGENT)};
        if (token) req.headers.emplace_back("Authorization", "Bearer " + *token);
        // An ETag is only worth sending when the body it stands for can still be used.
        if (cached && cache->etag) req.headers.emplace_back("If-None-Match", *cache->etag);
        auto r = client.get(agent, std::move(req));
        if (!r) {
            error = r.error();
        } else if (r->status() == 304) {
            if (cached) return *cached;
            error = "the saved release list could not be read";
        } else if (r->status() >= 400) {
            error = "the server answered " + std::to_string(r->status());
        } else {
            auto etag = r->header("ETag");
            auto body = r->read_all(files::LIST_LIMIT);
            if (!body) {
                error = body.error();
            } else if (auto parsed = releases::parse_releases(*body); !parsed) {
                error = parsed.error().text();
            } else {
                // Only a body that parses is saved, together with the ETag that came with it.
                write_cache(root, etag, *body);
                return std::move(*parsed);
            }
        }
    }

    // The first feed answer is reused only when it succeeded; a failed one, or none, leads to a
    // fresh feed request.
    auto entries = (first_feed && *first_feed) ? std::move(*first_feed) : feed(client, agent, repo);
    // With no feed entries, the saved list is returned when it has any; otherwise the REST error
    // is.
    if (!entries || entries->empty()) {
        if (!saved.empty()) return saved;
        return std::unexpected(error);
    }
    std::vector<releases::Release> out;
    // Only the first guessed release, in feed order, gets CHANGELOG notes, so at most one extra
    // request is made.
    bool noted = false;
    for (const auto& e : *entries) {
        auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& r) { return r.tag_name == e.tag; });
        if (it != saved.end()) {
            out.push_back(*it);
            continue;
        }
        auto g = guessed(client, repo, e.tag, e.title, e.updated);
        if (!noted) {
            noted = true;
            g.body = changelog_notes(client, agent, repo, e.tag);
        }
        out.push_back(std::move(g));
    }
    return out;
}

nlohmann::ordered_json rows(const std::vector<releases::Release>& list, const std::vector<std::string>& installed,
                            bool pre_releases) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& r : list) {
        if (r.prerelease && !pre_releases) continue;
        // A tag that version_id rejects gives a null id, and its row is neither available nor
        // installed.
        auto id = versions::version_id(r.tag_name);
        const auto* file = releases::pick_asset(r, THIS_SYSTEM);
        const auto* sums = releases::pick_asset(r, CHECKSUMS);
        nlohmann::ordered_json row;
        row["tag"] = r.tag_name;
        row["id"] = id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
        row["name"] = (r.name && !r.name->empty()) ? *r.name : r.tag_name;
        row["prerelease"] = r.prerelease;
        row["published"] = r.published_at ? nlohmann::ordered_json(*r.published_at) : nlohmann::ordered_json(nullptr);
        // The size is null when there is no file for this system or its recorded size is 0.
        row["size"] = (file && file->size != 0) ? nlohmann::ordered_json(file->size) : nlohmann::ordered_json(nullptr);
        row["notes"] = (r.body && !text::trim(*r.body).empty()) ? nlohmann::ordered_json(*r.body)
                                                                : nlohmann::ordered_json(nullptr);
        // A row is available only with a valid id, a file for this system and a SHA256SUMS asset.
        row["available"] = id && file && sums;
        row["installed"] = id && std::find(installed.begin(), installed.end(), *id) != installed.end();
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace orvex::versions::remote
