/*
 * Tests moving a profile's game data folder: reading config.txt's data_root line, choosing the
 * source folder, path keys and staging names, the order of refusal checks, the rename of a
 * profile's own folder, and the staged, verified copy of a shared folder. The Move fixture gives
 * each test a fresh folder D with data root D/orvex and the default profiles, points XDG_DATA_HOME
 * at D, and runs every move with its own claims registry, reader and probes. Probe hooks fire at
 * fixed points inside the move, letting a test make a step fail, change the copy or record order;
 * tests reset them after use. Several tests fork a child that exits inside a hook, standing for a
 * kill, and then check what the next listing or move does.
 */
#include "datamove/datamove.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <optional>
#include <string>

#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::datamove {

namespace fs = std::filesystem;

namespace {

// Parent folders are made first and the file is truncated, so a second call with the same path
// replaces the content instead of appending.
void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A failed read yields a fixed text instead of an error, so an expectation on the content fails
// with a readable value rather than aborting the test.
std::string slurp(const fs::path& p) {
    auto r = files::Reader{}.read(p);
    return r ? *r : "<unreadable>";
}

// A fresh folder D with the data root D/orvex; XDG_DATA_HOME points at D so the
// move finds the same home folder.
class Move : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, which is why the template lives in a writable string
    // and is read back afterwards.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvex-move-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // saved_xdg stays empty when the variable was unset, so TearDown can unset it again
        // instead of setting it to an empty value.
        if (const char* old = ::getenv("XDG_DATA_HOME")) saved_xdg = old;
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // The root is D/orvex to match XDG_DATA_HOME/orvex, so the move's own home folder lookup
        // lands on l.root.
        l = core::layout::Layout{dir / "orvex"};
        ASSERT_TRUE(core::profile::ensure_default(files::Reader{}, l.root));
    }
    // Folders under dir and in extra are removed with the error_code overloads, so a failed
    // cleanup never throws out of TearDown.
    void TearDown() override {
        if (saved_xdg)
            ::setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(dir, ec);
        for (const fs::path& p : extra) fs::remove_all(p, ec);
    }

    // A data folder with the marker and a small nested tree.
    fs::path make_data(const fs::path& at) {
        // The marker file is what a move requires of its source; save.bin holds 70000 'x' bytes
        // then "tail", 70004 bytes in all, the size later tests check, and the empty folder shows
        // that empty folders are copied too.
        put(at / "orvex_manifest.json", "{}");
        put(at / "save.bin", std::string(70000, 'x') + "tail");
        put(at / "deep" / "er" / "file.txt", "nested");
        fs::create_directories(at / "empty");
        return at;
    }
    // Goes through set_data_root, which applies the launcher's checks, and fails the test if the
    // folder is refused.
    void own_folder(const std::string& name, const fs::path& data) {
        ASSERT_TRUE(core::profile::set_data_root(files::Reader{}, l, name, data.string()));
    }
    // A data folder the launcher refuses to set, as an older launcher or a hand edit
    // may have stored it.
    void stored_folder(const std::string& name, const fs::path& data) {
        // Writes data_root straight into the profile file, bypassing set_data_root's checks, so a
        // test can start from a folder the launcher would not accept.
        core::ProfileFile f = core::profile::read_file(files::Reader{}, l.profile(name));
        f.data_root = data.string();
        ASSERT_TRUE(core::profile::write_file(l.profile(name), f));
    }
    std::string data_root_of(const std::string& name) {
        return core::profile::read_file(files::Reader{}, l.profile(name)).data_root;
    }

    // The move with this test's claims, reader and probes.
    std::expected<std::string, std::string> move_profile_data(const core::layout::Layout& layout, std::string_view name,
                                                              std::string_view to,
                                                              const std::function<bool()>& running = {}) {
        // Every move in a test shares the fixture's claims registry, so a move started from inside
        // a probe sees the claims of the one already running.
        return datamove::move_profile_data(claims, reader, layout, name, to, running, probes);
    }

    fs::path dir;
    core::layout::Layout l;
    // One registry for the whole test: moving and hold_for_start read the same claims the moves
    // take.
    claims::Registry claims;
    // Replaced by a failing reader in some cases and reset to a plain Reader afterwards.
    files::Reader reader;
    // All hooks start empty, so a default-built Probes lets the move run without interference.
    datamove::Probes probes;
    std::optional<std::string> saved_xdg;
    // Folders created outside dir, such as under /dev/shm, that TearDown must also remove.
    std::vector<fs::path> extra;
};

// The key must be followed directly by '=', case-sensitive; blanks around the whole line and the
// value, including the Unicode spaces in the last case, are trimmed. Empty values are skipped:
// "data_root=\ndata_root=  \ndata_root=/b" gives "/b" because the first two values trim to
// nothing.
TEST(DataRootLine, FirstNonEmptyValueWins) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"blanks around", "rom=/x.nds\n   data_root=/games/data   \n", "/games/data"},
        {"carriage return", "data_root=/a\r\n", "/a"},
        {"blank before equals", "data_root = /x\n", std::nullopt},
        {"upper case", "DATA_ROOT=/x\n", std::nullopt},
        {"empty value skipped", "data_root=\ndata_root=  \ndata_root=/b\n", "/b"},
        {"first wins", "data_root=/one\ndata_root=/two", "/one"},
        {"no line", "rom=/x.nds\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"unicode blanks", "\u3000data_root=\u00a0/c\u2003\n", "/c"},
    };
    // The case name is streamed into the failure message so a mismatch names which input it was.
    for (const auto& c : cases) EXPECT_EQ(datamove::config_data_root(c.text), c.want) << c.name;
}

// The order of choice: a profile's own folder always wins, then a data_root line in
// home/config.txt, then home/extract.
TEST_F(Move, SourceFor) {
    const fs::path home = l.root;
    EXPECT_EQ(datamove::source_for(files::Reader{}, home, ""), home / "extract");
    EXPECT_EQ(datamove::source_for(files::Reader{}, home, "/own/place"), fs::path("/own/place"));
    put(home / "config.txt", "rom=/r.nds\n  data_root=/games/data  \n");
    EXPECT_EQ(datamove::source_for(files::Reader{}, home, ""), fs::path("/games/data"));
    EXPECT_EQ(datamove::source_for(files::Reader{}, home, "/own/place"), fs::path("/own/place"));
    // A file that is not valid UTF-8 is ignored as a whole, even though its data_root line is
    // readable, so the source falls back to extract.
    put(home / "config.txt", "data_root=/games/data\n\xff\n");  // not UTF-8: not read
    EXPECT_EQ(datamove::source_for(files::Reader{}, home, ""), home / "extract");

    // A pipe is not opened: that would wait for a writer for ever. A reader still
    // waiting after two seconds fails; a writer opened and closed then lets it end.
    fs::remove(home / "config.txt");
    // config.txt is replaced by a named pipe with no writer; opening it for reading would block.
    ASSERT_EQ(::mkfifo((home / "config.txt").c_str(), 0644), 0);
    std::promise<fs::path> done;
    auto result = done.get_future();
    // source_for runs on its own thread so a blocking open cannot hang the test itself, only delay
    // this check.
    std::thread reader([&] { done.set_value(datamove::source_for(files::Reader{}, home, "")); });
    // finished is taken before any writer exists, so it is true only if source_for returned
    // without opening the pipe.
    const bool finished = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Opening the pipe read-write and non-blocking, then closing it, releases a reader stuck in
    // open, so join below cannot wait for ever even if the check failed.
    if (const int fd = ::open((home / "config.txt").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    reader.join();
    EXPECT_TRUE(finished);
    // The pipe is treated like an unreadable file: the source falls back to home/extract.
    EXPECT_EQ(result.get(), home / "extract");
}

// key resolves links in the part of a path that exists and appends the rest unchanged:
// link/new/deeper becomes canonical(real)/new/deeper although new does not exist.
TEST_F(Move, KeysAndPrefixes) {
    fs::create_directories(dir / "real" / "sub");
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(core::layout::key(dir / "link" / "sub"), fs::canonical(dir / "real" / "sub"));
    EXPECT_EQ(core::layout::key(dir / "link" / "new" / "deeper"), fs::canonical(dir / "real") / "new" / "deeper");
    EXPECT_TRUE(core::layout::same_key(core::layout::key(dir / "real/"), core::layout::key(dir / "link")));
    // starts_with compares whole path components, so /a/bc is not under /a/b, and a trailing slash
    // on the prefix does not matter.
    EXPECT_FALSE(core::layout::starts_with("/a/bc", "/a/b"));
    EXPECT_TRUE(core::layout::starts_with("/a/b/c", "/a/b"));
    EXPECT_TRUE(core::layout::starts_with("/a/b", "/a/b/"));
}

// The staging folder sits beside the target with ".moving" added to its last component; a trailing
// slash is dropped first, and "/" gives "/.moving".
TEST(StagingPath, BesideTheTarget) {
    struct Case {
        fs::path to, want;
    } cases[] = {
        {"/media/big/GameData", "/media/big/GameData.moving"},
        {"/media/big/GameData/", "/media/big/GameData.moving"},
        {"/", "/.moving"},
    };
    for (const auto& c : cases) EXPECT_EQ(datamove::staging_path(c.to), c.want) << c.to;
}

// Each case stops at the first check it fails, so the order of the rows mirrors the order of the
// checks; successes are the "already there" answers, which change nothing.
TEST_F(Move, ChecksInOrder) {
    const fs::path data = make_data(dir / "mine");
    own_folder("Black", data);
    put(dir / "a-file", "x");
    // A folder holding only a hidden file still counts as not empty.
    put(dir / "full" / ".hidden", "x");
    fs::create_symlink(data, dir / "link-to-mine");
    // Bare's profile folder is made by hand, and its data folder holds a file but no marker.
    fs::create_directories(l.profile("Bare"));
    put(dir / "bare" / "something", "no marker");
    ASSERT_TRUE(core::profile::set_data_root(files::Reader{}, l, "Bare", (dir / "bare").string()));

    struct Case {
        const char* name;
        std::string profile, to;
        bool ok;
        std::string text;
    } cases[] = {
        {"no profile", "Nobody", (dir / "x").string(), false, "There is no profile named Nobody."},
        {"empty target", "Black", "   ", false, "The folder must be a full path."},
        {"relative", "Black", "games/data", false, "The folder must be a full path."},
        {"a file", "Black", (dir / "a-file").string(), false, "That path is a file, not a folder."},
        {"no marker", "Bare", (dir / "elsewhere").string(), false, "There is no game data to move."},
        {"same folder", "Black", data.string(), true, "The data is already there."},
        {"trailing slash", "Black", data.string() + "/", true, "The data is already there."},
        {"link to it", "Black", (dir / "link-to-mine").string(), true, "The data is already there."},
        {"inside", "Black", (data / "deep" / "new").string(), false, "The new folder is inside the old one."},
        {"contains", "Black", dir.string(), false, "The new folder contains the old one."},
        {"not empty", "Black", (dir / "full").string(), false, "The new folder is not empty."},
    };
    // ok decides whether the answer or the error is compared with the expected text.
    for (const auto& c : cases) {
        auto r = move_profile_data(l, c.profile, c.to);
        ASSERT_EQ(r.has_value(), c.ok) << c.name;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text) << c.name;
    }
    // Nothing moved and the setting is as it was.
    EXPECT_EQ(data_root_of("Black"), data.string());
    EXPECT_EQ(slurp(data / "deep/er/file.txt"), "nested");
    // No case may leave the profile marked as moving.
    EXPECT_FALSE(datamove::moving(claims, "Black"));
}

// An empty XDG_DATA_HOME and no HOME leave no home folder; the move is refused with this text
// instead of failing later.
TEST_F(Move, NoHomeFolder) {
    std::optional<std::string> home;
    if (const char* h = ::getenv("HOME")) home = h;
    ::setenv("XDG_DATA_HOME", "", 1);
    ::unsetenv("HOME");
    auto r = move_profile_data(l, "Black", "/x");
    // HOME is restored before the assertions so a failure cannot leave it unset; XDG_DATA_HOME is
    // restored by TearDown.
    if (home) ::setenv("HOME", home->c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not find the game's folder.");
}

// A profile's own folder on the same file system is moved by a single rename, so the file keeps
// its inode.
TEST_F(Move, OwnFolderByRename) {
    const fs::path data = make_data(dir / "mine");
    own_folder("Black", data);
    struct stat before {};
    ASSERT_EQ(::stat((data / "save.bin").c_str(), &before), 0);
    const fs::path to = dir / "new" / "place";  // the parent is made
    // Blanks and a newline around the target are trimmed, and the answer names the trimmed path.
    auto r = move_profile_data(l, "Black", "  " + to.string() + " \n");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "The data is now at " + to.string() + ".");
    EXPECT_FALSE(fs::exists(data));
    struct stat st {};
    ASSERT_EQ(::stat((to / "save.bin").c_str(), &st), 0);
    // An equal inode number proves the file was renamed, since a copy would get a new one.
    EXPECT_EQ(st.st_ino, before.st_ino);  // renamed, not copied
    EXPECT_EQ(data_root_of("Black"), to.string());
}

// An existing but empty target folder is accepted and ends up holding the data.
TEST_F(Move, EmptyTargetFolderIsReplaced) {
    const fs::path data = make_data(dir / "mine");
    own_folder("Black", data);
    fs::create_directories(dir / "target");
    auto r = move_profile_data(l, "Black", (dir / "target").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(slurp(dir / "target" / "deep/er/file.txt"), "nested");
}

// Black has no folder of its own, so its source is the shared extract folder, which is copied and
// kept.
TEST_F(Move, SharedDefaultFolderIsCopiedAndKept) {
    const fs::path extract = make_data(l.root / "extract");
    ::chmod((extract / "deep/er/file.txt").c_str(), 0600);
    const fs::path to = dir / "black-data";
    auto r = move_profile_data(l, "Black", to.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "The data is now at " + to.string() + ". The old copy at " + extract.string() +
                      " stays: other profiles use it.");
    EXPECT_TRUE(datamove::verify(files::Reader{}, extract, to, dir / "unrelated"));
    EXPECT_TRUE(fs::is_directory(to / "empty"));
    struct stat st {};
    ASSERT_EQ(::stat((to / "deep/er/file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Neither the partial marker nor the staging folder is left once the move succeeds.
    EXPECT_FALSE(fs::exists(to / ".orvex_partial"));
    EXPECT_FALSE(fs::exists(datamove::staging_path(to)));
    EXPECT_EQ(data_root_of("Black"), to.string());
    // Only the moved profile's setting changes; White still uses the shared folder.
    EXPECT_EQ(data_root_of("White"), "");
}

// White's source is the folder named by the config's data_root line, which counts as shared: it is
// copied and kept, not moved.
TEST_F(Move, ConfigDataRootLineIsTheSource) {
    const fs::path games = make_data(dir / "games");
    put(l.root / "config.txt", "  data_root=" + games.string() + "  \n");
    auto r = move_profile_data(l, "White", (dir / "w").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find("stays: other profiles use it."), std::string::npos);
    EXPECT_TRUE(fs::exists(games / "orvex_manifest.json"));
    EXPECT_TRUE(fs::exists(dir / "w" / "orvex_manifest.json"));
}

// Across file systems a rename cannot work; the own folder is copied and then the old one removed,
// unlike the shared case.
TEST_F(Move, AcrossFileSystemsCopiesAndRemovesTheOld) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
    char tmpl[] = "/dev/shm/orvex-move-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    extra.push_back(tmpl);
    // Comparing st_dev tells whether /dev/shm really is another file system; if not, this test
    // would only repeat the rename test.
    struct stat a {
    }, b{};
    ::stat(tmpl, &a);
    ::stat(dir.c_str(), &b);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";

    const fs::path data = make_data(dir / "mine");
    own_folder("Black", data);
    const fs::path to = fs::path(tmpl) / "data";
    auto r = move_profile_data(l, "Black", to.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "The data is now at " + to.string() + ".");
    EXPECT_FALSE(fs::exists(data));
    // 70004 is save.bin's full size from make_data: 70000 'x' bytes plus "tail".
    EXPECT_EQ(slurp(to / "save.bin").size(), 70004u);
    EXPECT_EQ(slurp(to / "deep/er/file.txt"), "nested");
    EXPECT_EQ(data_root_of("Black"), to.string());
}

// Shared data always takes the staged copy, which is where these failures live.
TEST_F(Move, StagedCopyFailuresLeaveTheOldData) {
    // Each case spoils the source (or sets a probe) so the staged copy fails; the error is framed
    // with the same opening and closing text, and inner names what went wrong.
    const fs::path extract_at = l.root / "extract";
    struct Case {
        const char* name;
        std::function<void(const fs::path& extract)> spoil;
        std::string inner;  // what the error holds
    } cases[] = {
        {"a link", [](const fs::path& e) { fs::create_symlink("/etc/hostname", e / "deep" / "link"); }, " is a link"},
        {"a pipe", [](const fs::path& e) { ASSERT_EQ(::mkfifo((e / "deep" / "pipe").c_str(), 0644), 0); },
         (extract_at / "deep" / "pipe").string() + " is not a regular file"},
        // Making a device node needs privileges; without them the entry is a pipe.
        {"a device",
         [](const fs::path& e) {
             if (::mknod((e / "deep" / "dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
                 ASSERT_EQ(::mkfifo((e / "deep" / "dev").c_str(), 0644), 0);
             }
         },
         (extract_at / "deep" / "dev").string() + " is not a regular file"},
        // The target's disk fills up part way through a file.
        {"a full disk",
         [this](const fs::path&) {
             // copy_fault returns an errno for a file being copied, 0 meaning no failure; here
             // only save.bin fails, with ENOSPC.
             probes.copy_fault = [](const fs::path& copy) { return copy.filename() == "save.bin" ? ENOSPC : 0; };
         },
         ": No space left on device (os error 28). The old data"},
        // The copy cannot be read back to be compared with the old data.
        {"an unreadable copy",
         [this](const fs::path&) {
             // The failing reader targets the file inside the staging folder, the copy that is
             // read back for comparison.
             const fs::path copied = datamove::staging_path(dir / "target") / "deep" / "er" / "file.txt";
             reader = testcore::failing_on(copied, files::os_error(EIO));
         },
         "the copy did not match (Input/output error (os error 5))"},
    };
    // The same shared folder is rebuilt for each case and removed at the end, and the probe and
    // reader are reset, so one case cannot affect the next.
    for (const auto& c : cases) {
        const fs::path extract = make_data(extract_at);
        c.spoil(extract);
        const fs::path to = dir / "target";
        auto r = move_profile_data(l, "Black", to.string());
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with("Could not copy the game data: ")) << r.error();
        EXPECT_TRUE(r.error().ends_with(". The old data is untouched.")) << r.error();
        EXPECT_NE(r.error().find(c.inner), std::string::npos) << r.error();
        // Whatever failed, the staging folder and the target are gone, the source is whole and the
        // setting unchanged.
        EXPECT_FALSE(fs::exists(datamove::staging_path(to))) << c.name;
        EXPECT_FALSE(fs::exists(to)) << c.name;
        EXPECT_EQ(slurp(extract / "save.bin").size(), 70004u);
        EXPECT_EQ(data_root_of("Black"), "");
        fs::remove_all(extract);
        probes.copy_fault = nullptr;
        reader = files::Reader{};
    }
    // The link's path in the source is named.
    const fs::path extract = make_data(l.root / "extract");
    fs::create_symlink("/etc/hostname", extract / "deep" / "link");
    auto r = move_profile_data(l, "Black", (dir / "target").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not copy the game data: " + (extract / "deep" / "link").string() +
                             " is a link. The old data is untouched.");
}

// after_copy changes the path it is given after copying; each change must make verification fail
// with the named difference, and the source is never touched.
TEST_F(Move, ChangedByteIsCaught) {
    const fs::path extract = make_data(l.root / "extract");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string inner;
    } cases[] = {
        {"byte in the last block",
         [](const fs::path& s) {
             std::fstream f(s / "save.bin", std::ios::in | std::ios::out | std::ios::binary);
             // save.bin holds 70000 'x' at offsets 0 to 69999, so 69999 is its last 'x', just
             // before "tail".
             f.seekp(69999);
             f.put('y');
         },
         "save.bin differs"},
        {"shorter file", [](const fs::path& s) { fs::resize_file(s / "deep/er/file.txt", 3); }, "file.txt differs"},
        {"extra file", [](const fs::path& s) { put(s / "deep" / "more", ""); },
         "different files in " + (extract / "deep").string()},
        {"folder for a file",
         [](const fs::path& s) {
             fs::remove(s / "save.bin");
             fs::create_directory(s / "save.bin");
         },
         "save.bin differs"},
    };
    // extract is made once before the loop and reused, since no case writes to it.
    for (const auto& c : cases) {
        probes.after_copy = c.spoil;
        auto r = move_profile_data(l, "Black", (dir / "target").string());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(),
                  "Could not copy the game data: the copy did not match (" + c.inner + "). The old data is untouched.")
            << c.name;
        // A failed verification removes the staging folder, target.moving.
        EXPECT_FALSE(fs::exists(dir / "target.moving")) << c.name;
        EXPECT_EQ(slurp(extract / "save.bin"), std::string(70000, 'x') + "tail");
    }
}

// A left-over staging folder is cleared only when it holds the partial marker; without it the
// folder counts as the user's and the move is refused, untouched.
TEST_F(Move, LeftOverStagingFolder) {
    make_data(l.root / "extract");
    const fs::path to = dir / "target";
    const fs::path staging = dir / "target.moving";

    put(staging / "junk" / "half", "old");
    auto r = move_profile_data(l, "Black", to.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), staging.string() + " exists. Remove it first.");
    EXPECT_EQ(slurp(staging / "junk" / "half"), "old");

    // With the marker present the old content is cleared, not carried into the target.
    put(staging / ".orvex_partial", "");
    r = move_profile_data(l, "Black", to.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(to / "junk"));
    EXPECT_TRUE(fs::exists(to / "orvex_manifest.json"));
}

// Three failures to save the new setting: after a staged copy, after a rename that can be undone,
// and after one that cannot.
TEST_F(Move, SettingNotSaved) {
    // A folder in profile.json's place makes the save fail; unblocking puts the file back.
    const fs::path profile_json = l.profile("Black") / "profile.json";
    // Moving profile.json aside and putting a folder at its name makes the write of the setting
    // fail.
    auto block_setting = [&](const fs::path&) {
        fs::rename(profile_json, profile_json.native() + ".aside");
        put(profile_json / "x", "");
    };
    auto unblock = [&] {
        fs::remove_all(profile_json);
        fs::rename(profile_json.native() + ".aside", profile_json);
    };

    // Staged copy: the swapped-in copy is removed.
    const fs::path extract = make_data(l.root / "extract");
    probes.before_save = block_setting;
    auto r = move_profile_data(l, "Black", (dir / "staged").string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not save the setting: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" The old data is untouched.")) << r.error();
    // After a staged copy the swapped-in copy is removed and the shared source was never moved.
    EXPECT_FALSE(fs::exists(dir / "staged"));
    EXPECT_TRUE(fs::exists(extract / "orvex_manifest.json"));
    unblock();

    // Fast path: the data is renamed back.
    const fs::path mine = make_data(dir / "mine");
    probes.before_save = nullptr;
    // The probe is cleared first so own_folder's own save of the setting is not blocked.
    own_folder("Black", mine);
    probes.before_save = block_setting;
    r = move_profile_data(l, "Black", (dir / "fast").string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(" The old data is untouched.")) << r.error();
    // The rename is undone: the data is back in its old folder and the target is gone.
    EXPECT_TRUE(fs::exists(mine / "orvex_manifest.json"));
    EXPECT_FALSE(fs::exists(dir / "fast"));
    unblock();

    // Fast path whose way back is blocked too: the answer says where the data is.
    probes.before_save = [&](const fs::path& target) {
        block_setting(target);
        // mine was renamed away, so putting a file there recreates it non-empty, blocking the
        // rename back.
        put(mine / "in-the-way", "x");
    };
    r = move_profile_data(l, "Black", (dir / "fast").string());
    ASSERT_FALSE(r);
    // With the data stranded at the target the answer must not claim the old data is untouched,
    // and must say where it is.
    EXPECT_EQ(r.error().find("The old data is untouched."), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("The data is now at " + (dir / "fast").string()), std::string::npos) << r.error();
    EXPECT_TRUE(fs::exists(dir / "fast" / "orvex_manifest.json"));
    // The next listing points the profile at where the data is.
    probes.before_save = nullptr;
    unblock();
    // finish_move reads what the move left behind and points the profile at the folder the data
    // now lies in.
    datamove::finish_move(claims, reader, l, "Black");
    EXPECT_EQ(data_root_of("Black"), (dir / "fast").string());
}

// The probe runs while the first move is between copy and swap, so the second move sees it under
// way.
TEST_F(Move, SecondMoveWhileMovingIsRefused) {
    make_data(l.root / "extract");
    // Red gets a profile folder by hand so its move reaches the target check.
    fs::create_directories(l.profile("Red"));
    std::optional<std::expected<std::string, std::string>> same_profile, same_target;
    bool marked = false;
    probes.after_copy = [&](const fs::path&) {
        marked = datamove::moving(claims, "Black");
        // Same profile, different target: refused because the profile is being moved.
        same_profile = move_profile_data(l, "Black", (dir / "other").string());
        // Different profile, same target: refused because another move holds that target.
        same_target = move_profile_data(l, "Red", (dir / "target").string());
    };
    auto r = move_profile_data(l, "Black", (dir / "target").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(marked);
    ASSERT_TRUE(same_profile && same_target);
    ASSERT_FALSE(*same_profile);
    EXPECT_EQ(same_profile->error(), datamove::moving_text("Black"));
    EXPECT_EQ(same_profile->error(), "The game data of Black is being moved. Wait until the move ends.");
    ASSERT_FALSE(*same_target);
    EXPECT_EQ(same_target->error(), "Another move is using " + (dir / "target").string() + ". Wait until it ends.");
    // The mark is gone after the move, and the refused move made no folder.
    EXPECT_FALSE(datamove::moving(claims, "Black"));
    EXPECT_FALSE(fs::exists(dir / "other"));
}

// A game being started and a move of the same profile exclude each other whichever
// comes first: no window in which both go ahead.
TEST_F(Move, GameStartAndMoveExcludeEachOther) {
    make_data(l.root / "extract");
    const std::string running = "Black is running. Close the game first.";
    {
        auto hold = datamove::hold_for_start(claims, "Black");  // play is between its checks and the start
        ASSERT_TRUE(hold);
        // The start holds the profile, so the move is refused with the running text before
        // touching anything.
        auto r = move_profile_data(l, "Black", (dir / "a").string());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), running);
    }
    // The game started meanwhile: the move asks once it holds the profile.
    auto r = move_profile_data(l, "Black", (dir / "b").string(), [] { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), running);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));

    // While a move runs, no game of that profile can begin to start.
    std::optional<bool> held;
    // During the move hold_for_start must fail; held records whether it got the hold.
    probes.after_copy = [&](const fs::path&) { held = datamove::hold_for_start(claims, "Black").has_value(); };
    auto moved = move_profile_data(l, "Black", (dir / "c").string(), [] { return false; });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(held, false);
    // Holding for a start succeeds again once the move has released the profile.
    EXPECT_TRUE(datamove::hold_for_start(claims, "Black"));  // free again afterwards
}

// A folder whose move would take the launcher's own data, the home folder or
// another profile's data along, or that lies among the launcher's own folders, is
// refused before anything is touched.
TEST_F(Move, FoldersThatHoldMoreThanTheProfilesDataStay) {
    std::string tmpl = (fs::temp_directory_path() / "orvex-move-to-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path elsewhere = tmpl;
    extra.push_back(elsewhere);
    std::optional<std::string> home;
    if (const char* h = ::getenv("HOME")) home = h;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    own_folder("Black", make_data(dir / "games" / "black"));
    fs::create_directories(l.profile("Mine"));
    // The versions folder is made so that case names an existing folder.
    fs::create_directories(l.root / "versions" / "0.2.9");
    auto inside = [](const fs::path& p) {
        return p.string() + " is part of the launcher's own data. It cannot be moved.";
    };

    struct Case {
        const char* name;
        fs::path folder;
        std::string text;
    } cases[] = {
        {"the data root", l.root, l.root.string() + " holds the launcher's own data. It cannot be moved."},
        {"holds the data root", dir, dir.string() + " holds the launcher's own data. It cannot be moved."},
        {"the home folder", dir / "home",
         (dir / "home").string() + " is or holds the home folder. It cannot be moved."},
        {"holds another profile's folder", dir / "games",
         (dir / "games").string() + " holds the game data of Black too. It cannot be moved."},
        {"the profile's own folder", l.profile("Mine"), inside(l.profile("Mine"))},
        {"another profile's folder", l.profile("Black"), inside(l.profile("Black"))},
        {"the profiles", l.root / "profiles", inside(l.root / "profiles")},
        {"the versions", l.root / "versions", inside(l.root / "versions")},
        {"below the launcher's folder", l.root / "launcher" / "data", inside(l.root / "launcher" / "data")},
    };
    for (const auto& c : cases) {
        // A marker in each folder gets past the "no game data" check, so the refusal comes from
        // the folder's place.
        put(c.folder / "orvex_manifest.json", "{}");
        // stored_folder is needed because set_data_root would refuse these folders.
        stored_folder("Mine", c.folder);
        const fs::path to = elsewhere / "target";
        auto r = move_profile_data(l, "Mine", to.string());
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r ? *r : r.error(), c.text) << c.name;
        EXPECT_FALSE(fs::exists(to)) << c.name;
        EXPECT_FALSE(fs::exists(datamove::staging_path(to))) << c.name;
        EXPECT_TRUE(fs::exists(c.folder / "orvex_manifest.json")) << c.name;
        EXPECT_EQ(data_root_of("Mine"), c.folder.string()) << c.name;
    }
    // HOME is restored here; the fixture only restores XDG_DATA_HOME.
    if (home)
        ::setenv("HOME", home->c_str(), 1);
    else
        ::unsetenv("HOME");
    // Black's data under the games folder survives every refused case.
    EXPECT_EQ(slurp(dir / "games" / "black" / "deep/er/file.txt"), "nested");
}

// The copy (or the rename) is flushed to disk before the setting names the new
// place and before the old copy goes; a failed flush keeps the old data.
TEST_F(Move, FlushedBeforeTheSettingAndTheRemoval) {
    // Run for both ways of moving: a staged copy of the shared folder and a rename of an own
    // folder.
    struct Case {
        const char* name;
        bool own;  // the profile's own folder: one rename
    } cases[] = {{"staged copy", false}, {"rename", true}};
    for (const auto& c : cases) {
        const fs::path source = make_data(c.own ? dir / "mine" : l.root / "extract");
        if (c.own) own_folder("Black", source);
        const std::string before = data_root_of("Black");
        const fs::path to = dir / "target";

        // A flush that fails: the setting and the old data stay.
        probes.flushed = [](const fs::path&) { return EIO; };
        auto r = move_profile_data(l, "Black", to.string());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(),
                  "Could not copy the game data: Input/output error (os error 5). The old data is untouched.")
            << c.name;
        EXPECT_EQ(data_root_of("Black"), before) << c.name;
        EXPECT_EQ(slurp(source / "deep/er/file.txt"), "nested") << c.name;
        EXPECT_FALSE(fs::exists(to)) << c.name;
        EXPECT_FALSE(fs::exists(datamove::staging_path(to))) << c.name;

        // With working flushes the order is recorded: the first event must be a flush and the last
        // the save of the setting.
        std::vector<std::string> events;
        probes.flushed = [&](const fs::path&) {
            events.push_back("flush");
            return 0;
        };
        probes.before_save = [&](const fs::path&) { events.push_back("save"); };
        r = move_profile_data(l, "Black", to.string());
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        ASSERT_GE(events.size(), 2u) << c.name;
        EXPECT_EQ(events.front(), "flush") << c.name;
        EXPECT_EQ(events.back(), "save") << c.name;
        probes.flushed = nullptr;
        probes.before_save = nullptr;
        // Black's own folder is cleared and the folders removed, so the next case starts from the
        // shared default again.
        ASSERT_TRUE(core::profile::set_data_root(files::Reader{}, l, "Black", ""));
        fs::remove_all(to);
        fs::remove_all(source);
    }
}

// Names that differ only in bytes that are not UTF-8 read as the same text; the
// comparison must still pair each file with its own copy. On tmpfs a folder lists
// its entries newest first, so a copy lists them in the other order.
TEST_F(Move, NamesThatAreNotUtf8ArePairedByTheirBytes) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
    char tmpl[] = "/dev/shm/orvex-names-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    extra.push_back(tmpl);
    const fs::path old_dir = fs::path(tmpl) / "old", new_dir = fs::path(tmpl) / "new";
    std::vector<std::string> names;
    for (int b = 0x80; b < 0x90; ++b) names.push_back(std::string("save") + static_cast<char>(b));
    for (std::size_t i = 0; i < names.size(); ++i) put(old_dir / names[i], std::string(i + 1, 'x'));
    // The copies are written in reverse order so the new folder lists them differently from the
    // old.
    for (std::size_t i = names.size(); i-- > 0;) put(new_dir / names[i], std::string(i + 1, 'x'));
    auto r = datamove::verify(files::Reader{}, old_dir, new_dir, fs::path(tmpl) / "unrelated");
    EXPECT_TRUE(r) << r.error();

    // A name whose bytes differ is still a different file.
    fs::rename(new_dir / names[0], new_dir / "save\xff");
    r = datamove::verify(files::Reader{}, old_dir, new_dir, fs::path(tmpl) / "unrelated");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "different files in " + old_dir.string());
}

// A kill while a left-over staging folder is cleared must leave its partial
// marker, or the folder blocks every later move to that target.
TEST_F(Move, ClearingAStagingFolderRemovesItsMarkerLast) {
    make_data(l.root / "extract");
    const fs::path to = dir / "target";
    const fs::path staging = dir / "target.moving";
    for (int stop_at = 0; stop_at < 3; ++stop_at) {
        put(staging / ".orvex_partial", "");
        put(staging / "a" / "half", "old");
        put(staging / "b", "old");
        put(staging / "z" / "c", "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child sets its clearing hook and exits with 2 at the chosen entry, or 3 if it
        // reaches the marker first; _exit skips the test framework's teardown in the child.
        if (child == 0) {
            int seen = 0;
            probes.clearing = [&](const fs::path& entry) {
                if (entry.filename() == ".orvex_partial") ::_exit(3);
                if (seen++ == stop_at) ::_exit(2);
            };
            (void)move_profile_data(l, "Black", to.string());
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit status 2 means the kill came before the marker was reached, so the marker must
        // still be there.
        EXPECT_EQ(WEXITSTATUS(status), 2) << "killed at entry " << stop_at;
        EXPECT_TRUE(fs::exists(staging / ".orvex_partial")) << "killed at entry " << stop_at;
    }
    // With the marker kept, the next move can clear the leftover and succeed.
    auto r = move_profile_data(l, "Black", to.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(to / "b"));
}

// The launcher's own folders are cleared, replaced or deleted by its other work, so
// data moved there would be lost; a link or ".." that ends up there counts too, a
// link made before what it names included, and a loop of links is refused.
TEST_F(Move, TargetsAmongTheLaunchersOwnDataAreRefused) {
    const fs::path mine = make_data(dir / "games" / "mine");
    fs::create_directories(l.profile("P"));
    own_folder("P", mine);
    // A fresh root: no versions folder yet.
    fs::create_directories(l.root / "launcher" / "downloads");
    fs::create_symlink(l.root / "launcher", dir / "into-root");
    // Links made ahead of what they name, which the launcher's own work makes later.
    fs::create_symlink(l.root / "versions", dir / "to-versions");
    fs::create_symlink(l.root / "launcher" / "downloads" / "x", dir / "to-download");
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    auto own = [&](const fs::path& to) {
        return to.string() + " is part of the launcher's own data. Choose a folder outside " + l.root.string() + ".";
    };
    // symlink_status counts a dangling link as present, which exists on the followed path would
    // not.
    auto present = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(p, ec));
    };

    const fs::path loop = dir / "loop-a" / "data";
    const fs::path targets[] = {
        l.root,
        l.root / "launcher" / "downloads" / "gamedata",
        l.root / "versions" / "0.9.0",
        l.profile("P") / ".quillane-download",
        l.profile("Q"),
        dir / "into-root" / "data",
        dir / "none" / ".." / "orvex" / "versions" / "0.9.0",
        dir / "to-versions" / "0.9.0" / "data",
        dir / "to-download",
        loop,
    };
    for (const fs::path& to : targets) {
        // A refused move must leave each target exactly as present or absent as it found it.
        const bool existed = present(to);
        auto r = move_profile_data(l, "P", to.string());
        ASSERT_FALSE(r) << to;
        const std::string want =
            to == loop ? loop.string() + ": Too many levels of symbolic links (os error 40)" : own(to);
        EXPECT_EQ(r.error(), want);
        EXPECT_EQ(present(to), existed) << to;
        EXPECT_FALSE(present(datamove::staging_path(to))) << to;
        EXPECT_EQ(data_root_of("P"), mine.string()) << to;
        EXPECT_EQ(slurp(mine / "deep/er/file.txt"), "nested") << to;
    }
    // The checks made none of the folders the links name, nor the none folder, nor an intent file
    // or a profile Q.
    EXPECT_FALSE(present(l.root / "versions"));
    EXPECT_FALSE(present(l.root / "launcher" / "downloads" / "x"));
    EXPECT_FALSE(fs::exists(dir / "none"));
    EXPECT_FALSE(fs::exists(l.profile("P") / datamove::INTENT));
    EXPECT_EQ(core::profile::list_names(l).size(), 3u);  // Black, White and P: no Q
}

// A launcher killed around the rename of a profile's own data: once renamed, the
// data lies only at the new folder, and the next listing or move of the profile
// points the profile there; not yet renamed, the profile stays as it was.
TEST_F(Move, KilledAroundTheRenameIsFinishedOrDropped) {
    struct Case {
        const char* name;
        bool renamed;     // killed once the data lies at the target, else just before the rename
        bool by_listing;  // then the listing finds it, else the next move of the profile
    } cases[] = {
        {"renamed, then listed", true, true},
        {"renamed, then moved again", true, false},
        {"not renamed, then listed", false, true},
        {"not renamed, then moved again", false, false},
    };
    const fs::path intent = l.profile("Black") / datamove::INTENT;
    for (const auto& c : cases) {
        const fs::path mine = make_data(dir / "mine");
        own_folder("Black", mine);
        const fs::path to = dir / "target", next = dir / "next";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto die = [](const fs::path&) { ::_exit(2); };
            (c.renamed ? probes.before_save : probes.before_rename) = die;
            (void)move_profile_data(l, "Black", to.string());
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.name;
        // The kill always comes before the setting is saved, so it still names the old folder.
        ASSERT_EQ(data_root_of("Black"), mine.string()) << c.name;
        ASSERT_EQ(fs::exists(to), c.renamed) << c.name;

        // at is where the data really lies: the target once renamed, else the old folder.
        const fs::path at = c.renamed ? to : mine;
        if (c.by_listing) {
            datamove::finish_move(claims, reader, l, "Black");
            EXPECT_EQ(data_root_of("Black"), at.string()) << c.name;
            EXPECT_EQ(slurp(at / "deep/er/file.txt"), "nested") << c.name;
        } else {
            auto r = move_profile_data(l, "Black", next.string());
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(*r, "The data is now at " + next.string() + ".") << c.name;
            EXPECT_EQ(data_root_of("Black"), next.string()) << c.name;
            EXPECT_FALSE(fs::exists(at)) << c.name;
            EXPECT_EQ(slurp(next / "deep/er/file.txt"), "nested") << c.name;
        }
        // Whichever way it was settled, the intent file is gone afterwards.
        EXPECT_FALSE(fs::exists(intent)) << c.name;
        for (const fs::path& p : {mine, to, next}) fs::remove_all(p);
    }
}

// The listing leaves alone the intent of a move that is under way in this launcher.
TEST_F(Move, ListingLeavesAMoveUnderWay) {
    const fs::path mine = make_data(dir / "mine");
    own_folder("Black", mine);
    const fs::path intent = l.profile("Black") / datamove::INTENT;
    std::vector<bool> kept;
    auto list = [&](const fs::path&) {
        datamove::finish_move(claims, reader, l, "Black");
        kept.push_back(fs::exists(intent) && data_root_of("Black") == mine.string());
    };
    probes.before_rename = list;
    probes.before_save = list;
    auto r = move_profile_data(l, "Black", (dir / "target").string());
    ASSERT_TRUE(r) << r.error();
    // Two entries, one per probe, both showing the move was left alone.
    EXPECT_EQ(kept, (std::vector<bool>{true, true}));
    EXPECT_EQ(data_root_of("Black"), (dir / "target").string());
    EXPECT_FALSE(fs::exists(intent));
}

// A link at the staging folder's name is the user's, wherever it leads: the move
// refuses as for any other entry there, and neither the link nor what it leads to
// is touched, even a folder that holds a partial marker.
TEST_F(Move, LinkAtTheStagingNameIsRefusedAndKept) {
    std::string tmpl = (fs::temp_directory_path() / "orvex-move-out-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path outside = tmpl;
    extra.push_back(outside);
    const fs::path extract = make_data(l.root / "extract");
    const fs::path to = dir / "target";
    const fs::path staging = datamove::staging_path(to);
    put(outside / "marked" / ".orvex_partial", "");
    put(outside / "marked" / "keep", "mine");
    put(outside / "plain" / "keep", "mine");
    put(outside / "file", "mine");

    struct Case {
        const char* name;
        fs::path leads_to;
    } cases[] = {
        {"a folder with a partial marker", outside / "marked"},
        {"a folder", outside / "plain"},
        {"a file", outside / "file"},
        {"nowhere", outside / "gone"},
    };
    for (const auto& c : cases) {
        // The link is made fresh for each case and removed at its end.
        fs::create_symlink(c.leads_to, staging);
        auto r = move_profile_data(l, "Black", to.string());
        EXPECT_EQ(r, std::unexpected(staging.string() + " exists. Remove it first.")) << c.name;
        EXPECT_TRUE(fs::is_symlink(staging)) << c.name;
        EXPECT_EQ(fs::read_symlink(staging), c.leads_to) << c.name;
        EXPECT_FALSE(fs::exists(to)) << c.name;
        EXPECT_EQ(data_root_of("Black"), "") << c.name;
        EXPECT_EQ(slurp(extract / "deep/er/file.txt"), "nested") << c.name;
        fs::remove(staging);
    }
    EXPECT_EQ(slurp(outside / "marked" / "keep"), "mine");
    EXPECT_TRUE(fs::exists(outside / "marked" / ".orvex_partial"));
    EXPECT_EQ(slurp(outside / "plain" / "keep"), "mine");
    EXPECT_EQ(slurp(outside / "file"), "mine");
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "gone")));
    // No marker file appeared in either linked folder, so nothing was copied through the link.
    for (const char* folder : {"marked", "plain"})  // nothing copied through the link
        EXPECT_FALSE(fs::exists(outside / folder / "orvex_manifest.json")) << folder;
}

}  // namespace

}  // namespace orvex::datamove
