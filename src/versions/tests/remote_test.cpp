/*
 * Checks how the release list is fetched, cached and rebuilt. Without a token, remote::list reads
 * the atom feed first and answers from releases-cache.json when the feed shows no tag the cache
 * lacks; otherwise it asks the API with the saved ETag, stores a 200 answer with its ETag, and
 * falls back to the feed when the API fails. The fixture gives a client pointed at a local hub
 * with api, web and raw hosts, plus a temporary root. The feed parser, guessed releases, changelog
 * notes and the rows table are also tested on their own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core_testsupport.hpp"
#include "orvex/files.hpp"
#include "testhttp/server.hpp"
#include "versions/remote.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;
using remote::FeedEntry;

namespace {

const std::string LIST_PATH = "/repos/o/r/releases";
const std::string FEED_PATH = "/o/r/releases.atom";

// One release object: the program asset name embeds the tag, the body is "notes <tag>", and the
// checksum asset is optional so availability can be tested.
std::string release_json(const std::string& tag, bool pre = false, bool sums = true, std::uint64_t size = 100) {
    std::string s = R"({"tag_name":")" + tag + R"(","name":"Release )" + tag + R"(","prerelease":)" +
                    (pre ? "true" : "false") + R"(,"published_at":"2024-01-01T00:00:00Z","body":"notes )" + tag +
                    R"(","assets":[{"name":"orvex-standalone-)" + tag + R"(-linux-x86_64.AppImage","url":"u",)" +
                    R"("browser_download_url":"b","size":)" + std::to_string(size) + "}";
    if (sums) s += R"(,{"name":"SHA256SUMS","url":"u2","browser_download_url":"b2","size":10})";
    return s + "]}";
}

std::string list_json(const std::vector<std::string>& tags) {
    std::string s = "[";
    for (std::size_t i = 0; i < tags.size(); ++i) s += (i ? "," : "") + release_json(tags[i]);
    return s + "]";
}

// Each entry links to releases/tag/<tag> and is titled "Title <tag>", which is where parse_feed
// takes its tag and title.
std::string feed_xml(const std::vector<std::string>& tags) {
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?><feed><title>Release notes</title>)";
    for (const auto& t : tags)
        s += "<entry><id>x</id><updated>2024-02-0" + std::string("1") +
             "T00:00:00Z</updated>"
             R"(<link rel="alternate" type="text/html" href="https://example.org/o/r/releases/tag/)" +
             t + R"("/><title>Title )" + t + "</title></entry>";
    return s + "</feed>";
}

class RemoteList : public ::testing::Test {
protected:
    void SetUp() override { client = hub.client(); }

    // The cache is an object whose body holds the release list as JSON text, with the ETag beside
    // it.
    void save_cache(const std::string& json_text) {
        fs::create_directories(root.path() / "launcher");
        std::ofstream(root.path() / "launcher" / "releases-cache.json") << json_text;
    }
    // Dereferences the read result, so the cache file must exist when this is called.
    std::string cache_text() const { return *files::Reader{}.read(root.path() / "launcher" / "releases-cache.json"); }
    // The ETag is quoted, as a server sends it; the same text must come back in If-None-Match.
    void api_list(const std::string& body, const std::string& etag = "\"e1\"") {
        testhttp::Answer a;
        a.body = body;
        a.headers = {{"ETag", etag}};
        hub.api.answer(LIST_PATH, a);
    }
    std::vector<std::string> tags(const std::vector<releases::Release>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.tag_name);
        return out;
    }
    auto run(std::optional<std::string> token = std::nullopt) {
        return remote::list(client, files::Reader{}, root.path(), "o/r", token);
    }

    testhttp::Hub hub;
    releases::http::Client client;
    testcore::TempRoot root;
};

}  // namespace

TEST_F(RemoteList, FeedAgreeingWithCacheSkipsTheApi) {
    nlohmann::ordered_json c;
    c["etag"] = "\"e0\"";
    c["body"] = list_json({"v0.3.0", "v0.2.9", "v0.2.8"});
    save_cache(c.dump());
    hub.web.text(FEED_PATH, feed_xml({"v0.3.0", "v0.2.9"}));
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tags(*r), (std::vector<std::string>{"v0.3.0", "v0.2.9", "v0.2.8"}));
    // The cache was enough, so no API request was made at all.
    EXPECT_EQ(hub.api.count(), 0u);
    // The feed request carries the launcher's User-Agent.
    EXPECT_EQ(hub.web.log()[0].header("User-Agent"), "orvex-launcher");
}

TEST_F(RemoteList, ApiAnswerIsCachedWithItsETag) {
    hub.web.text(FEED_PATH, feed_xml({"v0.3.0"}));  // a tag the (empty) cache lacks
    const std::string body = list_json({"v0.3.0", "v0.2.9"});
    api_list(body);
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tags(*r), (std::vector<std::string>{"v0.3.0", "v0.2.9"}));
    auto log = hub.api.log();
    ASSERT_EQ(log.size(), 1u);
    // The list is asked for with per_page=100.
    EXPECT_EQ(log[0].path, "/repos/o/r/releases?per_page=100");
    EXPECT_EQ(log[0].header("Accept"), "application/vnd.github+json");
    EXPECT_FALSE(log[0].header("If-None-Match"));  // no cache yet
    nlohmann::ordered_json want;
    want["etag"] = "\"e1\"";
    want["body"] = body;
    // The body is stored as the exact text received, with etag before body, as ordered_json keeps
    // insertion order.
    EXPECT_EQ(cache_text(), want.dump());

    // Next time the ETag goes along and 304 gives the saved list.
    hub.clear_log();
    // A feed tag the cache lacks forces the API again; this time the saved ETag goes along.
    hub.web.text(FEED_PATH, feed_xml({"v0.4.0"}));
    testhttp::Answer not_modified;
    not_modified.status = 304;
    hub.api.answer(LIST_PATH, not_modified);
    auto again = run();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(tags(*again), (std::vector<std::string>{"v0.3.0", "v0.2.9"}));
    EXPECT_EQ(hub.api.log()[0].header("If-None-Match"), "\"e1\"");
    EXPECT_EQ(cache_text(), want.dump());  // a 304 leaves the cache as it was
}

// The cache body is not a release list, so its ETag is withheld; when the server answers 304
// anyway there is no usable list, hence the error.
TEST_F(RemoteList, ETagOfAnUnusableCacheIsNotSent) {
    save_cache(R"({"etag":"\"old\"","body":"[{\"broken\":1}]"})");
    hub.web.text(FEED_PATH, feed_xml({}));
    testhttp::Answer not_modified;
    not_modified.status = 304;
    hub.api.answer(LIST_PATH, not_modified);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the saved release list could not be read");
    EXPECT_FALSE(hub.api.log()[0].header("If-None-Match"));
    // A null ETag and a damaged file send none either.
    for (std::string text : {R"({"etag":null,"body":"[]"})", R"({"etag":"x"})", "{", R"(["x","[]"])"}) {
        hub.clear_log();
        save_cache(text);
        (void)run();
        ASSERT_EQ(hub.api.count(), 1u) << text;
        EXPECT_FALSE(hub.api.log()[0].header("If-None-Match")) << text;
    }
}

TEST_F(RemoteList, ApiFailureFallsBackToTheFeed) {
    nlohmann::ordered_json c;
    c["etag"] = nullptr;
    c["body"] = list_json({"v0.2.9"});
    save_cache(c.dump());
    // The feed's own order is kept in the result, not version order.
    hub.web.text(FEED_PATH, feed_xml({"v0.3.1-rc1", "v0.2.9", "v0.3.0", "0.2.5"}));
    hub.api.text(LIST_PATH, "rate limited", 403);
    // CHANGELOG.md is read from the raw host at the first guessed tag; its heading ends with CRLF.
    hub.raw.text("/o/r/v0.3.1-rc1/CHANGELOG.md", "# Changes\n## 0.3.1\r\n- first\n### detail\n\n## 0.3.0\n- old\n");
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    // The cached v0.2.9 keeps its place from the feed, with its full data.
    ASSERT_EQ(tags(*r), (std::vector<std::string>{"v0.3.1-rc1", "v0.2.9", "v0.3.0", "0.2.5"}));
    // The saved release keeps its full data; the others are guessed.
    EXPECT_EQ((*r)[1].body, "notes v0.2.9");
    EXPECT_EQ((*r)[1].assets[0].size, 100u);
    // The notes run from the 0.3.1 heading to the next level-two heading, keeping level-three
    // lines and dropping trailing blank lines; rc1 maps to the 0.3.1 heading.
    EXPECT_EQ((*r)[0].body, "- first\n### detail");
    EXPECT_TRUE((*r)[0].prerelease);
    EXPECT_EQ((*r)[0].name, "Title v0.3.1-rc1");
    EXPECT_FALSE((*r)[2].body);  // only the first guessed release gets notes
    EXPECT_EQ(hub.raw.count(), 1u);
    // Index 2 is the program; 0.2.5 gets the older name without "standalone".
    EXPECT_EQ((*r)[3].assets[2].name, "orvex-0.2.5-linux-x86_64.AppImage");
}

TEST_F(RemoteList, FailedFeedIsAskedAgainAndErrorsComeThrough) {
    hub.web.text(FEED_PATH, "no", 500);
    hub.api.text(LIST_PATH, "down", 502);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the server answered 502");
    // The feed is asked once before the API and again as the fallback after the API fails.
    EXPECT_EQ(hub.web.count(FEED_PATH), 2u);

    // With a saved list the answer is that list.
    nlohmann::ordered_json c;
    c["etag"] = "\"e\"";
    c["body"] = list_json({"v0.2.9"});
    save_cache(c.dump());
    // With a saved list, it is returned even though both the feed and the API fail.
    auto saved = run();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(tags(*saved), std::vector<std::string>{"v0.2.9"});

    // An answer that is not a release list.
    fs::remove(root.path() / "launcher" / "releases-cache.json");
    // A list entry without tag_name fails to parse, and nothing is cached.
    hub.api.text(LIST_PATH, R"([{"name":"no tag"}])");
    auto bad = run();
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("the release list could not be read: missing field `tag_name`")) << bad.error();
    EXPECT_FALSE(fs::exists(root.path() / "launcher" / "releases-cache.json"));
}

TEST_F(RemoteList, TokenGoesToTheApiOnlyAndFeedIsAskedOnlyAfterFailure) {
    api_list(list_json({"v0.2.9"}));
    hub.web.text(FEED_PATH, feed_xml({"v0.3.0"}));
    auto r = run("secret");
    ASSERT_TRUE(r) << r.error();
    // With a token the API is asked first, and the feed not at all when it succeeds.
    EXPECT_EQ(hub.web.count(), 0u);
    EXPECT_EQ(hub.api.log()[0].header("Authorization"), "Bearer secret");

    hub.clear_log();
    // A 401 sends the listing to the feed, and the raw host supplies notes for the only guessed
    // tag.
    hub.api.text(LIST_PATH, "no", 401);
    hub.raw.text("/o/r/v0.3.0/CHANGELOG.md", "## 0.3.0 \nnew\n");
    auto fb = run("secret");
    ASSERT_TRUE(fb) << fb.error();
    EXPECT_EQ(tags(*fb), std::vector<std::string>{"v0.3.0"});
    EXPECT_EQ(hub.web.count(FEED_PATH), 1u);
    for (const auto& l : hub.web.log()) EXPECT_FALSE(l.header("Authorization"));
    for (const auto& l : hub.raw.log()) EXPECT_FALSE(l.header("Authorization"));
    // Guessed files live on the web host, so a download with the token sends it nowhere.
    EXPECT_TRUE((*fb)[0].assets[2].url.starts_with(hub.web.origin() + "/o/r/releases/download/v0.3.0/"));
}

// parse_feed takes the first link whose href contains /releases/tag/ and decodes entities once:
// the tag keeps %26 but &amp; becomes &, the title's &amp;amp; becomes &amp;, and updated is left
// undecoded.
TEST(ReleaseFeed, ParseEntries) {
    auto e = remote::parse_feed(
        R"(<link rel="x" href="https://h/o/r/commits"/><link href="https://h/o/r/releases/tag/v1%26&amp;x"/>)"
        R"(<title>Fish &amp;amp; Chips &lt;3</title><updated>2024&amp;</updated>)");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tag, "v1%26&x");
    EXPECT_EQ(e->title, "Fish &amp; Chips <3");
    EXPECT_EQ(e->updated, "2024&amp;");
    // With no title the tag serves as the title, and updated is empty.
    EXPECT_EQ(remote::parse_feed(R"(<link href="https://h/o/r/releases/tag/v2"/>)"), (FeedEntry{"v2", "v2", ""}));
    EXPECT_FALSE(remote::parse_feed(R"(<link href="https://h/o/r/commits/x"/><title>t</title>)"));
    EXPECT_FALSE(remote::parse_feed(R"(<link href="https://h/o/r/releases/tag/"/>)"));
    EXPECT_FALSE(remote::parse_feed("<title>no link</title>"));
    // between takes the text from the first opening marker up to the first closing marker after
    // it; a close before any open gives nothing.
    EXPECT_EQ(remote::between("a[b]c]", "[", "]"), "b");
    EXPECT_FALSE(remote::between("a]b[", "[", "]"));
    // One pass only, so &amp;lt; becomes &lt; and not <.
    EXPECT_EQ(remote::unescape("&lt;&gt;&quot;&#39;&amp;lt;"), "<>\"'&lt;");
}

TEST(ReleaseFeed, GuessedReleases) {
    // Three hosts; the download urls below are built from the second one.
    const releases::http::Client client({"http://127.0.0.1:1", "http://127.0.0.2:1", "http://127.0.0.3:1"});
    struct Case {
        const char* tag;
        const char* program;
        bool pre;
    };
    // A leading V is dropped from the file name but kept in the url path, and a -suffix marks a
    // pre-release. Versions from 0.2.7 up use the standalone name, lower ones the older form;
    // "nightly", the two-part "0.2" and the oversized "0.1.99999999999" take the standalone name,
    // while "0.+1.2.extra" takes the older one.
    const Case cases[] = {
        {"V0.2.6", "orvex-0.2.6-linux-x86_64.AppImage", false},
        {"0.1.9", "orvex-0.1.9-linux-x86_64.AppImage", false},
        {"V0.2.5-beta.1", "orvex-0.2.5-linux-x86_64.AppImage", true},
        {"V0.2.7", "orvex-standalone-0.2.7-linux-x86_64.AppImage", false},
        {"V0.3.0", "orvex-standalone-0.3.0-linux-x86_64.AppImage", false},
        {"V1.0.0", "orvex-standalone-1.0.0-linux-x86_64.AppImage", false},
        {"0.2", "orvex-standalone-0.2-linux-x86_64.AppImage", false},
        {"nightly", "orvex-standalone-nightly-linux-x86_64.AppImage", false},
        {"V0.2.9-rc1", "orvex-standalone-0.2.9-linux-x86_64.AppImage", true},
        {"0.+1.2.extra", "orvex-0.+1.2.extra-linux-x86_64.AppImage", false},
        {"0.1.99999999999", "orvex-standalone-0.1.99999999999-linux-x86_64.AppImage", false},
    };
    for (const auto& c : cases) {
        auto r = remote::guessed(client, "o/r", c.tag, "T", "when");
        // Each guessed release has four assets; the program is at index 2 and SHA256SUMS at index
        // 3.
        ASSERT_EQ(r.assets.size(), 4u);
        EXPECT_EQ(r.assets[2].name, c.program) << c.tag;
        EXPECT_EQ(r.prerelease, c.pre) << c.tag;
        EXPECT_EQ(r.assets[3].name, "SHA256SUMS");
        EXPECT_EQ(r.assets[2].url, r.assets[2].browser_download_url);
        EXPECT_EQ(r.assets[2].url, std::string("http://127.0.0.2:1/o/r/releases/download/") + c.tag + "/" + c.program);
        // A guessed size is 0, since no size is known.
        EXPECT_EQ(r.assets[2].size, 0u);
        EXPECT_EQ(r.published_at, "when");
        EXPECT_EQ(r.name, "T");
        EXPECT_FALSE(r.body);
    }
}

TEST(ReleaseFeed, ChangelogNotes) {
    testhttp::Hub hub;
    const releases::http::Client client = hub.client();
    // Headings carry trailing spaces and CR, sections carry blank or whitespace-only lines, and
    // 0.2.6 ends the file with an empty section.
    const std::string log =
        "# Changelog\n\n## 0.3.0\n- three\n\n## 0.2.9   \r\n\n- fixed\n### Details\n  indented\n\n## 0.2.8\n- old\n"
        "## 0.2.7\n\n   \n## 0.2.6\n";
    for (std::string tag : {"V0.2.9", "V0.3.0-rc1", "0.2.8", "V0.2.7", "v0.1.0", "missing"})
        hub.raw.text("/o/r/" + tag + "/CHANGELOG.md", log);
    const releases::http::Agent agent = remote::list_agent();
    // A leading V and a pre-release suffix are dropped to find the heading, so V0.3.0-rc1 reads
    // the 0.3.0 section; leading and trailing blank lines are trimmed.
    EXPECT_EQ(remote::changelog_notes(client, agent, "o/r", "V0.2.9"), "- fixed\n### Details\n  indented");
    EXPECT_EQ(remote::changelog_notes(client, agent, "o/r", "V0.3.0-rc1"), "- three");
    EXPECT_EQ(remote::changelog_notes(client, agent, "o/r", "0.2.8"), "- old");
    EXPECT_FALSE(remote::changelog_notes(client, agent, "o/r", "V0.2.7"));  // empty section
    EXPECT_FALSE(remote::changelog_notes(client, agent, "o/r", "v0.1.0"));  // no heading
    // Nothing is served for v9, so the 404 gives no notes rather than an error.
    EXPECT_FALSE(remote::changelog_notes(client, agent, "o/r", "v9"));      // 404
}

TEST(RemoteRows, Table) {
    auto list = releases::parse_releases("[" + release_json("v0.3.0-rc1", true) + "," + release_json("v0.2.9") + "," +
                                         release_json("v0.2.8", false, false) + "," +
                                         release_json("bad tag", false, true, 0) + "]");
    ASSERT_TRUE(list);
    (*list)[1].body = " \n\t";
    (*list)[2].name = "";
    // Pre-releases are excluded, so rows start at v0.2.9; installed comes from the given id set.
    auto rows = remote::rows(*list, {"0.2.9"}, false);
    ASSERT_EQ(rows.size(), 3u);
    // A whitespace-only body gives null notes, and available is true because both the program and
    // SHA256SUMS are present.
    EXPECT_EQ(rows[0].dump(),
              R"({"tag":"v0.2.9","id":"0.2.9","name":"Release v0.2.9","prerelease":false,)"
              R"("published":"2024-01-01T00:00:00Z","size":100,"notes":null,"available":true,"installed":true})");
    // An empty name falls back to the tag; without SHA256SUMS the release is not available.
    EXPECT_EQ(rows[1]["name"], "v0.2.8");
    EXPECT_EQ(rows[1]["available"], false);
    EXPECT_EQ(rows[1]["installed"], false);
    // "bad tag" is not a version name, so id is null, and its size of 0 shows as null.
    EXPECT_EQ(rows[2]["id"], nullptr);
    EXPECT_EQ(rows[2]["size"], nullptr);
    EXPECT_EQ(rows[2]["available"], false);
    auto with_pre = remote::rows(*list, {}, true);
    ASSERT_EQ(with_pre.size(), 4u);
    EXPECT_EQ(with_pre[0]["id"], "0.3.0-rc1");
    EXPECT_EQ(with_pre[0]["notes"], "notes v0.3.0-rc1");

    // A guessed release has a program and SHA256SUMS, so it is available even with a null size and
    // an empty published date.
    auto guessed = remote::guessed(releases::http::Client(releases::hosts::defaults()), "o/r", "v0.3.0", "t", "");
    auto g = remote::rows({guessed}, {}, false);
    EXPECT_EQ(g[0]["size"], nullptr);
    EXPECT_EQ(g[0]["available"], true);
    EXPECT_EQ(g[0]["published"], "");
}

}  // namespace orvex::versions
