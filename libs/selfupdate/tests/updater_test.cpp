/*
 * Drives the launcher's self-update against a local HTTP server. A fixture writes an old program
 * with mode 0751 into a temporary bin folder, serves a manifest and a 204817-byte payload, and
 * signs the payload with a key pair made through libsodium. Tests cover which versions the free
 * check function offers and why a check fails. They then cover how an Updater's download, install,
 * download_and_install and discard treat the program, its mode, the installed-version note and the
 * files beside it. The later calls take an id from Updater::check, and only one of them runs at a
 * time.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "selfupdate/minisign.hpp"
#include "selfupdate/updater.hpp"
#include "testhttp/server.hpp"

namespace orvex::selfupdate {

namespace fs = std::filesystem;
using selfupdate::Config;
using selfupdate::Update;

namespace {

// sodium_base64_ENCODED_LEN includes a terminating NUL, which pop_back drops.
std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the ending NUL
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A minisign key pair made with libsodium, writing the key and signature files.
struct Signer {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

    // The seed fills all 8 id bytes, so Signer(0x42) has the id printed as 4242424242424242, and
    // another Signer with the same seed shares that id but not the key.
    explicit Signer(unsigned char seed) {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pub.data(), secret.data());
        id.fill(seed);
    }
    std::string sign(std::string_view bytes) const {
        std::string s(64, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(s.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), secret.data());
        return s;
    }
    // base64 of the key file's text, as the launcher is configured with it.
    std::string key_file() const {
        // "Ed", the 8-byte id and the 32-byte public key form the key line; the whole key file
        // text is then base64 encoded once more, which is how Config::pubkey takes it.
        std::string raw = "Ed" + std::string(id.begin(), id.end()) + std::string(pub.begin(), pub.end());
        return b64("untrusted comment: minisign public key\n" + b64(raw) + "\n");
    }
    // base64 of a pre-hashed signature file's text.
    std::string signature_file(std::string_view file, std::string_view comment = "timestamp:1") const {
        unsigned char hash[64];
        // The pre-hashed form, marked by "ED", signs the 64-byte BLAKE2b hash of the file rather
        // than the file itself.
        crypto_generichash(hash, 64, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
        std::string sig = sign(std::string_view(reinterpret_cast<const char*>(hash), 64));
        std::string raw = "ED" + std::string(id.begin(), id.end()) + sig;
        return b64("untrusted comment: signature\n" + b64(raw) + "\ntrusted comment: " + std::string(comment) + "\n" +
                   b64(sign(sig + std::string(comment))) + "\n");
    }
};

// Stands in for the package manager's query tool: owns exactly the test's program.
class PackageQuery final : public process::Starter {
public:
    explicit PackageQuery(fs::path owned) : owned_(std::move(owned)) {}
    std::expected<pid_t, std::string> start(const fs::path& program, const std::vector<std::string>& args,
                                            const process::Options&) override {
        // Only the exact query searching for owned_ counts as asked. Each start call overwrites
        // the flag, so wait answers for the latest call.
        asked_ = program == "dpkg-query" && args == std::vector<std::string>{"--search", "--", owned_.string()};
        return 4242;
    }
    // Returns status 0 only after the expected query, which the check tests treat as the program
    // being owned by a package; otherwise it returns a nonzero status.
    std::expected<int, std::string> wait(pid_t) override { return asked_ ? 0 : 1 << 8; }
    void reap_later(pid_t) override {}

private:
    fs::path owned_;
    bool asked_ = false;
};

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the process and the test so that runs and tests do not share a folder;
        // remove_all clears one left behind by a killed run.
        dir = fs::temp_directory_path() / ("orvex-selfupdate-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        program = dir / "bin" / "orvex-launcher";
        std::ofstream(program, std::ios::binary) << "old program";
        // An unusual mode, so the tests can see that an install keeps the program's permissions.
        fs::permissions(program, fs::perms(0751));
        // 204817 bytes: three full 64 KiB chunks and a last chunk of 8209 bytes, so the download
        // events include a short final chunk.
        for (std::size_t i = 0; i < 200 * 1024 + 17; ++i) payload += char(i * 7 % 251);
        web.text("/o/r/orvex-launcher", payload);
    }
    void TearDown() override { fs::remove_all(dir); }

    Config config() const {
        Config c;
        // current_version 0.2.9 is below the 0.3.0 that most tests serve.
        c.endpoint = web.url("/latest.json");
        c.pubkey = signer.key_file();
        c.current_version = "0.2.9";
        c.program = program;
        return c;
    }
    std::string manifest(std::string_view version, const std::string& signature) const {
        // The only platform entry is linux-x86_64, which the expected messages treat as this
        // platform, and its url points back at the local server.
        return R"({"version": ")" + std::string(version) + R"(", "notes": "n", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": ")" +
               web.url("/o/r/orvex-launcher") + R"(", "signature": ")" + signature + R"("}}})";
    }
    void serve(std::string_view version) {
        // Each call signs the current payload, so a test that changes the served program file
        // without calling this again serves a mismatching file.
        web.text("/latest.json", manifest(version, signer.signature_file(payload)));
    }
    // Files in the program's folder besides the program and the note of the
    // version installed.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(program.parent_path()))
            if (e.path() != program && e.path() != note()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path note() const { return dir / "bin" / ".orvex-launcher.installed-version"; }
    // Serves version 0.3.0 and has `up` offer it: the offer's number.
    std::optional<std::uint64_t> offered(selfupdate::Updater& up) {
        serve("0.3.0");
        auto offer = up.check();
        // A failed check and a check that offers nothing both end as nullopt.
        if (!offer || !*offer) return std::nullopt;
        return (*offer)->first;
    }
    // Runs one whole update with a fresh Updater, as a restarted launcher would, passing nullptr
    // where other tests pass a callback for a running game.
    std::expected<void, std::string> update_once(Config cfg) {
        selfupdate::Updater up(std::move(cfg), nullptr);
        auto offer = up.check();
        if (!offer) return std::unexpected(offer.error());
        if (!*offer) return std::unexpected(std::string("nothing offered"));
        return up.download_and_install((*offer)->first, {});
    }

    testhttp::Server web;
    Signer signer{0x42};
    fs::path dir, program;
    std::string payload;
};

}  // namespace

TEST_F(SelfUpdate, EndpointFollowsTheWebHost) {
    // endpoint_on moves the path onto the given scheme and host; text that is not an address comes
    // back unchanged.
    EXPECT_EQ(
        selfupdate::endpoint_on("https://github.com/P/o/releases/latest/download/latest.json", "http://127.0.0.1:81"),
        "http://127.0.0.1:81/P/o/releases/latest/download/latest.json");
    EXPECT_EQ(selfupdate::endpoint_on("not an address", "http://h"), "not an address");
}

TEST_F(SelfUpdate, CheckOffersOnlyANewerVersion) {
    // A package owns some other file only.
    auto other_owner = std::make_shared<PackageQuery>(dir / "elsewhere");
    struct Case {
        const char* version;
        bool offered;
    } cases[] = {{"0.3.0", true},   {"v0.2.10", true},     {"0.3.0-rc.1", true}, {"0.2.9", false},
                 {"v0.2.9", false}, {"0.2.9-rc.1", false}, {"0.2.8", false},     {"0.2.9+other", false}};
    // 0.3.0-rc.1 is newer than 0.2.9 and is offered, 0.2.9-rc.1 ranks below 0.2.9, and 0.2.9+other
    // equals it because build metadata is ignored. The offered version keeps its text, v included.
    for (const auto& c : cases) {
        serve(c.version);
        Config cfg = config();
        // other_owner owns only a path elsewhere, so the package check finds the program unowned
        // and the update is offered.
        cfg.processes = other_owner;
        auto u = selfupdate::check(cfg);
        ASSERT_TRUE(u) << c.version << ": " << u.error();
        EXPECT_EQ(u->has_value(), c.offered) << c.version;
        if (*u) {
            EXPECT_EQ((*u)->version, c.version);
            EXPECT_EQ((*u)->current_version, "0.2.9");
            EXPECT_EQ((*u)->notes, "n");
            EXPECT_EQ((*u)->date, "2026-12-01T10:00:00Z");
            EXPECT_EQ((*u)->url, web.url("/o/r/orvex-launcher"));
        }
    }
}

TEST_F(SelfUpdate, CheckFailures) {
    // Answers as the owner of the fixture's program, for the last case.
    auto dpkg_query = std::make_shared<PackageQuery>(program);
    struct Case {
        std::string name;
        std::function<void(Config&)> setup;
        std::string error;
    } cases[] = {
        {"no entry for this platform",
         [&](Config&) { web.text("/latest.json", R"({"version": "0.3.0", "platforms": {"darwin-x86_64": {}}})"); },
         "Version 0.3.0 of the launcher offers nothing for linux-x86_64."},
        {"not found", [&](Config&) { web.text("/latest.json", "gone", 404); },
         "The update manifest could not be downloaded: the server answered 404."},
        {"too large",
         [&](Config& c) {
             serve("0.3.0");
             // The served manifest is well over 100 bytes, so the size limit is what fails.
             c.max_manifest = 100;
         },
         "The update manifest is larger than 100 bytes."},
        {"not a manifest", [&](Config&) { web.text("/latest.json", R"({"version": "0.3.0"})"); },
         "The update manifest cannot be read: missing field `platforms` at line 1 column 20."},
        {"not a version", [&](Config&) { web.text("/latest.json", R"({"version": "three", "platforms": {}})"); },
         "The update manifest names the version \"three\", which is not a semantic version."},
        {"bad key",
         [&](Config& c) {
             serve("0.3.0");
             // A valid manifest is served so that only the key is at fault; its key line is far
             // too short to be a key.
             c.pubkey = b64("untrusted comment: x\nRWQ=\n");
         },
         "The launcher's update key is not valid: the public key is not a minisign Ed25519 key."},
        {"no server", [&](Config& c) { c.endpoint = "http://127.0.0.1:1/latest.json"; }, ""},
        // A folder the launcher cannot write to (also as root): one that is not there.
        {"unwritable folder",
         [&](Config& c) {
             serve("0.3.0");
             c.program = dir / "gone" / "orvex-launcher";
         },
         "Version 0.3.0 is out, but the launcher cannot update itself: its folder " + (dir / "gone").string() +
             " is not writable, so the launcher is managed by the system's package manager. Update it there."},
        // Root may write anywhere: what a package installed is still the package manager's.
        {"built for a package",
         [&](Config& c) {
             serve("0.3.0");
             // packaged refuses the update even though the folder here is writable.
             c.packaged = true;
         },
         "Version 0.3.0 is out, but the launcher cannot update itself: it was built for a package, so the "
         "launcher is managed by the system's package manager. Update it there."},
        {"a package owns the program",
         [&](Config& c) {
             serve("0.3.0");
             c.processes = dpkg_query;
         },
         "Version 0.3.0 is out, but the launcher cannot update itself: its program file " + program.string() +
             " belongs to a package, so the launcher is managed by the system's package manager. Update it there."},
    };
    for (const auto& c : cases) {
        Config cfg = config();
        // Each case starts from a fresh config, so config changes do not carry over, but served
        // routes stay until a later setup overwrites them.
        c.setup(cfg);
        auto u = selfupdate::check(cfg);
        ASSERT_FALSE(u) << c.name;
        // An empty error marks the case without a server, where only the prefix is fixed because
        // the connection error comes from the system.
        if (c.error.empty())
            EXPECT_TRUE(u.error().starts_with("The update manifest could not be downloaded: ")) << u.error();
        else
            EXPECT_EQ(u.error(), c.error) << c.name;
    }
}

TEST_F(SelfUpdate, DownloadsVerifiesAndReplaces) {
    serve("0.3.0");
    // The callback returns nullopt, so nothing stops the update.
    selfupdate::Updater up(config(), [] { return std::nullopt; });
    auto offer = up.check();
    ASSERT_TRUE(offer && *offer) << (offer ? "nothing offered" : offer.error());
    std::vector<std::string> seen;
    std::uint64_t sum = 0;
    selfupdate::Events ev{
        [&](std::optional<std::uint64_t> n) { seen.push_back("started " + (n ? std::to_string(*n) : "?")); },
        [&](std::size_t n) {
            sum += n;
            // Full 64 KiB chunks only add to the sum; a short chunk is recorded, and exactly one
            // is expected, since 204817 % 65536 = 8209.
            if (n != 64 * 1024) seen.push_back("last chunk " + std::to_string(n));
        },
        [&] { seen.push_back("finished"); }};
    auto r = up.download_and_install((*offer)->first, ev);
    ASSERT_TRUE(r) << r.error();
    // started receives the full size up front, as the expected text holds the number rather than
    // ?.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"started " + std::to_string(payload.size()),
                                        "last chunk " + std::to_string(payload.size() % (64 * 1024)), "finished"}));
    EXPECT_EQ(sum, payload.size());
    EXPECT_EQ(slurp(program), payload);
    // The new program keeps mode 0751, nothing is left beside it, and the note holds the version
    // installed.
    EXPECT_EQ(fs::status(program).permissions(), fs::perms(0751));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(slurp(note()), "0.3.0");
}

TEST_F(SelfUpdate, AnUpdateThatRestartsAsTheOldVersionIsAFailureOfThatVersion) {
    // A correctly signed program that still reports 0.2.9, offered as 0.3.0.
    serve("0.3.0");
    // The served payload is signed properly, but the config still reports 0.2.9, as the restarted
    // launcher would.
    ASSERT_TRUE(update_once(config()));
    EXPECT_EQ(web.count("/o/r/orvex-launcher"), 1u);

    // The restarted launcher is still 0.2.9: the offer fails at once, naming why,
    // and nothing is fetched.
    auto again = update_once(config());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(),
              "Version 0.3.0 was installed, but the launcher restarted as version 0.2.9: the update does not carry "
              "the version it was offered as.");
    EXPECT_EQ(web.count("/o/r/orvex-launcher"), 1u);
    // The failure report removes the note, so the failure is reported only once.
    EXPECT_FALSE(fs::exists(note()));

    // The note counts for one restart only, and a launcher that did restart as
    // the version it installed has nothing to report.
    ASSERT_TRUE(update_once(config()));
    EXPECT_EQ(web.count("/o/r/orvex-launcher"), 2u);
    Config updated = config();
    updated.current_version = "0.3.0";
    // installed_but_not_running is false here, and the note from the second install is removed
    // anyway.
    EXPECT_FALSE(selfupdate::installed_but_not_running(updated));
    EXPECT_FALSE(fs::exists(note()));
}

// A download first clears what killed or ended launchers left beside the program;
// what a running launcher holds, its download waiting for the install included,
// stays until that launcher ends.
TEST_F(SelfUpdate, ADownloadClearsWhatKilledOrEndedLaunchersLeft) {
    serve("0.3.0");
    const fs::path bin = program.parent_path();
    const fs::path outside = dir / "outside";
    std::ofstream(outside) << "not ours";
    // Each row names a file made beside the program and says whether the download must keep it.
    struct Leftover {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool kept;
    };
    // Declared before the table so that the lock taken in its row stays held, like a running
    // launcher's, until the test ends.
    files::Fd held;
    const std::vector<Leftover> table = {
        {".orvex-launcher.update-Killed1", [](const fs::path& p) { std::ofstream(p) << "partial"; }, false},
        {".orvex-launcher.update-Held01",
         [&](const fs::path& p) {
             std::ofstream(p) << "busy";
             // flock needs only an open descriptor, so an exclusive lock on a read-only one marks
             // the file as in use.
             held = files::Fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
             ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
         },
         true},
        {".orvex-launcher.update-Link01", [&](const fs::path& p) { fs::create_symlink(outside, p); }, false},
        {"unrelated", [](const fs::path& p) { std::ofstream(p) << "kept"; }, true},
        {".orvex-launcher.updates", [](const fs::path& p) { std::ofstream(p) << "kept"; }, true},
    };
    std::vector<std::string> kept;
    // An unlocked file with the download prefix is removed and the locked one stays. A symlink
    // with that prefix is removed without touching its target, and names outside the prefix stay.
    for (const auto& l : table) {
        l.make(bin / l.name);
        if (l.kept) kept.push_back(l.name);
    }
    // set_difference and includes below need sorted ranges; leftovers() sorts its own result.
    std::sort(kept.begin(), kept.end());

    selfupdate::Updater first(config(), nullptr);
    auto offer = first.check();
    ASSERT_TRUE(offer && *offer);
    ASSERT_TRUE(first.download((*offer)->first, {}));
    // What is left: the kept rows and the new download.
    const auto after_first = leftovers();
    std::vector<std::string> downloads;
    std::ranges::set_difference(after_first, kept, std::back_inserter(downloads));
    ASSERT_EQ(downloads.size(), 1u) << ::testing::PrintToString(after_first);
    EXPECT_EQ(after_first.size(), kept.size() + 1) << ::testing::PrintToString(after_first);
    // Removing the symlink left the file it pointed to unchanged.
    EXPECT_EQ(slurp(outside), "not ours");

    // Another launcher's download leaves the first one's waiting download alone.
    selfupdate::Updater second(config(), nullptr);
    auto offer2 = second.check();
    ASSERT_TRUE(offer2 && *offer2);
    ASSERT_TRUE(second.download((*offer2)->first, {}));
    const auto after_second = leftovers();
    EXPECT_EQ(after_second.size(), kept.size() + 2) << ::testing::PrintToString(after_second);
    // includes also shows that the first download kept its name.
    EXPECT_TRUE(std::ranges::includes(after_second, after_first)) << ::testing::PrintToString(after_second);

    // discard drops each updater's own download, leaving only the kept rows and the untouched old
    // program.
    first.discard();
    second.discard();
    EXPECT_EQ(leftovers(), kept);
    EXPECT_EQ(slurp(program), "old program");
}

TEST_F(SelfUpdate, DownloadThenInstallAsTwoSteps) {
    selfupdate::Updater up(config(), nullptr);
    const auto offer = offered(up);
    ASSERT_TRUE(offer);
    const auto rid = *offer;
    // An install before any download is refused with its own message.
    EXPECT_EQ(up.install(rid).error(), "The update has not been downloaded.");
    ASSERT_TRUE(up.download(rid, {}));
    EXPECT_EQ(slurp(program), "old program");
    EXPECT_EQ(leftovers().size(), 1u);  // the verified file waits beside the program
    ASSERT_TRUE(up.install(rid));
    EXPECT_EQ(slurp(program), payload);
    EXPECT_TRUE(leftovers().empty());
    // rid + 1 was never offered, so even a download is refused.
    EXPECT_EQ(up.download(rid + 1, {}).error(), "No update with that id was offered. Check for updates again.");
}

TEST_F(SelfUpdate, OneDownloadOrInstallAtATime) {
    selfupdate::Updater up(config(), nullptr);
    const auto offer = offered(up);
    ASSERT_TRUE(offer);
    const auto rid = *offer;
    std::vector<std::string> answers;
    Events events;
    // started is called from inside download_and_install on this thread, while the updater is
    // busy.
    events.started = [&](std::optional<std::uint64_t>) {
        // Another thread asks while this download holds the updater.
        answers = std::async(std::launch::async, [&] {
                      std::vector<std::string> got;
                      for (const auto& r : {up.download(rid, {}), up.install(rid), up.download_and_install(rid, {})})
                          got.push_back(r ? "done" : r.error());
                      return got;
                  }).get();
    };
    ASSERT_TRUE(up.download_and_install(rid, events));
    // All three entry points refuse with the same ALREADY_RUNNING text, and the first update still
    // completes.
    EXPECT_EQ(answers, std::vector<std::string>(3, std::string(ALREADY_RUNNING)));
    EXPECT_EQ(slurp(program), payload);
}

// The page tells this refusal from the others by its words.
TEST(SelfUpdateTexts, ThePageMatchesTheAlreadyRunningRefusal) {
    // Reads the page source at ORVEX_PAGE_UPDATE as text.
    auto text = files::Reader{}.read(ORVEX_PAGE_UPDATE);
    ASSERT_TRUE(text) << text.error();
    constexpr std::string_view declared = "export const ALREADY_RUNNING = \"";
    const auto at = text->find(declared);
    ASSERT_NE(at, std::string::npos) << "no `" << declared << "` in " << ORVEX_PAGE_UPDATE;
    const auto from = at + declared.size();
    // The literal runs from just after the opening quote to the next quote, so it must contain no
    // escaped quote.
    EXPECT_EQ(text->substr(from, text->find('"', from) - from), ALREADY_RUNNING);
}

TEST_F(SelfUpdate, RefusalsLeaveTheProgramAlone) {
    const Signer other(0x17), same_id(0x42);
    std::string flipped = payload;
    // Flips one bit in the middle of the payload and keeps the length of the signed file.
    flipped[100000] ^= 0x20;
    struct Case {
        std::string name;
        std::function<void(Config&)> setup;
        std::string error;
        bool fetched = true;  // the program file was asked for
    } cases[] = {
        {"a byte changed", [&](Config&) { web.text("/o/r/orvex-launcher", flipped); },
         "The update was refused: the signature does not match the file."},
        {"another key", [&](Config&) { web.text("/latest.json", manifest("0.3.0", other.signature_file(payload))); },
         "The update was refused: the signature was made with another key (key id 1717171717171717, expected "
         "4242424242424242).",
         false},
        {"another key with the same id",
         [&](Config&) { web.text("/latest.json", manifest("0.3.0", same_id.signature_file(payload))); },
         "The update was refused: the signature does not match the file."},
        {"an edited trusted comment",
         [&](Config&) {
             auto text = *minisign::base64_decode(signer.signature_file(payload, "timestamp:1"));
             // "timestamp:1" is 11 characters; changing its digit leaves the signature line valid
             // but breaks the global signature.
             text.replace(text.find("timestamp:1"), 11, "timestamp:2");
             web.text("/latest.json", manifest("0.3.0", b64(text)));
         },
         "The update was refused: the trusted comment does not match its signature."},
        {"no signature", [&](Config&) { web.text("/latest.json", manifest("0.3.0", "")); },
         "The update was refused: the signature is not a minisign signature file.", false},
        {"too large", [&](Config& c) { c.max_program = 100 * 1024; }, "The update is larger than 102400 bytes."},
        {"not found", [&](Config&) { web.text("/o/r/orvex-launcher", "no", 404); },
         "The update could not be downloaded: the server answered 404."},
        {"a game runs", [&](Config&) {}, "Trainer is running. Close the game first.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the correct manifest and program, since earlier cases changed the
        // routes.
        serve("0.3.0");
        web.text("/o/r/orvex-launcher", payload);
        Config cfg = config();
        c.setup(cfg);
        // Only the running-game case has this callback return a message, and the expected refusal
        // is that message unchanged.
        selfupdate::Updater up(cfg, [&]() -> std::optional<std::string> {
            if (c.name == "a game runs") return "Trainer is running. Close the game first.";
            return std::nullopt;
        });
        auto offer = up.check();
        ASSERT_TRUE(offer && *offer) << (offer ? "nothing offered" : offer.error());
        // Clearing the log after check means count sees only the requests made by the download.
        web.clear_log();
        auto r = up.download_and_install((*offer)->first, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        // Refusals decided by the signature's key id, a missing signature or a running game come
        // before the program is fetched.
        EXPECT_EQ(web.count("/o/r/orvex-launcher") > 0, c.fetched);
        EXPECT_EQ(slurp(program), "old program");
        EXPECT_EQ(fs::status(program).permissions(), fs::perms(0751));
        // A refused download leaves no file beside the program.
        EXPECT_TRUE(leftovers().empty());
    }
}

}  // namespace orvex::selfupdate
