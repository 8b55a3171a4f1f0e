/*
 * Runs the install_version, list_remote and remove_version commands through a test harness against
 * local HTTP servers, then checks the files left on disk, the events sent to the host and the
 * exact error text. SetUp points the harness's HTTP service at the hub, serves an empty atom feed
 * so the release list comes from the API, and publishes one release whose checksum list matches
 * the program bytes. Tests change that setup with serve_release or with_settings before a call,
 * and read results back through listing, versions and downloads.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "versions/commands.hpp"
#include "orvex/digest.hpp"
#include "testhttp/server.hpp"
#include "versions/install.hpp"
#include "versions/versions.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;
using Event = testcore::RecordingHost::Event;

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    // The key given with a command is one its arguments must carry; InstallRefusals checks the
    // error text when tag is left out of install_version.
    return {
        {"list_remote", answer(cmd::list_remote)},
        {"install_version", answer(cmd::install_version, "tag")},
        {"remove_version", answer(cmd::remove_version, "id")},
    };
}

// The asset name an install picks for this system; ReleaseFileProblems shows that a release
// without it is refused.
const std::string PROGRAM = "orvex-standalone-0.2.9-linux-x86_64.AppImage";
// Served as the program download; its SHA-256 is what the checksum list must hold, and the
// installed copy must end up with mode 0755.
const std::string PROGRAM_BYTES = "#!/bin/sh\necho orvex\n";
const std::string LIST_PATH = "/repos/Project-Dunel/orvex/releases";
// Download prefix on the web host for tag v0.2.9; counting requests under it shows whether files
// came from this host or from the API.
const std::string DL = "/Project-Dunel/orvex/releases/download/v0.2.9/";

class VersionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Set first so that every command the harness runs talks only to the local hub.
        h.app.services.http = hub.client();
        // The feed never agrees with an empty cache, so the API list is asked.
        hub.web.text("/Project-Dunel/orvex/releases.atom", "<feed></feed>");
        // Each checksum line is the hex digest, two spaces, then the file name; with this name and
        // digest every install verifies unless a case republishes.
        serve_release("SHA256SUMS", digest::sha256_hex(PROGRAM_BYTES) + "  " + PROGRAM + "\n");
    }

    // Builds one asset object: url points at the API asset endpoint by id, browser_download_url at
    // the web host. With PROGRAM_BYTES of 21 bytes, asset(PROGRAM, 1, 21) yields size 21 and an
    // API url ending in assets/1.
    std::string asset(const std::string& name, std::size_t id, std::size_t size) const {
        return R"({"name":")" + name + R"(","url":")" + hub.api.url("/repos/Project-Dunel/orvex/releases/assets/") +
               std::to_string(id) + R"(","browser_download_url":")" + hub.web.url(DL + name) + R"(","size":)" +
               std::to_string(size) + "}";
    }
    // Publishes release v0.2.9 with the program and a checksum list of that name.
    void serve_release(const std::string& sums_name, const std::string& sums, bool with_program = true) {
        // Ids 2 for the checksum list and 1 for the program match the assets/2 and assets/1 paths
        // that the token case serves.
        std::string assets = asset(sums_name, 2, sums.size());
        if (with_program) assets = asset(PROGRAM, 1, PROGRAM_BYTES.size()) + "," + assets;
        // A pre-release with no assets comes ahead of v0.2.9; the default listing drops it, and
        // with pre_releases on it appears as not available.
        hub.api.text(LIST_PATH, R"([{"tag_name":"v0.3.0-rc1","prerelease":true},{"tag_name":"v0.2.9","assets":[)" +
                                    assets + "]}]");
        hub.web.text(DL + PROGRAM, PROGRAM_BYTES);
        hub.web.text(DL + sums_name, sums);
    }
    // Four install-progress events whose payload is the JSON text of [tag, step], then
    // version-installed with payload "null"; the vectors are compared whole, so order matters.
    std::vector<Event> expected_events(const std::string& tag) const {
        std::vector<Event> out;
        for (const char* t : {"Looking up the release", "Downloading the checksums", "Downloading orvex", "Unpacking"})
            out.push_back({"install-progress", nlohmann::json::array({tag, t}).dump()});
        out.push_back({"version-installed", "null"});
        return out;
    }
    fs::path versions() const { return h.root.path() / "versions"; }
    // Download folders for installs live here; a finished or failed install must leave it empty.
    fs::path downloads() const { return h.root.path() / "launcher" / "downloads"; }
    // The error_code overload makes a nonexistent folder give an empty list instead of throwing;
    // names are sorted so comparisons don't depend on directory order.
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before h, so it is constructed before the harness and outlives it.
    testhttp::Hub hub;
    testcore::Harness h{rows()};
};

}  // namespace

TEST_F(VersionCommands, InstallPlacesTheVerifiedProgram) {
    auto r = h.call("install_version", {{"tag", "v0.2.9"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(h.host.events(), expected_events("v0.2.9"));
    // Only the program remains, renamed to orvex.AppImage; the checksum file is not kept in the
    // version folder.
    EXPECT_EQ(listing(versions() / "0.2.9"), std::vector<std::string>{"orvex.AppImage"});
    struct stat st {};
    ASSERT_EQ(::stat((versions() / "0.2.9" / "orvex.AppImage").c_str(), &st), 0);
    // The 07777 mask keeps setuid, setgid and sticky bits too, so the mode must be exactly 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(listing(downloads()).empty());
    // Nothing carried a token, and both files came from the public host.
    EXPECT_EQ(hub.web.count(DL), 2u);
    for (const auto& l : hub.log()) EXPECT_FALSE(l.header("Authorization"));

    // An installed version is never replaced.
    auto again = h.call("install_version", {{"tag", "0.2.9"}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Version 0.2.9 is already installed.");

    // The release list now shows it as installed.
    auto rows = h.call("list_remote");
    ASSERT_TRUE(rows) << rows.error();
    auto j = nlohmann::json::parse(*rows);
    ASSERT_EQ(j.size(), 1u);  // the pre-release is left out
    EXPECT_EQ(j[0]["installed"], true);
    EXPECT_EQ(j[0]["available"], true);
}

// What killed installs and cache writes leave: staging folders, a version folder
// holding only the half-copied program (older launchers), download folders of any
// id, and a temporary cache file of a process that is gone. The next release listing
// or install clears them; a download folder that a running install holds is left alone.
TEST_F(VersionCommands, LeftoversOfACrashAreClearedByTheNextListingOrInstall) {
    // A child that exits at once; after waitpid its pid belongs to a process that is gone, which
    // names a stale temporary cache file.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const fs::path launcher = h.root.path() / "launcher";
    const fs::path stale_tmp = launcher / ("releases-cache.json." + std::to_string(gone) + "-1.tmp");
    // Same name pattern with this process's pid; the listing must leave it, since its writer is
    // still alive.
    const fs::path own_tmp = launcher / ("releases-cache.json." + std::to_string(::getpid()) + "-1.tmp");
    // Recreates every leftover; called twice because the first listing removes them.
    const auto leave = [&] {
        fs::create_directories(downloads() / "0.2.8");
        std::ofstream(downloads() / "0.2.8" / "SHA256SUMS.part") << "half";
        fs::create_directories(downloads() / "0.1.0");
        std::ofstream(stale_tmp) << "{\"etag\":null,\"bo";
        std::ofstream(own_tmp) << "being written";
        fs::create_directories(versions() / "0.2.partial" / "bin");
        fs::create_directories(versions() / "0.1.0");
        // A version folder that holds only a half-copied temporary program, which counts as not
        // installed.
        std::ofstream(versions() / "0.1.0" / ".orvex.AppImage.tmp") << "half";
    };
    fs::create_directories(downloads() / "0.3.0");
    // An exclusive flock on the folder's descriptor marks 0.3.0 as held by a running install, so
    // it must survive both cleanups.
    const int held = ::open((downloads() / "0.3.0").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    leave();
    auto rows = h.call("list_remote");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(listing(downloads()), std::vector<std::string>{"0.3.0"});
    EXPECT_FALSE(fs::exists(stale_tmp));
    EXPECT_TRUE(fs::exists(own_tmp));
    // 0.2.partial and 0.1.0 both go, leaving no version at all.
    EXPECT_TRUE(listing(versions()).empty());

    // A version folder without the program is not installed: the install replaces it.
    leave();
    // An empty folder for the version being installed; the install treats it as not installed and
    // replaces it.
    fs::create_directories(versions() / "0.2.9");
    auto r = h.call("install_version", {{"tag", "v0.2.9"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(listing(versions()), std::vector<std::string>{"0.2.9"});
    EXPECT_EQ(listing(versions() / "0.2.9"), std::vector<std::string>{"orvex.AppImage"});
    EXPECT_EQ(listing(downloads()), std::vector<std::string>{"0.3.0"});
    EXPECT_FALSE(fs::exists(stale_tmp));
    ::close(held);
}

TEST_F(VersionCommands, InstallRefusals) {
    fs::create_directories(versions() / "0.2.8" / "build");
    std::ofstream(versions() / "0.2.8" / "build" / "orvex") << "installed";
    // 0.2.8 holds a file under build and 0.2.7 is a plain file; both count as installed below,
    // unlike the empty folder in the crash case.
    std::ofstream(versions() / "0.2.7") << "a file";
    struct Case {
        std::string tag;
        std::string error;
    };
    // A space or the name local fails the name check; a leading V or v is dropped to form the id,
    // so V0.2.7 becomes 0.2.7. Surrounding spaces are not trimmed: " v0.2.9 " passes the name
    // check yet matches no release tag.
    const Case cases[] = {
        {"v 1", "That version name cannot be installed."}, {"local", "That version name cannot be installed."},
        {"0.2.8", "Version 0.2.8 is already installed."},  {"V0.2.7", "Version 0.2.7 is already installed."},
        {" v0.2.9 ", "The release is not in the list."},   {"v9.9.9", "The release is not in the list."},
    };
    for (const auto& c : cases) {
        auto r = h.call("install_version", {{"tag", c.tag}});
        ASSERT_FALSE(r) << c.tag;
        EXPECT_EQ(r.error(), c.error);
    }
    // No refusal creates the version folder or a download folder.
    EXPECT_FALSE(fs::exists(versions() / "0.2.9"));
    EXPECT_FALSE(fs::exists(downloads()));
    auto missing = h.call("install_version");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `tag` for command `install_version`: command install_version missing required key tag");
}

TEST_F(VersionCommands, ReleaseFileProblems) {
    struct Case {
        std::string sums_name;
        std::string sums;
        bool with_program;
        std::string error;  // empty: installs
    };
    const std::string good = digest::sha256_hex(PROGRAM_BYTES);
    // Lowercase sha256sums with the binary marker * and a CRLF line is accepted; SHA256SUMS.txt is
    // not taken as the checksum file. A mismatch reports the expected digest first, then the
    // computed one, and non-UTF-8 bytes give a decode error.
    const Case cases[] = {
        {"sha256sums", good + " *" + PROGRAM + "\r\n", true, ""},
        {"SHA256SUMS.txt", good + "  " + PROGRAM + "\n", true,
         "The release has no SHA256SUMS file, so the download cannot be checked."},
        {"SHA256SUMS", good + "  " + PROGRAM + "\n", false, "The release has no file for this system."},
        {"SHA256SUMS", good + "  other.AppImage\n", true, "SHA256SUMS has no entry for " + PROGRAM + "."},
        {"SHA256SUMS", std::string(64, 'f') + "  " + PROGRAM + "\n", true,
         "the download does not match its checksum (expected " + std::string(64, 'f') + ", got " + good + ")"},
        {"SHA256SUMS", "\xff\xfe  " + PROGRAM + "\n", true, "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // Both folders are wiped so each case starts with no version and no release cache.
        fs::remove_all(versions());
        fs::remove_all(h.root.path() / "launcher");
        serve_release(c.sums_name, c.sums, c.with_program);
        auto r = h.call("install_version", {{"tag", "v0.2.9"}});
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.sums_name << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error(), c.error);
            EXPECT_FALSE(fs::exists(versions() / "0.2.9")) << c.error;
        }
        // The download folder is emptied on success and on failure alike.
        EXPECT_TRUE(listing(downloads()).empty()) << c.error;
    }
}

TEST_F(VersionCommands, TokenDownloadsUseTheApiAndItsFailureIsFinal) {
    h.app.with_settings([](core::Settings& s) { s.token = "tok"; });
    // With a token, files come from the API asset endpoints; this checksum line uses a single
    // space separator and still verifies.
    hub.api.text("/repos/Project-Dunel/orvex/releases/assets/2", digest::sha256_hex(PROGRAM_BYTES) + " " + PROGRAM);
    hub.api.text("/repos/Project-Dunel/orvex/releases/assets/1", PROGRAM_BYTES);
    auto ok = h.call("install_version", {{"tag", "v0.2.9"}});
    ASSERT_TRUE(ok) << ok.error();
    // No request reached the web host, so both files went through the API with the bearer token.
    EXPECT_EQ(hub.web.count(DL), 0u);
    for (const auto& l : hub.api.log()) EXPECT_EQ(l.header("Authorization"), "Bearer tok") << l.path;

    fs::remove_all(versions());
    // A 500 from the API program endpoint ends the install with that error; no version folder is
    // left.
    hub.api.text("/repos/Project-Dunel/orvex/releases/assets/1", "busy", 500);
    auto failed = h.call("install_version", {{"tag", "v0.2.9"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the server answered 500");
    EXPECT_FALSE(fs::exists(versions() / "0.2.9"));
}

TEST_F(VersionCommands, FailedPlacementLeavesNothingAndCanBeRetried) {
    // "versions" is a file, so the version folder cannot be made.
    std::ofstream(versions()) << "in the way";
    auto r = h.call("install_version", {{"tag", "v0.2.9"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File exists (os error 17)");  // mkdir of "versions"
    EXPECT_TRUE(listing(downloads()).empty());
    // With the file gone, the same install goes through.
    fs::remove(versions());
    auto again = h.call("install_version", {{"tag", "v0.2.9"}});
    EXPECT_TRUE(again) << again.error();
}

TEST_F(VersionCommands, SecondInstallOfTheSameVersionIsRefused) {
    testhttp::Answer slow;
    slow.body = PROGRAM_BYTES;
    // Delaying the response head keeps the first install in the middle of its program download.
    slow.head_delay = std::chrono::milliseconds(800);
    hub.web.answer(DL + PROGRAM, slow);
    std::expected<void, std::string> first;
    // Calls the installer directly on another thread with the app's services and default settings;
    // the progress callback ignores every event.
    std::thread t([&] {
        first = install::install_blocking(h.app.services.claims, h.app.services.http, h.app.services.files,
                                          h.root.path(), core::Settings{}, "v0.2.9", [](auto) {});
    });
    while (hub.web.count(DL + PROGRAM) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The tag without v has the same id, so the running install blocks it.
    auto second = h.call("install_version", {{"tag", "0.2.9"}});
    t.join();
    ASSERT_TRUE(first) << first.error();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Version 0.2.9 is being installed already. Wait for it to finish.");
    EXPECT_TRUE(fs::exists(versions() / "0.2.9" / "orvex.AppImage"));
}

TEST_F(VersionCommands, ListRemoteErrorsAndRows) {
    // With the empty feed and a 500 from the API, there is no list to fall back on.
    hub.api.text(LIST_PATH, "x", 500);
    auto r = h.call("list_remote");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the server answered 500");

    // The checksum text is never checked during listing, so "x" still gives a normal list.
    serve_release("SHA256SUMS", "x");
    h.app.with_settings([](core::Settings& s) { s.pre_releases = true; });
    auto rows = h.call("list_remote");
    ASSERT_TRUE(rows) << rows.error();
    auto j = nlohmann::json::parse(*rows);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["tag"], "v0.3.0-rc1");
    // The pre-release has no assets, so it is not available.
    EXPECT_EQ(j[0]["available"], false);
    EXPECT_EQ(j[1]["size"], PROGRAM_BYTES.size());
}

TEST_F(VersionCommands, RemoveVersion) {
    auto l = h.root.layout();
    ASSERT_TRUE(core::profile::list(files::Reader{}, l));
    fs::create_directories(versions() / "0.2.9");  // no program needed
    fs::create_directories(versions() / "0.2.8");
    std::ofstream(versions() / "0.2.8" / "orvex") << "x";
    fs::create_directories(h.root.path() / "outside");
    std::ofstream(h.root.path() / "outside" / "keep") << "keep";
    // Links out of the versions folder: removing 0.2.8 must not follow its inner link, and 0.2.7
    // is itself a link.
    fs::create_directory_symlink(h.root.path() / "outside", versions() / "0.2.8" / "link");
    fs::create_directory_symlink(h.root.path() / "outside", versions() / "0.2.7");
    core::ProfileFile pf;
    pf.version = "0.2.8";
    // Two profiles use 0.2.8; the refusal names White.
    ASSERT_TRUE(core::profile::write_file(l.profile("White"), pf));
    ASSERT_TRUE(core::profile::write_file(l.profile("zed"), pf));

    struct Case {
        std::string id;
        std::string error;  // empty: removed
    };
    // Ids are checked as they stand: an uppercase V, a leading space or .. is not a version name,
    // and a name with nothing under versions is reported as not installed.
    const Case cases[] = {
        {"V0.2.9", "That is not a version name."},
        {" 0.2.9", "That is not a version name."},
        {"..", "That is not a version name."},
        {"0.2.8", "The profile White uses version 0.2.8. Change it first."},
        {"0.3.0", "Version 0.3.0 is not installed."},
        {"0.2.9", ""},
        {"0.2.7", ""},  // a link is removed as a link
    };
    for (const auto& c : cases) {
        auto r = h.call("remove_version", {{"id", c.id}});
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.id << ": " << r.error();
            EXPECT_EQ(*r, "null");
            // symlink_status so that a link left behind would still count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(versions() / c.id)));
        } else {
            ASSERT_FALSE(r) << c.id;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // Once no profile uses 0.2.8, it can be removed, and the file behind its inner link survives.
    pf.version = "latest";
    ASSERT_TRUE(core::profile::write_file(l.profile("White"), pf));
    ASSERT_TRUE(core::profile::write_file(l.profile("zed"), pf));
    ASSERT_TRUE(h.call("remove_version", {{"id", "0.2.8"}}));
    EXPECT_FALSE(fs::exists(versions() / "0.2.8"));
    EXPECT_EQ(std::ifstream(h.root.path() / "outside" / "keep").rdbuf() != nullptr, true);
    EXPECT_TRUE(fs::exists(h.root.path() / "outside" / "keep"));
}

// A reinstall killed once the new copy is in, where the file system refuses to swap
// folders: removing the version before any listing leaves nothing that brings the
// old copy back, whole (killed before its record went) or half removed.
TEST_F(VersionCommands, RemovingAfterAReinstallCutShortLeavesNoOldCopy) {
    // Repeats the crash at each of three kill points, rebuilding the old copy each time.
    for (const char* kill_at : {"in", "unrecord", "remove"}) {
        SCOPED_TRACE(kill_at);
        const fs::path version = versions() / "0.2.9";
        fs::create_directories(version / "data");
        std::ofstream(version / "orvex") << "old";
        std::ofstream(version / "data" / "a") << "old";
        ASSERT_TRUE(testcore::replace_killed_at(
            version, kill_at, [](const fs::path& staged) { std::ofstream(staged / "orvex") << "new"; }, "data"));

        // The removal comes before any listing, so no earlier cleanup has run.
        EXPECT_EQ(h.call("remove_version", {{"id", "0.2.9"}}), "null");
        // The cleanup after removal must bring back neither the old copy nor any temporary folder.
        install::clear_leftovers(h.app.services.claims, h.root.path());
        EXPECT_EQ(installed(h.app.layout), std::vector<std::string>{});
        EXPECT_FALSE(testcore::holds_temporary(versions()));
    }
}

}  // namespace orvex::versions
