/*
 * Tests the fallback way of downloading release files: when a file's public web address fails,
 * fallback::download and fallback::get may retry through the API host. Which way is taken depends
 * on the web status, on whether a token is given, and on the request count the client last noted.
 * Each test drives a testhttp::Hub whose web, api and raw servers answer scripted paths and log
 * every request. The GhDownload fixture binds a client to that hub and gives each test an empty
 * temporary destination. The checks cover the full texts of joined errors, the headers sent to the
 * API, digest checking and cleanup, how rate-limit header values are noted, and which addresses
 * parse as release-file URLs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orvex/digest.hpp"
#include "releases/fallback.hpp"
#include "temp_dir.hpp"
#include "testhttp/server.hpp"

namespace orvex::releases {

namespace fs = std::filesystem;

namespace {

// Expected tails of joined errors: each follows the web failure after "; ". The tests compare
// whole error texts, so these must match the library's wording exactly.
const char* FEW = "GitHub is not answering and its API has few requests left this hour; try again later";
const char* REFUSED = "GitHub is not answering and its API refused (the hour's requests are used up); try again later";
// Public download path of the test asset on the web server. Owner/repo o/r, tag v0.2.9 and the
// file name are read from it, and TAG_API is the tag lookup that matches it.
const std::string PUB = "/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage";
// API address of the asset, which the fixture puts in the Asset's second field; the fallback
// fetches it with an octet-stream Accept.
const std::string ASSET_API = "/repos/o/r/releases/assets/7";
const std::string TAG_API = "/repos/o/r/releases/tags/v0.2.9";

// Reads a whole file as bytes; a file that cannot be opened gives an empty string, since the
// failed stream yields no characters.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture shared by the tests below; gtest builds a fresh one for each test, so hub logs, noted
// counts and the temporary directory never carry over between tests.
class GhDownload : public ::testing::Test {
protected:
    // The client comes from the hub, so its api, web and raw origins are the hub's local servers;
    // dest sits in a directory that starts empty.
    void SetUp() override {
        client = hub.client();
        dest = root.path() / "orvex-standalone-0.2.9-linux-x86_64.AppImage";
    }
    // The Asset has the API address second, the public address third and size 0. The
    // guessed-release test overwrites url with the public address.
    releases::Asset asset(std::string api_path = ASSET_API) const {
        return {"orvex-standalone-0.2.9-linux-x86_64.AppImage", hub.api.url(api_path), hub.web.url(PUB), 0};
    }
    // Scripts an API answer that carries X-RateLimit-Remaining, so tests can check what the client
    // records. The default of 4999 keeps the count high enough for the fallback to go ahead.
    void api_file(const std::string& path, std::string body, std::string remaining = "4999") {
        testhttp::Answer a;
        a.body = std::move(body);
        a.headers = {{"X-RateLimit-Remaining", remaining}};
        hub.api.answer(path, a);
    }

    testhttp::Hub hub;
    http::Client client;
    testtempdir::TempDir root;
    fs::path dest;
};

}  // namespace

// A 503 from the web with no token leads to exactly one API request. The header value "  42 ",
// padded with spaces, is still noted as 42, and no Authorization header is sent.
TEST_F(GhDownload, ServerErrorWithoutTokenFallsBackToApi) {
    hub.web.text(PUB, "down", 503);
    api_file(ASSET_API, "via api", "  42 ");
    auto d = fallback::download(client, asset(), std::nullopt, dest, digest::sha256_hex("via api"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(slurp(dest), "via api");
    EXPECT_EQ(client.api_requests_left(), 42);
    auto log = hub.api.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(log[0].header("User-Agent"), "orvex-launcher");
    EXPECT_FALSE(log[0].header("Authorization"));
}

// The digest is checked on the API path too. The error quotes the expected digest exactly as the
// caller wrote it (upper-case here) and the computed one as sha256_hex gives it.
TEST_F(GhDownload, FallbackChecksTheDigestAndKeepsTheCallersSpelling) {
    hub.web.text(PUB, "down", 500);
    api_file(ASSET_API, "via api");
    // 64 characters, the length of a SHA-256 hex digest, but not the digest of "via api".
    std::string wrong = "ABCD" + std::string(60, '0');
    auto d = fallback::download(client, asset(), std::nullopt, dest, wrong);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "the download does not match its checksum (expected " + wrong + ", got " +
                             digest::sha256_hex("via api") + ")");
    // Nothing at all is left: neither the file nor a temporary beside it.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

// Each row gives the web status, the token, the count noted before the call, the expected error,
// and how many API requests the hub must see. Without a token, a low count (10 or 0) declines the
// fallback; 404 and 403 never reach the API.
TEST_F(GhDownload, NoSecondWayIn) {
    struct Case {
        int web_status;
        std::optional<std::string> token;
        std::int64_t remaining;
        std::string want;
        std::size_t api_requests;
    };
    const Case cases[] = {
        {502, std::nullopt, 10, std::string("the server answered 502; ") + FEW, 0},
        {502, std::nullopt, 0, std::string("the server answered 502; ") + FEW, 0},
        {404, std::nullopt, -1, "not found (a private repository needs a token)", 0},
        {403, std::nullopt, -1, "the server answered 403", 0},
        // With a token the API address is asked (with the token) and its failure is final.
        {200, std::string("tok"), -1, "the server answered 500", 1},
    };
    for (const auto& c : cases) {
        hub.clear_log();
        // The count is set before each call; the check at the end shows that none of these calls
        // changes it.
        client.note_api_requests_left(c.remaining);
        hub.web.text(PUB, "x", c.web_status);
        // The API always fails here, so any request that reaches it ends in 500, which only the
        // token row expects.
        hub.api.text(ASSET_API, "x", 500);
        auto d = fallback::download(client, asset(), c.token, dest, std::nullopt);
        ASSERT_FALSE(d) << c.want;
        EXPECT_EQ(d.error(), c.want);
        EXPECT_EQ(hub.api.count(), c.api_requests) << c.want;
        EXPECT_EQ(client.api_requests_left(), c.remaining);
    }
}

// After a 503 from the web, the API's failure is turned into text and appended: 403 and 429 both
// read as refused, and other statuses are quoted by number.
TEST_F(GhDownload, ApiAnswersBecomeTexts) {
    struct Case {
        int status;
        std::string want;
    };
    const Case cases[] = {
        {403, REFUSED}, {429, REFUSED}, {500, "GitHub's API answered 500"}, {404, "GitHub's API answered 404"}};
    hub.web.text(PUB, "down", 503);
    for (const auto& c : cases) {
        // -1 before each call lets the fallback go ahead; the answer's header of 0 is then
        // recorded, whatever the status.
        client.note_api_requests_left(-1);
        testhttp::Answer a;
        a.status = c.status;
        a.headers = {{"X-RateLimit-Remaining", "0"}};
        hub.api.answer(ASSET_API, a);
        auto d = fallback::download(client, asset(), std::nullopt, dest, std::nullopt);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error(), "the server answered 503; " + c.want);
        // Error answers tell the count too, and then the API is left alone.
        EXPECT_EQ(client.api_requests_left(), 0);
    }
}

// With a guessed release, the fallback first asks the tag endpoint for the release JSON, finds the
// asset by name and fetches its url. The API then redirects to the raw host, which serves the
// bytes.
TEST_F(GhDownload, GuessedReleaseGoesThroughTheTagLookup) {
    // A release guessed from the feed has its public address as "url".
    hub.web.text(PUB, "down", 503);
    // A non-matching asset comes first and extra fields are present, so the lookup must match by
    // name, not by position.
    hub.api.text(TAG_API, R"({"assets":[{"name":"other","url":"x"},)"
                          R"({"name":"orvex-standalone-0.2.9-linux-x86_64.AppImage","url":")" +
                              hub.api.url("/repos/o/r/releases/assets/99") + R"(","size":3}],"id":1})");
    // The API sends the file on to storage on another host.
    hub.api.redirect("/repos/o/r/releases/assets/99", hub.raw.url("/blob/99"));
    hub.raw.text("/blob/99", "stored");
    releases::Asset guessed = asset();
    // Setting url to the public address is what makes this asset a guessed one.
    guessed.url = guessed.browser_download_url;
    auto d = fallback::download(client, guessed, std::nullopt, dest, std::nullopt);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(slurp(dest), "stored");
    auto log = hub.api.log();
    // Two API requests: the tag lookup with the JSON Accept type, then the asset with
    // octet-stream. The raw host's request appears only in its own log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, TAG_API);
    EXPECT_EQ(log[0].header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(log[1].header("Accept"), "application/octet-stream");

    // A release without that file, and an answer that is not JSON.
    hub.api.text(TAG_API, R"({"assets":[]})");
    // An empty asset list gives a text naming both the tag and the missing file.
    auto none = fallback::download(client, guessed, std::nullopt, dest, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "the server answered 503; the release v0.2.9 has no orvex-standalone-0.2.9-linux-x86_64.AppImage");
    hub.api.text(TAG_API, "<html>");
    // A body that is not JSON fails the parser, whose message carries a line position.
    auto junk = fallback::download(client, guessed, std::nullopt, dest, std::nullopt);
    ASSERT_FALSE(junk);
    EXPECT_TRUE(junk.error().starts_with("the server answered 503; ")) << junk.error();
    EXPECT_NE(junk.error().find(" at line "), std::string::npos) << junk.error();
}

// A value is noted only if it is one decimal integer within int64, with optional surrounding
// spaces and at most one sign; anything else leaves the earlier 7. For example,
// "9223372036854775808" is one past INT64_MAX and is ignored, while "-9223372036854775808" is
// exactly INT64_MIN and is kept.
TEST_F(GhDownload, NoteLimitValues) {
    struct Case {
        const char* value;
        std::int64_t want;  // starting from 7
    };
    const Case cases[] = {{" 42 ", 42},
                          {"-3", -3},
                          {"+5", 5},
                          {"abc", 7},
                          {"", 7},
                          {"+", 7},
                          {"-", 7},
                          {"+-1", 7},
                          {"1 2", 7},
                          {"9223372036854775808", 7},
                          {"-9223372036854775808", INT64_MIN}};
    for (const auto& c : cases) {
        client.note_api_requests_left(7);
        fallback::note_limit_value(client, c.value);
        EXPECT_EQ(client.api_requests_left(), c.want) << '"' << c.value << '"';
    }
    // A negative count lets requests go.
    client.note_api_requests_left(-3);
    hub.api.text("/x", "ok");
    EXPECT_TRUE(fallback::api_get(client, http::Agent::download(), hub.api.url("/x"), "*/*"));
    client.note_api_requests_left(11);
    EXPECT_TRUE(fallback::api_get(client, http::Agent::download(), hub.api.url("/x"), "*/*"));
}

// Only /owner/repo/releases/download/tag/file on the web host parses; the rest after the tag
// becomes the file, query included. The scheme is not compared (https on the http web host is
// accepted), but the host is compared as written, case included.
TEST_F(GhDownload, ParseReleaseUrl) {
    const std::string web = hub.web.origin();  // http://127.0.0.2:PORT
    const std::string host = web.substr(7);
    EXPECT_EQ(fallback::parse_release_url(client, web + "/o/r/releases/download/v1/f.zip"),
              (fallback::ReleaseUrl{"o/r", "v1", "f.zip"}));
    EXPECT_EQ(fallback::parse_release_url(client, "https://" + host + "/o/r/releases/download/v1/f.zip?x=1"),
              (fallback::ReleaseUrl{"o/r", "v1", "f.zip?x=1"}));
    for (std::string bad : {web + "/o/r/releases/download/v1/f.zip/", web + "/o/r/releases/latest/download/f.zip",
                            web + "/o/r/releases/download/v1", web + "//r/releases/download/v1/f",
                            web + "/o/r/release/download/v1/f", hub.api.origin() + "/o/r/releases/download/v1/f"})
        EXPECT_FALSE(fallback::parse_release_url(client, bad)) << bad;
    // Origins are given in api, web, raw order; "example.org" in lower case does not match the web
    // origin as written.
    const http::Client other({"https://api.example.org", "https://Example.org", "https://raw.example.org"});
    EXPECT_FALSE(fallback::parse_release_url(other, "https://example.org/o/r/releases/download/v1/f"));
    EXPECT_TRUE(fallback::parse_release_url(other, "https://Example.org/o/r/releases/download/v1/f"));
}

// fallback::get falls back only for addresses that parse as release files. Errors are prefixed
// with the requested address, and a non-release path on the same failing host gets no API request.
TEST_F(GhDownload, GetFallsBackOnlyForReleaseFiles) {
    hub.web.text(PUB, "down", 503);
    hub.api.text(TAG_API, R"({"assets":[{"name":"orvex-standalone-0.2.9-linux-x86_64.AppImage","url":")" +
                              hub.api.url(ASSET_API) + R"("}]})");
    api_file(ASSET_API, "api bytes");
    auto r = fallback::get(client, http::Agent::download(), hub.web.url(PUB));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->read_all(1 << 20), "api bytes");
    // The first request, to the web host, already carries the download agent's User-Agent.
    EXPECT_EQ(hub.web.log()[0].header("User-Agent"), "orvex-launcher");

    hub.clear_log();
    hub.web.text("/index.json", "down", 503);
    auto plain = fallback::get(client, http::Agent::download(), hub.web.url("/index.json"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), hub.web.url("/index.json") + ": the server answered 503");
    EXPECT_EQ(hub.api.count(), 0u);

    // A 404 gives the plain status text, without the private-repository hint that
    // fallback::download adds.
    hub.web.text(PUB, "gone", 404);
    auto gone = fallback::get(client, http::Agent::download(), hub.web.url(PUB));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), hub.web.url(PUB) + ": the server answered 404");

    hub.web.text(PUB, "down", 502);
    // A count of 3 is low enough that the fallback is declined with FEW.
    client.note_api_requests_left(3);
    auto few = fallback::get(client, http::Agent::download(), hub.web.url(PUB));
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error(), hub.web.url(PUB) + ": the server answered 502; " + FEW);

    // A connection that fails before any answer still yields an error that starts with the
    // address.
    auto refused = fallback::get(client, http::Agent::download(), "http://127.0.0.1:1/x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("http://127.0.0.1:1/x: ")) << refused.error();
}

}  // namespace orvex::releases
