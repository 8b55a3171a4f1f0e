/*
 * Tests for the release helpers: building a download address for an index entry, checking an
 * owner/name repo string, normalising a version to x.y.z, and lower-case SHA-256 hex.
 */
#include "catalogformat/release.hpp"

#include <gtest/gtest.h>

namespace orvex::catalogformat {

namespace {

using catalogformat::IndexEntry;
using catalogformat::release_url;
using catalogformat::valid_repo;
using catalogformat::version_of;

// The base that every non-empty address starts with.
constexpr const char* WEB = "https://web.example";

TEST(ReleaseUrl, AddressOfEachKindOfEntry) {
    struct Case {
        IndexEntry entry;
        const char* file;
        const char* url;
    };
    // With mod set, the address uses a fixed repository path and the tag "<mod>-v<version>".
    // Leading lower-case v's are stripped from the version, so "vv1.2.3" gives shiny-v1.2.3, but
    // "V1.2.3" is kept. The entry's repo is ignored, and a missing version gives "". With only
    // repo set, no version uses releases/latest, and "2.0.0" and "v2.0.0" both give tag v2.0.0.
    // Neither mod nor repo gives "".
    const Case cases[] = {
        {{.mod = "shiny", .version = "1.2.3"},
         "mod.json",
         "https://web.example/Project-Dunel/quillane/releases/download/shiny-v1.2.3/mod.json"},
        {{.mod = "shiny", .version = "vv1.2.3"},
         "mod.bw",
         "https://web.example/Project-Dunel/quillane/releases/download/shiny-v1.2.3/mod.bw"},
        {{.mod = "shiny", .version = "V1.2.3"},
         "mod.bw",
         "https://web.example/Project-Dunel/quillane/releases/download/shiny-vV1.2.3/mod.bw"},
        {{.mod = "shiny", .repo = "a/b", .version = "1.0.0"},
         "icon.png",
         "https://web.example/Project-Dunel/quillane/releases/download/shiny-v1.0.0/icon.png"},
        {{.mod = "shiny"}, "mod.json", ""},
        {{.repo = "Owner/Name"}, "mod.json", "https://web.example/Owner/Name/releases/latest/download/mod.json"},
        {{.repo = "Owner/Name", .version = "v2.0.0"},
         "icon.png",
         "https://web.example/Owner/Name/releases/download/v2.0.0/icon.png"},
        {{.repo = "Owner/Name", .version = "2.0.0"},
         "mod.bw",
         "https://web.example/Owner/Name/releases/download/v2.0.0/mod.bw"},
        {{.version = "1.0.0", .official = true}, "mod.json", ""},
    };
    // The entry's label names the failing case.
    for (const auto& c : cases) EXPECT_EQ(release_url(c.entry, c.file, WEB), c.url) << c.entry.label();
}

TEST(ValidRepo, OwnerAndName) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Exactly one slash with both sides non-empty, using ASCII letters, digits, '-', '_' and '.'.
    // A side of "." or ".." is refused, while ".git" and ".x" pass. Spaces and non-ASCII letters
    // are refused.
    const Case cases[] = {
        {"Owner/Name", true}, {"a-B_c.9/x.Y-z_0", true}, {".git/.x", true},     {"owner", false},
        {"a/b/c", false},     {"/name", false},          {"owner/", false},     {"./name", false},
        {"owner/..", false},  {"own er/name", false},    {"owner/näme", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_repo(c.text), c.valid) << c.text;
}

TEST(VersionOf, PlainVersion) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    // version_of trims whitespace, including Unicode spaces, and strips any leading run of v and
    // V. It then wants three dot-separated digit groups of at most six digits each; leading zeros
    // are kept. Suffixes, signs, inner spaces and "" give nullopt.
    const Case cases[] = {
        {"1.2.3", "1.2.3"},
        {"  v1.2.3\t", "1.2.3"},
        {"vVv01.002.000003", "01.002.000003"},
        {"\u00a01.2.3\u3000", "1.2.3"},
        {"999999.0.0", "999999.0.0"},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1234567.0.0", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3 x", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(version_of(c.text), c.version) << c.text;
}

TEST(Sha256Hex, LowerCaseDigest) {
    EXPECT_EQ(catalogformat::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Two well-known SHA-256 test vectors; the output must be lower-case hex.
    EXPECT_EQ(catalogformat::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace

}  // namespace orvex::catalogformat
