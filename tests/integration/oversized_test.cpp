// Every reader of a network answer against an answer far past its limit, sent as a
// stream the server makes while sending: each fails with its clear text once it is
// past the limit, and holds no more memory than its limit allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "alloc_meter.hpp"
#include "catalog/catalog.hpp"
#include "orvex/digest.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"
#include "releases/releases.hpp"
#include "testhttp/server.hpp"
#include "releases/fallback.hpp"
#include "versions/remote.hpp"

namespace orvex::integration {

namespace fs = std::filesystem;

namespace {

// The shift is done in `int` and gives 1048576; because `MiB` is 64-bit, products such as `256 *
// MiB` do not overflow.
constexpr std::uint64_t MiB = 1 << 20;
// The asset's direct address on the web server, the first way a download tries.
const std::string PUB = "/o/r/releases/download/v1/orvex-standalone-1-linux-x86_64.AppImage";
// The same asset's address on the API server, used by the second way in.
const std::string ASSET_API = "/repos/o/r/releases/assets/7";

// The names a folder holds.
std::set<std::string> listing(const fs::path& dir) {
    // Used to compare the temporary root before and after a read, so any leftover temporary file
    // shows up as a new name.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

class Oversized : public ::testing::Test {
protected:
    // The client comes from the hub, so every request reaches the test servers `api`, `web` and
    // `raw`.
    void SetUp() override { client = hub.client(); }
    // An answer of `size` bytes: `head`, then blanks.
    static testhttp::Answer stream(std::uint64_t size, std::string head = {}, int status = 200) {
        testhttp::Answer a;
        a.status = status;
        a.body = std::move(head);
        // `streamed` is the total length sent: `head` first, then filler up to `size`. For
        // example, `stream(256 * MiB, "[")` sends one bracket followed by 268435455 blanks.
        a.streamed = size;
        return a;
    }
    releases::Asset asset(std::uint64_t size) const {
        // A size of 0 means no declared size; the row "without a declared size" uses `asset(0)`.
        return {"orvex-standalone-1-linux-x86_64.AppImage", hub.api.url(ASSET_API), hub.web.url(PUB), size};
    }
    // A release guessed from the feed: no API address, so the second way in looks the release up.
    releases::Asset guessed() const {
        // Both addresses point at the web download and there is no size, so after the 503 the
        // fallback must look the release up by its tag.
        return {"orvex-standalone-1-linux-x86_64.AppImage", hub.web.url(PUB), hub.web.url(PUB), 0};
    }

    testhttp::Hub hub;
    releases::http::Client client;
    testcore::TempRoot root;
};

TEST_F(Oversized, EveryNetworkReaderStopsPastItsLimit) {
    const releases::http::Agent agent = releases::http::Agent::download();
    const fs::path dest = root.path() / "orvex-standalone-1-linux-x86_64.AppImage";
    struct Row {
        const char* reader;
        std::function<void()> serve;
        // The reader's error text, or none when it gives no result at all.
        std::function<std::optional<std::string>()> read;
        std::string error;
        // A bound on the growth of the peak above what was held just before the read.
        std::uint64_t memory;  // the most it may hold at once
    };
    // Every body is 256 MiB, sixteen times past this 16 MiB limit, so a reader that buffered the
    // whole answer would break the memory bound.
    const std::string big = "the answer is larger than 16 MiB";
    const Row rows[] = {
        {"release feed", [&] { hub.web.answer("/o/r/releases.atom", stream(256 * MiB, "<feed><entry>")); },
         [&]() -> std::optional<std::string> {
             auto r = versions::remote::feed(client, agent, "o/r");
             return r ? std::nullopt : std::optional(r.error());
         },
         big, 64 * MiB},
        {"release notes", [&] { hub.raw.answer("/o/r/v1/CHANGELOG.md", stream(256 * MiB, "## 1\n")); },
         [&]() -> std::optional<std::string> {
             // The notes reader returns only a result, with no error text, so this row's expected
             // error is empty and the test checks only that no result comes back.
             return versions::remote::changelog_notes(client, agent, "o/r", "v1") ? std::optional<std::string>("notes")
                                                                                  : std::nullopt;
         },
         "", 64 * MiB},
        {"release list",
         [&] {
             hub.api.answer("/repos/o/r/releases", stream(256 * MiB, "["));
             // The feed answers 404 as well, and the expected error is still the oversized list.
             hub.web.text("/o/r/releases.atom", "", 404);
         },
         [&]() -> std::optional<std::string> {
             auto r = versions::remote::list(client, files::Reader{}, root.path(), "o/r", "token", agent);
             return r ? std::nullopt : std::optional(r.error());
         },
         big, 64 * MiB},
        {"release lookup of the second way in",
         [&] {
             hub.web.text(PUB, "down", 503);
             // The direct download fails with 503, and the tag lookup streams a body string that
             // never closes. The expected text joins both failures. The 2 MiB bound, far under 16
             // MiB, means the lookup must not hold the body.
             hub.api.answer("/repos/o/r/releases/tags/v1", stream(256 * MiB, "{\"body\": \""));
         },
         [&]() -> std::optional<std::string> {
             auto r = releases::fallback::download(client, guessed(), std::nullopt, dest, std::nullopt, agent);
             return r ? std::nullopt : std::optional(r.error());
         },
         "the server answered 503; " + big, 2 * MiB},
        {"download past its declared size", [&] { hub.web.answer(PUB, stream(256 * MiB)); },
         [&]() -> std::optional<std::string> {
             auto r = releases::download(client, asset(1000), std::nullopt, dest, std::nullopt, agent);
             // `releases::download` returns an error object read through `text()`, while the
             // fallback returns the text directly.
             return r ? std::nullopt : std::optional(r.error().text());
         },
         "the download is larger than the 1000 bytes it should have", 2 * MiB},
        {"download without a declared size, past the caller's limit", [&] { hub.web.answer(PUB, stream(256 * MiB)); },
         [&]() -> std::optional<std::string> {
             // The caller's limit is `MARKER_LIMIT`, and the expected text names 1048576 bytes for
             // it.
             auto r = releases::fallback::download(client, asset(0), std::nullopt, dest, std::nullopt, agent,
                                                   files::MARKER_LIMIT);
             return r ? std::nullopt : std::optional(r.error());
         },
         "the download is larger than the 1048576 bytes it should have", 2 * MiB},
        {"download through the second way in",
         [&] {
             hub.web.text(PUB, "down", 503);
             // The direct address fails, so the 256 MiB stream reaches the download only through
             // the API asset address, against a declared size of 1000.
             hub.api.answer(ASSET_API, stream(256 * MiB));
         },
         [&]() -> std::optional<std::string> {
             auto r = releases::fallback::download(client, asset(1000), std::nullopt, dest, std::nullopt, agent);
             return r ? std::nullopt : std::optional(r.error());
         },
         "the download is larger than the 1000 bytes it should have", 2 * MiB},
        {"catalogue index", [&] { hub.raw.answer("/index.json", stream(256 * MiB, "[")); },
         [&]() -> std::optional<std::string> {
             // The index is refused past 1 MiB, yet up to 4 MiB of growth is allowed while reading
             // it.
             auto r = catalog::read_index(client, agent, hub.raw.url("/index.json"));
             return r ? std::nullopt : std::optional(r.error());
         },
         hub.raw.url("/index.json") + ": larger than 1048576 bytes", 4 * MiB},
        {"catalogue package", [&] { hub.web.answer("/mod.bw", stream(256 * MiB)); },
         [&]() -> std::optional<std::string> {
             // The package goes to `root/mod.bw`, so the listing check below also requires the
             // partial file to be gone.
             auto r = catalog::get_to_file(client, agent, hub.web.url("/mod.bw"), MiB, root.path() / "mod.bw");
             return r ? std::nullopt : std::optional(r.error());
         },
         hub.web.url("/mod.bw") + ": larger than 1048576 bytes", 2 * MiB},
    };
    for (const auto& row : rows) {
        hub.api.clear_log();
        row.serve();
        const auto before_listing = listing(root.path());
        // The peak is reset and the baseline taken right before the read, so `grew` covers only
        // this reader's own allocations.
        integration::reset_peak();
        const std::int64_t before = integration::held();
        const auto error = row.read();
        const std::int64_t grew = integration::peak() - before;
        // An empty expected error marks a reader that only has to give no result.
        if (row.error.empty())
            EXPECT_FALSE(error) << row.reader;
        else
            EXPECT_EQ(error.value_or("(no error)"), row.error) << row.reader;
        EXPECT_LE(grew, std::int64_t(row.memory)) << row.reader;
        // The destination must not exist after any failure, not even partly written.
        EXPECT_FALSE(fs::exists(dest)) << row.reader;
        // Nothing is left beside the destination, not even a temporary file.
        EXPECT_EQ(listing(root.path()), before_listing) << row.reader;
    }
}

// The release lookup keeps only the names and addresses of the assets: release notes
// of megabytes before them pass through without being held.
TEST_F(Oversized, ReleaseLookupKeepsOnlyAssetNamesAndAddresses) {
    const fs::path dest = root.path() / "orvex-standalone-1-linux-x86_64.AppImage";
    hub.web.text(PUB, "down", 503);
    // The first asset is not the wanted one and carries an extra `size` field. The wanted one puts
    // `url` before `name` and adds `"label": null`, so the lookup must match by name and accept
    // both field orders and unknown fields.
    const std::string assets = "[{\"name\": \"other\", \"url\": \"" + hub.api.url("/x") +
                               "\", \"size\": 1},"
                               " {\"url\": \"" +
                               hub.api.url(ASSET_API) +
                               "\", \"name\": \"orvex-standalone-1-linux-x86_64.AppImage\", \"label\": null}]";
    // The body string carries 12 MiB of `n` filler, and the tail closes it and adds the assets.
    // With a bound of 2 MiB, the lookup must skip the notes while it reads.
    testhttp::Answer release = stream(12 * MiB, "{\"tag_name\": \"v1\", \"body\": \"");
    release.filler = 'n';
    release.tail = "\", \"assets\": " + assets + ", \"draft\": false}";
    hub.api.answer("/repos/o/r/releases/tags/v1", release);
    hub.api.text(ASSET_API, "program");
    integration::reset_peak();
    const std::int64_t before = integration::held();
    auto d = releases::fallback::download(client, guessed(), std::nullopt, dest, std::nullopt);
    const std::int64_t grew = integration::peak() - before;
    ASSERT_TRUE(d) << d.error();
    // The download's result is the SHA-256 of the bytes served at the asset address.
    EXPECT_EQ(*d, digest::sha256_hex("program"));
    EXPECT_LE(grew, std::int64_t(2 * MiB));
}

// The lookup reads the JSON strictly, as the reader of every other document does.
TEST_F(Oversized, ReleaseLookupRefusesWhatIsNotARelease) {
    const fs::path dest = root.path() / "orvex-standalone-1-linux-x86_64.AppImage";
    hub.web.text(PUB, "down", 503);
    // The smallest asset the lookup accepts: a name and an address.
    const std::string asset_ok = "{\"name\": \"a\", \"url\": \"u\"}";
    // The expected texts carry the parser's line and column. A release also parses from an array
    // whose length matches its fields, so `[[], 1]` fails on its length. Duplicate fields,
    // trailing commas, bad escapes and trailing characters are all refused.
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "the release v1 has no orvex-standalone-1-linux-x86_64.AppImage"},
        {"[[], 1]", "invalid length 2, expected struct ApiRelease with 1 elements at line 1 column 7"},
        {"\"v1\"", "invalid type: string \"v1\", expected struct ApiRelease at line 1 column 4"},
        {"{\"assets\": [], \"assets\": []}", "duplicate field `assets` at line 1 column 23"},
        {"{\"assets\": [{\"name\": \"a\"}]}", "missing field `url` at line 1 column 25"},
        {"{\"assets\": [{\"name\": 5, \"url\": \"u\"}]}",
         "invalid type: integer `5`, expected a string at line 1 column 22"},
        {"{\"assets\": [[\"a\"]]}", "invalid length 1, expected struct ApiAsset with 2 elements at line 1 column 17"},
        {"{\"assets\": {}}", "invalid type: map, expected a sequence at line 1 column 11"},
        {"{\"assets\": {}, \"x\": tru}", "expected ident at line 1 column 24"},
        {"{\"body\": \"x\", \"assets\": [" + asset_ok + "]", "EOF while parsing an object at line 1 column 51"},
        {"{\"body\": tru}", "expected ident at line 1 column 13"},
        {"{\"assets\": [" + asset_ok + ",]}", "trailing comma at line 1 column 39"},
        {"{\"a\": \"\\q\"}", "invalid escape at line 1 column 9"},
        {"{} x", "trailing characters at line 1 column 4"},
    };
    for (const auto& [body, error] : cases) {
        // Each case replaces the tag answer, while the direct address keeps failing with 503, so
        // every error begins with that failure.
        hub.api.text("/repos/o/r/releases/tags/v1", body);
        auto d = releases::fallback::download(client, guessed(), std::nullopt, dest, std::nullopt);
        ASSERT_FALSE(d) << body;
        EXPECT_EQ(d.error(), "the server answered 503; " + error) << body;
    }
}

}  // namespace

}  // namespace orvex::integration
