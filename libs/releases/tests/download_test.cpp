/*
 * Tests releases::download, releases::get and the http save functions against a local test hub
 * made of api, web and raw servers. Each test gets a fresh folder named after the process and the
 * test. Each checks both the bytes saved and what the servers logged, above all which requests
 * carried Authorization. The failure cases also check that the destination keeps its old content
 * and that no other file is left in the folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "orvex/files.hpp"

#include "orvex/digest.hpp"
#include "releases/releases.hpp"
#include "testhttp/server.hpp"

namespace orvex::releases {

namespace fs = std::filesystem;

}  // namespace orvex::releases
using namespace std::chrono_literals;

namespace orvex::releases {

namespace {

const std::string EMPTY_SHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Reads a file whole as bytes; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a folder holds, by name: a download leaves nothing beside its destination.
std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

class ReleaseDownload : public ::testing::Test {
protected:
    void SetUp() override {
        client = hub.client();
        // The process id and the test name keep separate runs and tests from sharing a folder, and
        // anything left from an earlier run is removed first.
        dir = fs::temp_directory_path() / ("orvex-dl-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        dest = dir / "orvex-standalone-0.2.9-linux-x86_64.AppImage";
        hub.api.text("/repos/o/r/releases/assets/7", "from the api");
        hub.web.text("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", "from the web");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The default size of 12 is the length of "from the web", so the cap from most_bytes equals
    // the body size exactly.
    releases::Asset asset(std::uint64_t size = 12) const {
        return {"orvex-standalone-0.2.9-linux-x86_64.AppImage", hub.api.url("/repos/o/r/releases/assets/7"),
                hub.web.url("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage"), size};
    }

    testhttp::Hub hub;
    http::Client client;
    fs::path dir, dest;
};

}  // namespace

TEST_F(ReleaseDownload, WithoutTokenUsesPublicAddress) {
    // An absent token and an empty one must behave the same way: no API request and no
    // Authorization header.
    for (std::optional<std::string> token : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        hub.clear_log();
        auto d = releases::download(client, asset(), token, dest, std::nullopt);
        ASSERT_TRUE(d) << d.error().text();
        EXPECT_EQ(*d, digest::sha256_hex("from the web"));
        EXPECT_EQ(slurp(dest), "from the web");
        EXPECT_EQ(hub.api.count(), 0u);
        auto log = hub.web.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].header("Accept"), "*/*");
        EXPECT_EQ(log[0].header("User-Agent"), "talvik-releases");
        EXPECT_FALSE(log[0].header("Authorization"));
        // Only the destination exists afterwards, so no temporary file was left behind.
        EXPECT_EQ(names(dir), std::set<std::string>{dest.filename()});
    }
}

TEST_F(ReleaseDownload, WithTokenUsesApiAddressAndTokenStaysOnApiHost) {
    // The API sends the file on to storage on another host.
    hub.api.redirect("/repos/o/r/releases/assets/7", hub.raw.url("/storage/7"));
    hub.raw.text("/storage/7", "stored");
    auto d = releases::download(client, asset(), "tok", dest, digest::sha256_hex("stored"));
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(slurp(dest), "stored");
    // Only the first hop, on the API host, carries the token. The raw host receives none because
    // get drops Authorization when it follows the redirect.
    auto api = hub.api.log();
    ASSERT_EQ(api.size(), 1u);
    EXPECT_EQ(api[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(api[0].header("Accept"), "application/octet-stream");
    ASSERT_EQ(hub.raw.count(), 1u);
    EXPECT_FALSE(hub.raw.log()[0].header("Authorization"));

    // A release guessed from the feed has its web address in "url": no token there.
    hub.clear_log();
    auto guessed = asset();
    guessed.url = guessed.browser_download_url;
    // The address is on the web host, so on_api_host withholds the token even though one is given.
    ASSERT_TRUE(releases::download(client, guessed, "tok", dest, std::nullopt));
    ASSERT_EQ(hub.web.count(), 1u);
    EXPECT_FALSE(hub.web.log()[0].header("Authorization"));
}

TEST_F(ReleaseDownload, DigestChecks) {
    // Upper-case expected digests are fine.
    std::string want = digest::sha256_hex("from the web");
    std::string upper = want;
    for (auto& c : upper) c = char(std::toupper(c));
    auto ok = releases::download(client, asset(), std::nullopt, dest, upper);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, want);

    // A wrong digest leaves the existing destination as it was.
    std::ofstream(dest, std::ios::trunc) << "old";
    // This 64-character digest cannot match; the error text shows it in lower case.
    std::string wrong = "ABC" + std::string(61, '0');
    auto bad = releases::download(client, asset(), std::nullopt, dest, wrong);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, releases::Error::Kind::Mismatch);
    EXPECT_EQ(bad.error().text(),
              "the download does not match its checksum (expected abc" + std::string(61, '0') + ", got " + want + ")");
    EXPECT_EQ(slurp(dest), "old");
    EXPECT_EQ(names(dir), std::set<std::string>{dest.filename()});

    // Same digest with a trailing character is not the same length.
    EXPECT_FALSE(releases::download(client, asset(), std::nullopt, dest, want + "0"));
}

TEST_F(ReleaseDownload, EmptyFile) {
    // An empty body still produces a file, of size zero, whose digest is checked like any other.
    hub.web.text("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", "");
    auto d = releases::download(client, asset(), std::nullopt, dest, EMPTY_SHA);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(*d, EMPTY_SHA);
    EXPECT_TRUE(fs::exists(dest));
    EXPECT_EQ(fs::file_size(dest), 0u);
}

TEST_F(ReleaseDownload, HttpFailuresWriteNothing) {
    struct Case {
        int status;
        std::string text;
    };
    // A 404 gets its hint text, while the other failure statuses are reported by number.
    const Case cases[] = {
        {404, "not found (a private repository needs a token)"},
        {403, "the server answered 403"},
        {500, "the server answered 500"},
        {429, "the server answered 429"},
    };
    for (const auto& c : cases) {
        hub.web.text("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", "no", c.status);
        auto d = releases::download(client, asset(), std::nullopt, dest, std::nullopt);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind, releases::Error::Kind::Http);
        EXPECT_EQ(d.error().text(), c.text);
        // The destination did not exist before, and no failed request creates it.
        EXPECT_EQ(names(dir), std::set<std::string>{});
    }
}

TEST_F(ReleaseDownload, BrokenBodiesLeaveTheDestinationAsItWas) {
    std::ofstream(dest) << "kept";
    testhttp::Answer cut;
    // The server stops after 100000 of the 300000 bytes. The short body surfaces as a network
    // failure, which save_body maps to Io.
    cut.body = std::string(300'000, 'c');
    cut.body_limit = 100'000;
    hub.web.answer("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", cut);
    auto d = releases::download(client, asset(300'000), std::nullopt, dest, std::nullopt);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, releases::Error::Kind::Io);
    EXPECT_EQ(slurp(dest), "kept");
    EXPECT_EQ(names(dir), std::set<std::string>{dest.filename()});

    testhttp::Answer stall;
    stall.body = std::string(300'000, 's');
    // With a 2 s stall configured and a read limit of 300 ms, the read gives up first and the
    // download fails.
    stall.stall = 2s;
    hub.web.answer("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", stall);
    http::Agent agent;
    agent.read = 300ms;
    auto s = releases::download(client, asset(300'000), std::nullopt, dest, std::nullopt, agent);
    ASSERT_FALSE(s);
    EXPECT_EQ(slurp(dest), "kept");
    EXPECT_EQ(names(dir), std::set<std::string>{dest.filename()});

    // A file where the destination's folder belongs cannot hold the download.
    hub.web.text("/o/r/releases/download/v0.2.9/orvex-standalone-0.2.9-linux-x86_64.AppImage", "x");
    auto nofolder = releases::download(client, asset(), std::nullopt, dest / "f.bin", std::nullopt);
    ASSERT_FALSE(nofolder);
    // dest is a regular file, so creating a file beneath it fails with ENOTDIR, and the system
    // message is passed through.
    EXPECT_EQ(nofolder.error().text(), "Not a directory (os error 20)");
    EXPECT_EQ(slurp(dest), "kept");
}

// A link planted at the destination's name is replaced by a whole download and left
// by a failed one; its target never changes, and no temporary file stays behind.
TEST_F(ReleaseDownload, SaveFileReplacesALinkAndLeavesNoTemporary) {
    const std::string body(100'000, 'b');
    testhttp::Answer cut;
    cut.body = body;
    cut.body_limit = 10'000;
    hub.web.text("/whole", body);
    hub.web.answer("/cut", cut);
    const auto refuse = [](const http::Saved& s) -> std::expected<void, std::string> {
        return std::unexpected("refused " + std::to_string(s.size));
    };
    struct Case {
        const char* name;
        const char* path;
        std::uint64_t most;
        http::Check check;
        std::optional<http::SaveError::Kind> error;
        std::string text;  // the error's, when known
    } cases[] = {
        {"whole and accepted", "/whole", body.size(),
         [](const http::Saved&) -> std::expected<void, std::string> { return {}; }, std::nullopt, ""},
        {"whole without a check", "/whole", body.size(), {}, std::nullopt, ""},
        {"refused by the check", "/whole", body.size(), refuse, http::SaveError::Kind::refused, "refused 100000"},
        {"past the most", "/whole", body.size() - 1, {}, http::SaveError::Kind::too_large, ""},
        {"cut short", "/cut", body.size(), {}, http::SaveError::Kind::network, ""},
    };
    const fs::path target = dir / "target";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dest);
        std::ofstream(target, std::ios::trunc) << "untouched";
        // Before each case, dest becomes a symlink to target, so a save that wrote through the
        // link would change target.
        fs::create_symlink(target, dest);
        auto r = client.get(http::Agent::download(), {hub.web.url(c.path), {}, "ua"});
        ASSERT_TRUE(r) << r.error();
        // Calls save_file directly to reach each SaveError kind; "past the most" uses a cap one
        // byte under the body's size.
        auto saved = http::save_file(*r, dest, c.most, c.check);
        EXPECT_EQ(slurp(target), "untouched");
        EXPECT_EQ(names(dir), (std::set<std::string>{dest.filename(), "target"}));
        if (c.error) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().kind, *c.error);
            if (!c.text.empty()) {
                EXPECT_EQ(saved.error().text, c.text);
            }
            // A failed save leaves the link itself in place.
            EXPECT_TRUE(fs::is_symlink(dest));
            continue;
        }
        ASSERT_TRUE(saved) << saved.error().text;
        EXPECT_EQ(saved->sha256, digest::sha256_hex(body));
        // A successful save replaces the link with a regular file instead of writing through it.
        EXPECT_FALSE(fs::is_symlink(dest));
        EXPECT_EQ(slurp(dest), body);
    }
}

TEST_F(ReleaseDownload, GetSendsTokenOnlyWhenNotEmpty) {
    hub.api.text("/repos/o/r", "{}");
    // The path is on the API host, so a token is allowed there. The empty token sends no header,
    // while "t" sends "Bearer t".
    ASSERT_TRUE(releases::get(client, hub.api.url("/repos/o/r"), "application/json", ""));
    ASSERT_TRUE(releases::get(client, hub.api.url("/repos/o/r"), "application/json", "t"));
    auto log = hub.api.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].header("Authorization"));
    EXPECT_EQ(log[1].header("Authorization"), "Bearer t");
}

TEST_F(ReleaseDownload, SaveStreamsWholePiecesUpToItsCap) {
    std::string body;
    // The body is 196613 bytes: three whole 65536-byte pieces and 5 more, which is exactly the
    // split the piece callback must see.
    for (std::size_t i = 0; i < 3 * 64 * 1024 + 5; ++i) body += char('a' + i % 26);
    hub.web.text("/body", body);
    struct Case {
        const char* name;
        std::uint64_t most;
        bool read_only;  // the file cannot be written
        std::optional<http::SaveError::Kind> error;
    } cases[] = {
        {"exactly the cap", body.size(), false, std::nullopt},
        {"one byte past the cap", body.size() - 1, false, http::SaveError::Kind::too_large},
        {"a file that cannot be written", body.size(), true, http::SaveError::Kind::disk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client.get(http::Agent::download(), {hub.web.url("/body"), {}, "ua"});
        ASSERT_TRUE(r) << r.error();
        const auto file = dir / "saved";
        std::ofstream(file).flush();
        // Opening the file read-only makes the first write fail, which save reports as disk.
        files::Fd fd(::open(file.c_str(), (c.read_only ? O_RDONLY : O_WRONLY | O_TRUNC) | O_CLOEXEC));
        std::vector<std::size_t> pieces;
        auto saved = http::save(*r, fd.get(), c.most, [&](std::size_t n) { pieces.push_back(n); });
        if (c.error) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().kind, *c.error);
            continue;
        }
        ASSERT_TRUE(saved) << saved.error().text;
        EXPECT_EQ(saved->size, body.size());
        EXPECT_EQ(saved->sha256, digest::sha256_hex(body));
        EXPECT_EQ(slurp(file), body);
        EXPECT_EQ(pieces, (std::vector<std::size_t>{65536, 65536, 65536, 5}));
    }
}

}  // namespace orvex::releases
