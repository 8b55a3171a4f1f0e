/*
 * Tests the release model. parse_releases reads a JSON release list into Release and Asset values,
 * and matches and pick_asset choose assets by a case-insensitive name pattern. checksum_for finds
 * a file's digest in a checksum list, while Error, hex and the hosts helpers build texts and
 * origins. Most checks are tables run in loops, and each failure message shows the input.
 */
#include <gtest/gtest.h>

#include "releases/client.hpp"
#include "releases/hosts.hpp"
#include "releases/releases.hpp"

namespace orvex::releases {

using releases::Error;

namespace {

// One asset object with an extra uploader field, which the parser must skip.
const char* ASSET = R"({"name":"orvex-standalone-0.2.9-linux-x86_64.AppImage","url":"https://api/a/1",)"
                    R"("browser_download_url":"https://web/d/1","size":1234,"uploader":{"login":"x"}})";

}  // namespace

// Null name and body become empty optionals, and a missing draft or prerelease reads as false.
// Missing assets read as an empty list, and unknown fields such as extra are skipped. The entry
// with draft true is dropped, so three entries give two.
TEST(ParseReleases, ReadsFieldsDefaultsAndDropsDrafts) {
    std::string text = std::string(R"([{"tag_name":"v0.3.0","name":null,"published_at":"2024-05-01T10:00:00Z",)") +
                       R"("body":null,"prerelease":true,"assets":[)" + ASSET + R"(],"extra":[1,2]},)" +
                       R"({"tag_name":"draft","draft":true},)" + R"({"tag_name":"v0.2.9"}])";
    auto list = releases::parse_releases(text);
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    const auto& a = (*list)[0];
    EXPECT_EQ(a.tag_name, "v0.3.0");
    EXPECT_FALSE(a.name);
    EXPECT_FALSE(a.body);
    EXPECT_EQ(a.published_at, "2024-05-01T10:00:00Z");
    EXPECT_TRUE(a.prerelease);
    ASSERT_EQ(a.assets.size(), 1u);
    EXPECT_EQ(a.assets[0].size, 1234u);
    EXPECT_EQ(a.assets[0].browser_download_url, "https://web/d/1");
    const auto& b = (*list)[1];
    EXPECT_EQ(b.tag_name, "v0.2.9");
    EXPECT_TRUE(b.assets.empty());
    EXPECT_FALSE(b.draft);
    EXPECT_FALSE(b.prerelease);
    // White space around an empty array is accepted.
    EXPECT_TRUE(releases::parse_releases(" [ ] \n")->empty());
}

// Each failure has Kind::Parse and a text that starts with a fixed prefix and carries a line
// position; rows with an empty needle check only those. The failing inputs include duplicate keys,
// wrong types, null for draft, an asset without browser_download_url, a top-level object, trailing
// text and empty input.
TEST(ParseReleases, Failures) {
    struct Case {
        const char* text;
        const char* needle;  // part of the reader's text
    };
    const Case cases[] = {
        {R"([{"name":"x"}])", "missing field `tag_name`"},
        {R"([{"tag_name":"a","tag_name":"b"}])", "duplicate field `tag_name`"},
        {R"([{"tag_name":5}])", "invalid type"},
        {R"([{"tag_name":"a","draft":null}])", "invalid type"},
        {R"([{"tag_name":"a","assets":[{"name":"x","url":"u","size":1}]}])", "missing field `browser_download_url`"},
        {R"({"tag_name":"a"})", ""},
        {R"([] x)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = releases::parse_releases(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, Error::Kind::Parse);
        const auto t = r.error().text();
        EXPECT_TRUE(t.starts_with("the release list could not be read: ")) << t;
        EXPECT_NE(t.find(c.needle), std::string::npos) << t;
        EXPECT_NE(t.find(" at line "), std::string::npos) << t;
    }
}

// Only * is special: it matches any run, empty or with slashes, while ? and [ are literal.
// Comparison ignores case but covers the whole name, so a trailing .sig fails. Example: a*b*c
// against aXbYbZ fails because the name must end in c.
TEST(AssetPattern, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"orvex-*-linux-x86_64.AppImage", "Orvex-standalone-0.2.9-linux-x86_64.appimage", true},
        {"orvex-*-linux-x86_64.AppImage", "orvex-0.2.9-linux-x86_64.AppImage.sig", false},
        {"SHA256SUMS", "sha256sums", true},
        {"SHA256SUMS", "SHA256SUMS.txt", false},
        {"*", "", true},
        {"*", "anything/at all", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"a?c", "abc", false},
        {"a?c", "A?C", true},
        {"[ab]", "a", false},
        {"*x", "xxxx", true},
        {"**", "ab", true},
        {"ÄB*", "äbc", true},  // full Unicode lower-casing
        {"a*", "ba", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(releases::matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Two assets match without regard to case; the first in list order wins (size 2, not 3), and no
// match gives nullptr.
TEST(PickAsset, FirstMatchInOrder) {
    releases::Release r;
    r.assets = {{"notes.txt", "", "", 1}, {"SHA256SUMS", "", "", 2}, {"sha256sums", "", "", 3}};
    ASSERT_NE(releases::pick_asset(r, "sha256SUMS"), nullptr);
    EXPECT_EQ(releases::pick_asset(r, "sha256SUMS")->size, 2u);
    EXPECT_EQ(releases::pick_asset(r, "*.zip"), nullptr);
}

// A line is a digest, white space, optional * marks, then the name. The digest must be 64 hex
// characters and comes back lower-cased. Names must match exactly after trimming. Lines that do
// not fit are skipped, so a later good line still counts; the 63-character line shows the length
// check.
TEST(ChecksumFor, Table) {
    const std::string d64(64, 'a');
    const std::string D64(64, 'A');
    struct Case {
        std::string text;
        std::string name;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {D64 + " *x.AppImage\r\n", "x.AppImage", d64},
        {d64 + "\tx.AppImage", "x.AppImage", d64},
        {"  " + d64 + "   x.AppImage  \n", "x.AppImage", d64},
        {d64 + " x.AppImage.sig\n", "x.AppImage", std::nullopt},
        {std::string(63, 'b') + " x\n" + d64 + " x\n", "x", d64},
        {std::string(63, 'g') + "z x\n", "x", std::nullopt},  // not hexadecimal
        {d64 + " X\n", "x", std::nullopt},                    // names are case-sensitive
        {"x\n" + d64 + "\n", "x", std::nullopt},              // no white space: skipped
        {"", "x", std::nullopt},
        {"\n\n" + std::string(32, '0') + std::string(32, 'F') + " ***x", "x",
         std::string(32, '0') + std::string(32, 'f')},
    };
    for (const auto& c : cases) EXPECT_EQ(releases::checksum_for(c.text, c.name), c.want) << c.text;
}

// hex writes two lower-case digits per byte and keeps leading zeros: 0x0f gives 0f.
TEST(ReleaseTexts, ErrorTextsAndHex) {
    EXPECT_EQ(Error::mismatch("ab", "cd").text(), "the download does not match its checksum (expected ab, got cd)");
    EXPECT_EQ(Error::http("x").text(), "x");
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(releases::hex(bytes, 4), "000fa0ff");
}

// normalize_origin accepts http or https with a host and drops a bare trailing slash, but rejects
// a path, user info or an empty host. from_environment takes each variable only when it is valid
// and otherwise keeps the default.
TEST(ServiceHosts, OriginsAndEnvironment) {
    EXPECT_EQ(hosts::normalize_origin("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(hosts::normalize_origin("https://example.org"), "https://example.org");
    EXPECT_FALSE(hosts::normalize_origin("ftp://example.org"));
    EXPECT_FALSE(hosts::normalize_origin("http://example.org/path"));
    EXPECT_FALSE(hosts::normalize_origin("http://user@example.org"));
    EXPECT_FALSE(hosts::normalize_origin("http://"));

    ::setenv("ORVEX_API_URL", "http://127.0.0.1:9", 1);
    ::setenv("ORVEX_WEB_URL", "not a url", 1);
    ::unsetenv("ORVEX_RAW_URL");
    auto h = hosts::from_environment();
    EXPECT_EQ(h.api, "http://127.0.0.1:9");
    EXPECT_EQ(h.web, hosts::defaults().web);
    EXPECT_EQ(h.raw, hosts::defaults().raw);
    ::unsetenv("ORVEX_API_URL");
    ::unsetenv("ORVEX_WEB_URL");

    // on_api_host compares scheme, host and port with the api origin, ignoring the scheme's case;
    // a different port or scheme fails.
    const http::Client loopback({"http://127.0.0.1:9", "http://127.0.0.2:9", "http://127.0.0.3:9"});
    EXPECT_TRUE(loopback.on_api_host("http://127.0.0.1:9/repos/a/b"));
    EXPECT_TRUE(loopback.on_api_host("HTTP://127.0.0.1:9/x"));
    EXPECT_FALSE(loopback.on_api_host("http://127.0.0.1:10/x"));
    EXPECT_FALSE(loopback.on_api_host("https://127.0.0.1:9/x"));
    EXPECT_FALSE(loopback.on_api_host("http://127.0.0.1:9@127.0.0.2:9/x"));
    EXPECT_FALSE(loopback.on_api_host("http://127.0.0.2:9/x"));
    const http::Client public_service(hosts::defaults());
    EXPECT_TRUE(public_service.on_api_host("https://api.github.com/repos/x"));
    // The explicit :443 matches the default port of the https api origin.
    EXPECT_TRUE(public_service.on_api_host("https://api.github.com:443/repos/x"));
}

}  // namespace orvex::releases
