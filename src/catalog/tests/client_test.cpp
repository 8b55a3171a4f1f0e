/*
 * Tests the catalogue client's lower layers. They cover turning index bytes into one
 * official/unofficial mark per entry and refusing other formats, and choosing the index address
 * from a setting. They also cover naming kept copies by address, capped downloads to memory or to
 * a file, and the kept-copy cache. The Downloads fixture gives each test its own local server and
 * temporary root, so cache files and request counts start empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "catalog/catalog.hpp"
#include "core_testsupport.hpp"
#include "fixture.hpp"

namespace orvex::catalog {

namespace {

namespace fs = std::filesystem;
using catalog::Mark;
using testcatalog::Json;

// Reads a whole file as bytes; a file that cannot be opened reads as an empty string.
std::string fixtures_read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Flattens marks into (unofficial, official) pairs so a case compares them with one equality
// check.
std::vector<std::pair<bool, bool>> marks_of(const catalog::IndexRead& r) {
    std::vector<std::pair<bool, bool>> out;
    for (const Mark& m : r.marks) out.emplace_back(m.unofficial, m.official);
    return out;
}

// Marks come out one per entry, in order. An array entry that starts with text, or an index
// written as an array, leaves every entry's mark false. An empty array entry leaves the other
// entries' marks as written.
TEST(IndexBytes, MarksPairWithEntries) {
    using Flags = std::vector<std::pair<bool, bool>>;
    struct Case {
        const char* name;
        const char* text;
        Flags marks;  // (unofficial, official) per entry
    };
    const Case cases[] = {
        {"object entries",
         R"({"format":1,"mods":[{"repo":"a/b","official":true},{"mod":"x","unofficial":true},{}]})",
         {{false, true}, {true, false}, {false, false}}},
        {"empty array entry keeps the marks",
         R"({"format":1,"mods":[{"repo":"a/b","official":true},[]]})",
         {{false, true}, {false, false}}},
        {"array entry starting with text drops every mark",
         R"({"format":1,"mods":[{"repo":"a/b","official":true},["m",null,"1.0.0",false,true]]})",
         {{false, false}, {false, false}}},
        {"index in array form drops every mark", R"([1,[{"repo":"a/b","official":true}]])", {{false, false}}},
        {"empty catalogue", R"({"format":1,"mods":[]})", {}},
    };
    for (const auto& c : cases) {
        auto r = catalog::read_index_bytes(c.text);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(marks_of(*r), c.marks) << c.name;
    }
}

// Any format other than 1 is refused, 0 as well as 2. The last case has format 2 but fails on the
// null, so a type error in the document is reported ahead of the format check.
TEST(IndexBytes, RefusedIndexes) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"format":2,"mods":[]})", "The mod index is format 2; this launcher reads format 1. Update the launcher."},
        {R"({"format":0,"mods":[{"official":true}]})",
         "The mod index is format 0; this launcher reads format 1. Update the launcher."},
        {R"({"mods":[]})", "The mod index does not read: missing field `format` at line 1 column 11"},
        {R"({"format":2,"mods":[{"official":null}]})", "The mod index does not read: invalid type: null, expected "},
    };
    for (const auto& c : cases) {
        auto r = catalog::read_index_bytes(c.text);
        ASSERT_FALSE(r) << c.text;
        // Parse messages are checked only up to the shown prefix, since the parser's text goes on
        // past it.
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
}

// A setting of only whitespace, ideographic space included, falls back to the built-in address on
// the hub's raw origin; any other setting is trimmed and used as given.
TEST(IndexAddress, SettingOrBuiltIn) {
    testhttp::Hub hub;
    const releases::http::Client client = hub.client();
    const std::string builtin = hub.raw.origin() + "/Project-Dunel/quillane/main/index.json";
    EXPECT_EQ(catalog::index_address(client, ""), builtin);
    EXPECT_EQ(catalog::index_address(client, " \t\u3000"), builtin);
    EXPECT_EQ(catalog::index_address(client, "  http://x/i.json\n"), "http://x/i.json");
}

// The kept name is the first 32 hex digits of the SHA-256 of the exact address. There is no
// normalising, so a trailing space or an upper-case host gives a different name.
TEST(KeptPath, NameOfAnAddress) {
    const std::string a = catalog::kept_path("https://h/x/mod.json");
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
    EXPECT_EQ(a, catalog::kept_path("https://h/x/mod.json"));
    EXPECT_EQ(a, digest::sha256_hex("https://h/x/mod.json").substr(0, 32));
    EXPECT_NE(a, catalog::kept_path("https://h/x/mod.json "));
    EXPECT_NE(a, catalog::kept_path("https://H/x/mod.json"));
}

class Downloads : public ::testing::Test {
protected:
    testhttp::Server server;
    testcore::TempRoot root;
    releases::http::Agent agent = catalog::agent();
    // Its hosts are never asked: every address names the server.
    releases::http::Client client{releases::hosts::defaults()};
};

// Limit is 1000: a body of exactly 1000 bytes passes and 1001 is refused. A redirect is followed
// and its target's body is returned. A 404 reports the status.
TEST_F(Downloads, CappedGet) {
    const std::string limit_body(1000, 'a');
    server.text("/exact", limit_body);
    server.text("/over", limit_body + "b");
    server.text("/missing", "gone", 404);
    server.redirect("/moved", "/exact");
    server.answer("/cut", testhttp::Answer{.body = limit_body, .body_limit = 10});
    struct Case {
        const char* path;
        std::optional<std::string> body;
        std::string error;  // prefix
    };
    const Case cases[] = {
        {"/exact", limit_body, ""},
        {"/moved", limit_body, ""},
        {"/over", std::nullopt, server.url("/over") + ": larger than 1000 bytes"},
        {"/missing", std::nullopt, server.url("/missing") + ": the server answered 404"},
        {"/cut", std::nullopt, server.url("/cut") + ": "},
    };
    for (const auto& c : cases) {
        auto r = catalog::get(client, agent, server.url(c.path), 1000);
        if (c.body) {
            ASSERT_TRUE(r) << c.path << ": " << r.error();
            EXPECT_EQ(*r, *c.body);
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
            // Only /cut is checked up to the address prefix; every other error must match whole.
            if (std::string(c.path) != "/cut") {
                EXPECT_EQ(r.error(), c.error);
            }
        }
    }
}

// The limit equals the body size, 300004 bytes, so the first download passes and its reported size
// and hash must match the bytes served.
TEST_F(Downloads, GetToFileHashesWhatItWrites) {
    std::string body(300'000, 'x');
    body += "tail";
    server.text("/pkg", body);
    const fs::path file = root.path() / "mod.bw";
    auto saved = catalog::get_to_file(client, agent, server.url("/pkg"), body.size(), file);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->size, body.size());
    EXPECT_EQ(saved->sha256, digest::sha256_hex(body));
    EXPECT_EQ(fs::file_size(file), body.size());

    // A failed download leaves the file there as it was, and nothing beside it.
    auto over = catalog::get_to_file(client, agent, server.url("/pkg"), body.size() - 1, file);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), server.url("/pkg") + ": larger than " + std::to_string(body.size() - 1) + " bytes");
    EXPECT_EQ(fixtures_read(file), body);
    // Only the earlier file may remain in the root: no partial or temporary file left beside it.
    std::vector<fs::path> held;
    for (const auto& e : fs::directory_iterator(root.path())) held.push_back(e.path());
    EXPECT_EQ(held, std::vector<fs::path>{file});
}

TEST_F(Downloads, KeptCopyServesFirstOrAsFallback) {
    const fs::path cache = root.path() / "launcher" / "quillane-cache";
    const std::string address = server.url("/mod.json");
    const fs::path kept = cache / catalog::kept_path(address);

    server.text("/mod.json", "first");
    auto r = catalog::get_kept(client, files::Reader{}, agent, cache, address, 100, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fixtures_read(kept), "first");
    // The copy is written through a .part file, and none may be left once it is in place.
    EXPECT_FALSE(fs::exists(fs::path(kept.string() + ".part")));

    // Cache first: no request at all.
    server.text("/mod.json", "second");
    server.clear_log();
    r = catalog::get_kept(client, files::Reader{}, agent, cache, address, 100, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "first");
    EXPECT_EQ(server.count(), 0u);

    // Network first: the fresh copy wins and replaces the kept one.
    r = catalog::get_kept(client, files::Reader{}, agent, cache, address, 100, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "second");
    EXPECT_EQ(fixtures_read(kept), "second");

    // A failing server falls back to the kept copy; a kept copy past the limit does not count.
    server.text("/mod.json", "down", 503);
    r = catalog::get_kept(client, files::Reader{}, agent, cache, address, 100, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "second");
    // The kept copy "second" is 6 bytes, over the limit of 5, so even with cache_first it is not
    // used. The request goes out and the server's 503 becomes the error.
    r = catalog::get_kept(client, files::Reader{}, agent, cache, address, 5, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), address + ": the server answered 503");
}

// The cache path is an ordinary file, so nothing can be kept there, yet the download itself still
// returns its body.
TEST_F(Downloads, UnwritableCacheIsIgnored) {
    const fs::path blocker = root.write("launcher/quillane-cache", "a file, not a folder");
    server.text("/mod.json", "body");
    auto r = catalog::get_kept(client, files::Reader{}, agent, blocker, server.url("/mod.json"), 100, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "body");
}

}  // namespace

}  // namespace orvex::catalog
