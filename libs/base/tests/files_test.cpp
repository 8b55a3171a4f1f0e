#include "orvex/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvex::files {

namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvex-base-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    fs::path dir;
};

TEST(FsError, OsErrorTexts) {
    EXPECT_EQ(files::os_error(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(files::os_error(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(files::os_error(std::make_error_code(std::errc::not_a_directory)), "Not a directory (os error 20)");
    EXPECT_EQ(files::os_error(std::error_code(EEXIST, std::system_category())), "File exists (os error 17)");
}

TEST(FsPath, SamePathComparesComponents) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"a/b", "a/b", true},  {"a//b/", "a/b", true}, {"/x/y", "/x//y/", true}, {"a/./b", "a/b", true},
        {"./a", "a", false},   {"./a", "./a/", true},  {"/a", "a", false},       {"a/../b", "b", false},
        {"a/b", "a/B", false}, {"", "", true},         {"/", "//", true},        {"a", "a/b", false},
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(files::same_path(a, b), want) << a << " vs " << b;
        EXPECT_EQ(files::same_path(b, a), want) << b << " vs " << a;
    }
}

TEST_F(TempDir, ReadFile) {
    const std::string bytes("a\0\xff\n", 4);
    put(dir / "f", bytes);
    EXPECT_EQ(files::Reader{}.read(dir / "f"), bytes);
    put(dir / "empty", "");
    EXPECT_EQ(files::Reader{}.read(dir / "empty"), "");
    EXPECT_EQ(files::Reader{}.read(dir / "missing").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(files::Reader{}.read(dir).error(), "Is a directory (os error 21)");
}

TEST_F(TempDir, CreateDirsSaysWhatIsInTheWay) {
    put(dir / "file", "x");
    fs::create_directories(dir / "there");
    const std::pair<fs::path, std::expected<void, std::string>> cases[] = {
        {dir / "a" / "b" / "c", {}},
        {dir / "there", {}},
        {dir / "there" / "", {}},
        {dir / "file", std::unexpected("File exists (os error 17)")},
        {dir / "file" / "sub", std::unexpected("Not a directory (os error 20)")},
        {"", {}},
    };
    for (const auto& [folder, want] : cases) {
        EXPECT_EQ(files::create_dirs(folder), want) << folder;
        if (want && !folder.empty()) {
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
        }
    }
}

// The shared reader opens without waiting and reads only regular files: a pipe
// without a writer would otherwise hold the read for ever, and a device could feed
// it without end.
TEST_F(TempDir, ReadFileRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    put(dir / "f", "text");
    fs::create_symlink(dir / "f", dir / "link");
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    struct Case {
        fs::path path;
        files::Links links;
        std::string error;  // empty: reads "text"
    } cases[] = {
        {dir / "pipe", files::Links::follow, "the file is a named pipe, not a regular file"},
        {dir / "link-to-pipe", files::Links::follow, "the file is a named pipe, not a regular file"},
        {"/dev/zero", files::Links::follow, "the file is a device, not a regular file"},
        {dir / "sock", files::Links::follow, "No such device or address (os error 6)"},
        {dir, files::Links::follow, "Is a directory (os error 21)"},
        {dir / "link", files::Links::follow, ""},
        {dir / "link", files::Links::refuse, "the file is a symbolic link, which is not followed here"},
        {dir / "f", files::Links::refuse, ""},
    };
    for (const auto& c : cases) {
        auto r = files::Reader{}.read(c.path, 1 << 20, c.links);
        if (c.error.empty()) {
            EXPECT_EQ(r.value_or("(failed)"), "text") << c.path;
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
    }
    ::close(sock);
}

// A reader given its own open reads whole files through it, with the caller's links rule.
TEST_F(TempDir, ReaderReadsThroughItsOwnOpen) {
    put(dir / "f", "text");
    std::vector<std::pair<fs::path, files::Links>> asked;
    const files::Reader recording([&](const fs::path& p, files::Links links) {
        asked.emplace_back(p, links);
        return files::Reader{}.open(p, links);
    });
    EXPECT_EQ(recording.read(dir / "f", 4, files::Links::refuse).value_or("(failed)"), "text");
    EXPECT_EQ(recording.read(dir / "f", 3).error(), "the file is larger than 3 bytes");
    const std::vector<std::pair<fs::path, files::Links>> want{{dir / "f", files::Links::refuse},
                                                              {dir / "f", files::Links::follow}};
    EXPECT_EQ(asked, want);
}

TEST_F(TempDir, ReadFileStopsAtItsLimit) {
    put(dir / "f", std::string(1000, 'x'));
    EXPECT_EQ(files::Reader{}.read(dir / "f", 1000).value_or(""), std::string(1000, 'x'));
    EXPECT_EQ(files::Reader{}.read(dir / "f", 999).error(), "the file is larger than 999 bytes");
    EXPECT_EQ(files::Reader{}.read(dir / "f", 0).error(), "the file is larger than 0 bytes");
    EXPECT_EQ(files::size_text(files::LIST_LIMIT), "larger than 16 MiB");
    EXPECT_EQ(files::size_text(files::MARKER_LIMIT), "larger than 1 MiB");
    EXPECT_EQ(files::size_text(64 << 10), "larger than 64 KiB");
}

TEST_F(TempDir, CopyFileKeepsContentsAndModeAndNeverFollowsALink) {
    // Larger than one chunk of the copy loop, so it goes round more than once.
    const std::string big(std::size_t(1) << 21 | 5, 'x');
    put(dir / "big", big);
    fs::permissions(dir / "big", fs::perms(0640), fs::perm_options::replace);
    put(dir / "old", "old");
    fs::create_symlink(dir / "old", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* name;
        fs::path from, to;
        Existing existing;
        std::string error;  // empty: copied
    } cases[] = {
        {"a new file", dir / "big", dir / "copy", Existing::refuse, ""},
        {"over a file, replacing", dir / "big", dir / "old", Existing::replace, ""},
        {"over a file, refusing", dir / "big", dir / "copy", Existing::refuse, "File exists (os error 17)"},
        {"from a link", dir / "link", dir / "c1", Existing::refuse,
         "the file is a symbolic link, which is not followed here"},
        {"onto a link", dir / "big", dir / "link", Existing::replace,
         "Too many levels of symbolic links (os error 40)"},
        {"from a pipe", dir / "pipe", dir / "c2", Existing::refuse, "the file is a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        auto r = copy_file(Reader{}, c.from, c.to, c.existing);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(Reader{}.read(c.to), big) << c.name;
            EXPECT_EQ(mode_of(c.to), 0640u) << c.name;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "c1"));
    EXPECT_FALSE(fs::exists(dir / "c2"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    // A chunk that fails (a full disk) gives the system's text.
    auto full = copy_file(Reader{}, dir / "big", dir / "c3", Existing::refuse, [] { return ENOSPC; });
    EXPECT_EQ(full.error(), "No space left on device (os error 28)");
}

// The error of a result, or "" for a success.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
    return r ? std::string() : r.error();
}

// Runs `body` where permissions hold: in a child that gave up root when the tests
// run as root. Gives what `body` gave.
bool without_root(const std::function<bool()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TempDir, WriteAllGoesOnAfterShortWritesAndInterruptions) {
    const std::string bytes = "0123456789abcdefghij";
    struct Case {
        const char* name;
        // What each call does: a byte count to pass on (at most), or -errno.
        std::vector<long> script;
        std::string error;  // empty: all written
    } cases[] = {
        {"one call", {100}, ""},
        {"short writes", {3, 1, 7, 100}, ""},
        {"interrupted calls", {-EINTR, 5, -EINTR, -EINTR, 100}, ""},
        {"a full disk midway", {4, -ENOSPC}, "No space left on device (os error 28)"},
        {"a write that takes nothing", {4, 0}, "No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::size_t step = 0;
        auto scripted = [&](int f, const void* data, std::size_t size) -> long {
            const long what = step < c.script.size() ? c.script[step++] : 100;
            if (what < 0) {
                errno = int(-what);
                return -1;
            }
            return ::write(f, data, std::min(size, std::size_t(what)));
        };
        auto r = write_all(fd.get(), bytes, scripted);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(Reader{}.read(target), bytes) << c.name;
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.name;
        }
    }
}

TEST_F(TempDir, WriteAtomicReplacesTheTarget) {
    const fs::path target = dir / "settings.json";
    for (const char* bytes : {"{}\n", "second", ""}) {
        ASSERT_TRUE(files::write_atomic(target, bytes, 0600));
        EXPECT_EQ(files::Reader{}.read(target), bytes);
    }
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.json"});
}

// The writers make no folder: a folder removed or renamed meanwhile (a deleted
// profile) must not come back holding only what was being written.
TEST_F(TempDir, WritersMakeNoMissingFolder) {
    put(dir / "file", "x");
    struct Case {
        const char* name;
        fs::path target;
        std::string error;
    } cases[] = {
        {"missing folder", dir / "Alice" / "mods" / "Shiny", "No such file or directory (os error 2)"},
        {"a file as folder", dir / "file" / "Shiny", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(AtomicFile::create(c.target)), c.error) << c.name;
        EXPECT_EQ(error_of(write_atomic(c.target, "x")), c.error) << c.name;
        EXPECT_EQ(error_of(StagedDir::begin(c.target)), c.error) << c.name;
        EXPECT_EQ(error_of(create_dir(c.target)), c.error) << c.name;
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"file"});
    // create_dir makes one level; a folder already there is no error, a file is.
    ASSERT_TRUE(create_dir(dir / "Alice"));
    ASSERT_TRUE(create_dir(dir / "Alice"));
    EXPECT_EQ(error_of(create_dir(dir / "file")), "File exists (os error 17)");
}

// Work whose folder is renamed while it runs (a profile renamed by another
// launcher) neither lands under the old name nor leaves its temporary behind.
TEST_F(TempDir, WorkWhoseFolderMovesLeavesNothing) {
    fs::create_directories(dir / "Alice" / "mods");
    {
        auto staged = StagedDir::begin(dir / "Alice" / "mods" / "Shiny");
        auto file = AtomicFile::create(dir / "Alice" / "profile.json");
        ASSERT_TRUE(staged && file);
        put(staged->path() / "f", "new");
        ASSERT_TRUE(file->write("{}"));
        fs::rename(dir / "Alice", dir / "Bob");
        EXPECT_EQ(error_of(staged->commit(Existing::refuse)), "No such file or directory (os error 2)");
        EXPECT_EQ(error_of(file->commit()), "No such file or directory (os error 2)");
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"Bob"});
    EXPECT_EQ(names_in(dir / "Bob"), std::vector<std::string>{"mods"});
    EXPECT_EQ(names_in(dir / "Bob" / "mods"), std::vector<std::string>{});
}

// Every temporary name has one fixed form whatever the item's name, so it fits
// beside the longest name the system allows.
TEST_F(TempDir, TemporaryNamesHaveOneFixedForm) {
    std::string emoji;
    for (int i = 0; i < 59; ++i) emoji += "\U0001F642";  // 236 bytes
    fs::create_directories(dir / "folders");
    for (const std::string& name : {std::string("a"), std::string(255, 'n'), emoji}) {
        auto file = AtomicFile::create(dir / name);
        ASSERT_TRUE(file) << file.error();
        EXPECT_TRUE(is_temp_name(file->temp_path().filename().native())) << file->temp_path();
        ASSERT_TRUE(file->write("x") && file->commit());
        auto staged = StagedDir::begin(dir / "folders" / name);
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_TRUE(is_temp_name(staged->path().filename().native())) << staged->path();
        ASSERT_TRUE(staged->commit(Existing::refuse));
        EXPECT_TRUE(fs::is_directory(dir / "folders" / name));
    }
    const std::pair<std::string, bool> cases[] = {
        {".orvex-0123456789abcdef", true},   {".orvex-0123456789ABCDEF", false}, {".orvex-0123456789abcde", false},
        {".orvex-0123456789abcdef0", false}, {"orvex-0123456789abcdef", false},  {".orvex_0123456789abcdef", false},
        {".orvex-0123456789abcdeg", false},  {"x.tmp.0123456789abcdef", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(is_temp_name(name), want) << name;
}

// Writers that cannot see each other each use a temporary name of their own, so a
// fixed name someone else holds (a link, a folder, another writer's file) is no
// hindrance, and a link at the target is replaced, never written through.
TEST_F(TempDir, AtomicFileNeverSharesItsTemporaryNameNorFollowsALink) {
    const fs::path target = dir / "profile.json";
    const fs::path victim = dir / "victim";
    put(victim, "keep");
    fs::create_symlink(victim, dir / "profile.json.tmp");
    fs::create_directories(dir / "profile.json.tmp.0000000000000000" / "x");
    fs::create_symlink(victim, target);

    // Two writers open at once: both commit whole files, the last rename wins.
    auto first = AtomicFile::create(target);
    auto second = AtomicFile::create(target);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->temp_path(), second->temp_path());
    ASSERT_TRUE(first->write("first"));
    ASSERT_TRUE(second->write("second"));
    ASSERT_TRUE(first->commit());
    EXPECT_EQ(files::Reader{}.read(target), "first");
    ASSERT_TRUE(second->commit());
    EXPECT_EQ(files::Reader{}.read(target), "second");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(files::Reader{}.read(victim), "keep");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"profile.json", "profile.json.tmp",
                                                       "profile.json.tmp.0000000000000000", "victim"}));
}

// A name just created is held only while it still names the file opened: another
// launcher's clearing may hold it, or remove it and leave the name to someone else.
TEST_F(TempDir, HoldNameRefusesANameThatIsNoLongerTheFileHeld) {
    const fs::path name = dir / ".program.update-abc";
    struct Case {
        std::string what;
        std::function<void(Fd& other)> meanwhile;
        bool held;
    };
    const std::vector<Case> cases = {
        {"untouched", [](Fd&) {}, true},
        {"held by another opening",
         [&](Fd& other) {
             other = Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
             ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
         },
         false},
        {"removed", [&](Fd&) { fs::remove(name); }, false},
        {"removed and made again",
         [&](Fd&) {
             fs::remove(name);
             put(name, "someone else's");
         },
         false},
        {"a link to it now",
         [&](Fd&) {
             fs::rename(name, dir / "moved");
             fs::create_symlink(dir / "moved", name);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "moved");
        fs::remove(name);
        Fd fd(::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
        ASSERT_GE(fd.get(), 0);
        Fd other;
        c.meanwhile(other);
        EXPECT_EQ(hold_name(fd.get(), name), c.held);
    }
}

// Whatever fails, the target keeps its old bytes and no temporary file stays behind.
TEST_F(TempDir, AtomicFileFailuresLeaveTheOldFile) {
    put(dir / "file", "x");
    EXPECT_EQ(error_of(files::write_atomic(dir / "file" / "sub" / "t.json", "x")), "Not a directory (os error 20)");

    const fs::path target = dir / "settings.json";
    put(target, "old");
    {
        auto full = AtomicFile::create(target);
        ASSERT_TRUE(full);
        auto r = full->write("new bytes", [](int, const void*, std::size_t) -> long {
            errno = ENOSPC;
            return -1;
        });
        EXPECT_EQ(error_of(r), "No space left on device (os error 28)");
        // Dropped without a commit.
    }
    {
        auto unwritten = AtomicFile::create(target);
        ASSERT_TRUE(unwritten && unwritten->write("half"));
        AtomicFile moved = std::move(*unwritten);
    }
    fs::create_directories(dir / "busy.json" / "inside");
    EXPECT_TRUE(error_of(files::write_atomic(dir / "busy.json", "x")).ends_with("(os error 21)"));

    EXPECT_EQ(files::Reader{}.read(target), "old");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"busy.json", "file", "settings.json"}));
}

// Removal never goes through a link: one at the top or below is removed itself,
// and what it points at stays.
TEST_F(TempDir, RemoveTreeNeverFollowsALink) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "Photos");
    put(outside / "Photos" / "a.jpg", "a");
    put(outside / "Taxes", "t");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // builds the tree at the path given
    } cases[] = {
        {"missing", [](const fs::path&) {}},
        {"a file", [](const fs::path& p) { put(p, "x"); }},
        {"a link at the top", [&](const fs::path& p) { fs::create_directory_symlink(outside, p); }},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nothing", p); }},
        {"links inside",
         [&](const fs::path& p) {
             fs::create_directories(p / "deep" / "er");
             put(p / "deep" / "f", "f");
             fs::create_directory_symlink(outside, p / "deep" / "er" / "to-folder");
             fs::create_symlink(outside / "Taxes", p / "to-file");
             ASSERT_EQ(::mkfifo((p / "deep" / "pipe").c_str(), 0644), 0);
         }},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / c.name;
        c.make(p);
        EXPECT_TRUE(remove_tree(p).has_value()) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << c.name;
        EXPECT_EQ(Reader{}.read(outside / "Photos" / "a.jpg"), "a") << c.name;
        EXPECT_EQ(Reader{}.read(outside / "Taxes"), "t") << c.name;
    }

    // A folder it may not change: the error is the system's, and what it could remove is gone.
    if (::geteuid() != 0) {
        fs::create_directories(dir / "locked" / "in");
        put(dir / "locked" / "in" / "f", "f");
        put(dir / "locked" / "g", "g");
        fs::permissions(dir / "locked" / "in", fs::perms(0555), fs::perm_options::replace);
        EXPECT_EQ(error_of(remove_tree(dir / "locked")), "Permission denied (os error 13)");
        EXPECT_FALSE(fs::exists(dir / "locked" / "g"));
        fs::permissions(dir / "locked" / "in", fs::perms(0755), fs::perm_options::replace);
    }
}

TEST_F(TempDir, CopyTreeSkipsOrRefusesWhatIsNotAFile) {
    const fs::path from = dir / "from";
    fs::create_directories(from / "sub" / "deeper");
    put(from / "a", "a");
    put(from / "sub" / "deeper" / "b", "b");
    struct Case {
        const char* name;
        std::function<void()> odd;  // puts something into `from`
        TreeCopy options;
        std::string error;  // empty: copied
    } cases[] = {
        {"plain files, refusing", [] {}, {}, ""},
        {"a link, skipped",
         [&] { fs::create_symlink(dir / "elsewhere", from / "sub" / "link"); },
         {Existing::replace, TreeCopy::Odd::skip, {}},
         ""},
        {"a link, refused", [] {}, {}, (from / "sub" / "link").string() + " is a link"},
        {"a pipe, refused",
         [&] {
             fs::remove(from / "sub" / "link");
             ASSERT_EQ(::mkfifo((from / "sub" / "pipe").c_str(), 0644), 0);
         },
         {},
         (from / "sub" / "pipe").string() + " is not a regular file"},
        {"a full disk",
         [&] { fs::remove(from / "sub" / "pipe"); },
         {Existing::refuse, TreeCopy::Odd::refuse, [](const fs::path&) { return ENOSPC; }},
         "No space left on device (os error 28)"},
    };
    fs::create_directories(dir / "to");
    for (const auto& c : cases) {
        c.odd();
        const fs::path to = dir / "to" / c.name;
        auto r = copy_tree(Reader{}, from, to, c.options);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(Reader{}.read(to / "a"), "a") << c.name;
            EXPECT_EQ(Reader{}.read(to / "sub" / "deeper" / "b"), "b") << c.name;
            EXPECT_FALSE(fs::exists(fs::symlink_status(to / "sub" / "link"))) << c.name;
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.name;
        }
    }

    // Into a copy already there: same-named files are replaced or refused.
    const fs::path again = dir / "to" / "plain files, refusing";
    put(again / "a", "old");
    EXPECT_EQ(error_of(copy_tree(Reader{}, from, again)), "File exists (os error 17)");
    ASSERT_TRUE(copy_tree(Reader{}, from, again, {Existing::replace, TreeCopy::Odd::refuse, {}}));
    EXPECT_EQ(Reader{}.read(again / "a"), "a");
}

TEST_F(TempDir, StagedDirPutsTheWholeFolderInOrNothing) {
    const fs::path target = dir / "Shiny";
    auto stage = [&](const std::string& bytes) {
        auto s = StagedDir::begin(target);
        EXPECT_TRUE(s);
        EXPECT_TRUE(create_dir(s->path() / "sub"));
        EXPECT_TRUE(write_atomic(s->path() / "sub" / "f", bytes));
        return std::move(*s);
    };

    // Dropped without a commit: nothing is left, the target is not made.
    { StagedDir dropped = stage("never"); }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});

    StagedDir first = stage("first");
    ASSERT_TRUE(first.commit(Existing::refuse));
    EXPECT_EQ(Reader{}.read(target / "sub" / "f"), "first");

    StagedDir refused = stage("refused");
    EXPECT_EQ(error_of(refused.commit(Existing::refuse)), "File exists (os error 17)");
    EXPECT_EQ(Reader{}.read(target / "sub" / "f"), "first");

    put(dir / "outside", "keep");
    fs::create_symlink(dir / "outside", target / "link");
    ASSERT_TRUE(refused.commit(Existing::replace));
    EXPECT_EQ(Reader{}.read(target / "sub" / "f"), "refused");
    EXPECT_FALSE(fs::exists(target / "link"));
    EXPECT_EQ(Reader{}.read(dir / "outside"), "keep");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Shiny", "outside"}));

    // A link or a dangling link in the target's place is replaced as itself.
    for (const fs::path& to : {dir / "outside", dir / "nowhere"}) {
        fs::remove_all(target);
        fs::create_symlink(to, target);
        StagedDir over_link = stage("over a link");
        ASSERT_TRUE(over_link.commit(Existing::replace)) << to;
        EXPECT_EQ(Reader{}.read(target / "sub" / "f"), "over a link") << to;
    }
    EXPECT_EQ(Reader{}.read(dir / "outside"), "keep");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Shiny", "outside"}));
}

// A replace killed at any step leaves, once cleared, the old folder or the new one,
// whole, with nothing else beside it or inside it: through the swap, and through the
// two renames where the file system refuses the swap. Once the new folder is in, the
// old one never comes back, even half removed, not even when the folder is removed
// the way the commands do (clearing first) before anything else has cleared.
TEST_F(TempDir, ReplaceKilledAtAnyStepIsOldOrNew) {
    struct Case {
        const char* name;
        bool exchange;        // the file system swaps folders
        const char* kill_at;  // the step the child dies before; nullptr: none
        const char* fail_at;  // the step that fails (EACCES); nullptr: none
        std::string want;     // what the target holds afterwards
    } cases[] = {
        {"swap", true, nullptr, nullptr, "new"},
        {"swap, killed before it", true, "exchange", nullptr, "old"},
        {"swap fails", true, nullptr, "exchange", "old"},
        {"two renames", false, nullptr, nullptr, "new"},
        {"two renames, killed before the aside", false, "aside", nullptr, "old"},
        {"two renames, killed between them", false, "in", nullptr, "old"},
        {"two renames, killed before the record goes", false, "unrecord", nullptr, "new"},
        {"two renames, killed removing the old folder", false, "remove", nullptr, "new"},
        {"two renames, the second fails", false, nullptr, "in", "old"},
    };
    const fs::path target = dir / "Shiny";
    for (const auto& c : cases) {
        for (const bool then_removed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (then_removed ? ", then removed" : ""));
            fs::remove_all(target);
            fs::create_directories(target / "sub");
            for (const char* f : {"f", "g", "h"}) put(target / "sub" / f, "old");
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto s = StagedDir::begin(target);
                if (!s) ::_exit(2);
                put(s->path() / "f", "new");
                auto r = s->commit(Existing::replace, [&](std::string_view step) {
                    if (c.kill_at && step == c.kill_at) {
                        // Dying while the old folder is removed: half of it is gone.
                        std::error_code ec;
                        if (step == "remove")
                            for (const std::string& n : names_in(dir))
                                if (is_temp_name(n)) fs::remove(dir / n / "sub" / "f", ec);
                        ::_exit(0);
                    }
                    if (c.fail_at && step == c.fail_at) return EACCES;
                    return step == "exchange" && !c.exchange ? EINVAL : 0;
                });
                // A step to die before that never came is a fault too.
                ::_exit(c.kill_at ? 4 : r ? 0 : c.fail_at ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            if (then_removed) {
                clear_leftovers(dir);
                ASSERT_TRUE(remove_aside(target));
            }
            clear_leftovers(dir);
            if (then_removed) {
                EXPECT_EQ(names_in(dir), std::vector<std::string>{});
                continue;
            }
            EXPECT_EQ(names_in(dir), std::vector<std::string>{"Shiny"});
            if (c.want == "old") {
                EXPECT_EQ(names_in(target), std::vector<std::string>{"sub"});
                EXPECT_EQ(names_in(target / "sub"), (std::vector<std::string>{"f", "g", "h"}));
                EXPECT_EQ(Reader{}.read(target / "sub" / "f"), "old");
            } else {
                EXPECT_EQ(names_in(target), std::vector<std::string>{"f"});
                EXPECT_EQ(Reader{}.read(target / "f"), "new");
            }
        }
    }
}

// cachestat(2): how many pages of a file are not on disk yet, dirty or being written.
// None where the kernel lacks the call (before 6.5) or a sandbox refuses it.
std::optional<std::uint64_t> unwritten_pages(const fs::path& file) {
    struct {
        std::uint64_t off, len;
    } range{0, 0};
    struct {
        std::uint64_t cache, dirty, writeback, evicted, recently_evicted;
    } counts{};
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::syscall(451 /* cachestat */, fd.get(), &range, &counts, 0) != 0) return std::nullopt;
    return counts.dirty + counts.writeback;
}

enum class Flushed { own_only, own_and_others, own_missing, unmeasured };
void PrintTo(Flushed f, std::ostream* os) {
    *os << (f == Flushed::own_only         ? "its own files only"
            : f == Flushed::own_and_others ? "its own files and the other program's"
            : f == Flushed::own_missing    ? "not all of its own files"
                                           : "unmeasured");
}

// Stages more files than the commit flushes at once, in folders, and commits them
// while another program's fresh data waits on the same disk.
Flushed commit_beside_others(const fs::path& dir) {
    // The kernel may write the other data back on its own at any moment; only a
    // commit that does so every time is at fault.
    int commits = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const fs::path target = dir / ("Shiny" + std::to_string(attempt));
        auto staged = StagedDir::begin(target);
        if (!staged) return Flushed::own_missing;
        std::vector<fs::path> own;
        for (const char* sub : {"a", "a/b"}) {
            (void)create_dir(staged->path() / sub);
            for (int i = 0; i < 50; ++i) {
                own.push_back(fs::path(sub) / std::to_string(i));
                std::ofstream(staged->path() / own.back(), std::ios::binary) << std::string(i == 0 ? 1 << 16 : 10, 'n');
            }
        }
        const fs::path other = dir / ("other" + std::to_string(attempt));
        std::ofstream(other, std::ios::binary) << std::string(1 << 20, 'o');
        if (unwritten_pages(other).value_or(0) == 0) continue;
        if (!staged->commit(Existing::refuse)) return Flushed::own_missing;
        ++commits;
        for (const fs::path& f : own)
            if (unwritten_pages(target / f) != 0u) return Flushed::own_missing;
        if (unwritten_pages(other).value_or(0) != 0) return Flushed::own_only;
    }
    return commits == 0 ? Flushed::unmeasured : Flushed::own_and_others;
}

// A staged folder's commit makes what was staged durable, each file and folder, and
// waits for nothing else on the disk: another program's unwritten data stays
// unwritten (the whole-disk flush it replaced waited for all of it). The same where
// the kernel takes no flushes to run at once (a sandbox refusing Linux AIO) and each
// file's runs in turn.
TEST_F(TempDir, StagedDirFlushesItsOwnFilesOnly) {
    put(dir / "probe", "x");
    {
        Fd probe(::open((dir / "probe").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::fsync(probe.get()), 0);
    }
    if (unwritten_pages(dir / "probe") != 0u) GTEST_SKIP() << "no count of a file's unwritten pages here";
    fs::create_directories(dir / "queued");
    // Few descriptors allowed, so fewer flushes are under way at once than files wait.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    struct rlimit few = old_limit;
    few.rlim_cur = std::min<rlim_t>(few.rlim_cur, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const Flushed queued = commit_beside_others(dir / "queued");
    ::setrlimit(RLIMIT_NOFILE, &old_limit);
    if (queued == Flushed::unmeasured) GTEST_SKIP() << "the kernel writes fresh data back at once here";
    EXPECT_EQ(queued, Flushed::own_only);

    fs::create_directories(dir / "in turn");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter refuse_aio[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_setup, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_submit, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        };
        sock_fprog prog{static_cast<unsigned short>(std::size(refuse_aio)), refuse_aio};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            ::_exit(100);
        ::_exit(static_cast<int>(commit_beside_others(dir / "in turn")));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no system call filter here";
    const auto in_turn = static_cast<Flushed>(WEXITSTATUS(status));
    if (in_turn == Flushed::unmeasured) GTEST_SKIP() << "the kernel writes fresh data back at once here";
    EXPECT_EQ(in_turn, Flushed::own_only);
}

// One rename takes the item out of every listing, then it is removed; a link goes as
// a link. A rename that fails leaves the item as it was.
TEST_F(TempDir, RemoveAsideTakesTheItemOutInOneRename) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    put(outside / "photo", "keep");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string error;
        std::vector<fs::path> last = {};
    } cases[] = {
        {"a folder",
         [](const fs::path& p) {
             fs::create_directories(p / "a" / "b");
             for (int i = 0; i < 50; ++i) put(p / "a" / "b" / std::to_string(i), "x");
         },
         ""},
        {"a file", [](const fs::path& p) { put(p, "x"); }, ""},
        {"a link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(outside, p); }, ""},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }, ""},
        {"missing", [](const fs::path&) {}, "No such file or directory (os error 2)"},
        // What goes last is looked for in the item only, never through a link.
        {"a folder with a link on the way to what goes last",
         [&](const fs::path& p) {
             fs::create_directories(p);
             fs::create_directory_symlink(outside, p / "bin");
             put(p / "x", "x");
         },
         "",
         {"bin/program"}},
    };
    fs::create_directories(dir / "mods");
    for (const auto& c : cases) {
        const fs::path item = dir / "mods" / c.name;
        c.make(item);
        EXPECT_EQ(error_of(remove_aside(item, c.last)), c.error) << c.name;
        EXPECT_EQ(names_in(dir / "mods"), std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(Reader{}.read(outside / "photo"), "keep");

    // The rename refused: the item stays, whole. The removal after the rename fails:
    // that is the error, and what is left comes back under its name, with nothing
    // hidden beside it for a clearing to try again.
    fs::permissions(dir, fs::perms::all);
    fs::create_directories(dir / "locked" / "Shiny");
    put(dir / "locked" / "Shiny" / "f", "f");
    fs::create_directories(dir / "mods" / "Stuck" / "in");
    put(dir / "mods" / "Stuck" / "in" / "f", "f");
    put(dir / "mods" / "Stuck" / "loose", "x");
    // What makes the item what it is goes last: a failure before it leaves it, and
    // the folders leading to it, with everything else gone.
    fs::create_directories(dir / "mods" / "Marked" / "in");
    fs::create_directories(dir / "mods" / "Marked" / "sub");
    put(dir / "mods" / "Marked" / "in" / "f", "f");
    put(dir / "mods" / "Marked" / "sub" / "last", "mark");
    put(dir / "mods" / "Marked" / "sub" / "other", "x");
    put(dir / "mods" / "Marked" / "loose", "x");
    fs::permissions(dir / "mods", fs::perms::all);
    fs::permissions(dir / "mods" / "Stuck", fs::perms::all);
    for (const char* writable : {"Marked", "Marked/sub"}) fs::permissions(dir / "mods" / writable, fs::perms::all);
    EXPECT_TRUE(without_root([&] {
        return error_of(remove_aside(dir / "locked" / "Shiny")) == "Permission denied (os error 13)" &&
               Reader{}.read(dir / "locked" / "Shiny" / "f") == "f" &&
               error_of(remove_aside(dir / "mods" / "Stuck")) == "Permission denied (os error 13)" &&
               error_of(remove_aside(dir / "mods" / "Marked", {"sub/last"})) == "Permission denied (os error 13)";
    }));
    EXPECT_EQ(names_in(dir / "mods"), (std::vector<std::string>{"Marked", "Stuck"}));
    EXPECT_EQ(names_in(dir / "mods" / "Stuck"), std::vector<std::string>{"in"});
    EXPECT_EQ(Reader{}.read(dir / "mods" / "Stuck" / "in" / "f"), "f");
    EXPECT_EQ(names_in(dir / "mods" / "Marked"), (std::vector<std::string>{"in", "sub"}));
    EXPECT_EQ(names_in(dir / "mods" / "Marked" / "sub"), std::vector<std::string>{"last"});
    EXPECT_EQ(Reader{}.read(dir / "mods" / "Marked" / "sub" / "last"), "mark");
    // Once the rest can go, all of it goes.
    fs::remove(dir / "mods" / "Marked" / "in" / "f");
    EXPECT_EQ(error_of(remove_aside(dir / "mods" / "Marked", {"sub/last"})), "");
    EXPECT_EQ(names_in(dir / "mods"), std::vector<std::string>{"Stuck"});
}

// What killed work left is finished to the old state or cleared; what a running
// launcher holds stays, and so does every name a user's item can have, however much
// it looks like a temporary one.
TEST_F(TempDir, ClearLeftoversClearsOnlyTheLaunchersOwnNames) {
    const std::string a = ".orvex-0123456789abcdef", b = ".orvex-00000000000000b0", c = ".orvex-00000000000000c0",
                      d = ".orvex-00000000000000d0", e = ".orvex-00000000000000e0", f = ".orvex-00000000000000f0";
    auto folder_with = [&](const fs::path& p, const std::string& bytes) {
        fs::create_directories(p);
        put(p / "f", bytes);
    };
    // The record beside an aside: the aside's name and the name it goes back to.
    auto record = [&](const std::string& name, const std::string& bytes) { put(dir / name, bytes); };
    using namespace std::string_literals;
    // A replace killed between its renames: the aside's name is missing.
    folder_with(dir / a, "old Shiny");
    record(".orvex-00000000000000a1", a + "\0Shiny\0"s);
    // Killed after the new folder went in: the aside's name is taken again.
    folder_with(dir / "Big", "new Big");
    folder_with(dir / b, "old Big");
    record(".orvex-00000000000000b1", b + "\0Big\0"s);
    // A record naming what is no plain name, or cut short, is none.
    folder_with(dir / c, "odd");
    record(".orvex-00000000000000c1", c + "\0../escape\0"s);
    folder_with(dir / d, "half");
    record(".orvex-00000000000000d1", d + "\0Hal"s);
    // A temporary file, a link under such a name.
    put(dir / e, "half");
    fs::create_directory_symlink(dir / "Big", dir / f);
    // Live work of a launcher still running.
    auto live_file = AtomicFile::create(dir / "config.txt");
    auto live_dir = StagedDir::begin(dir / "Fresh");
    ASSERT_TRUE(live_file && live_dir);
    // The user's own items, whatever their names look like.
    const std::vector<std::string> users = {"Run.tmp.0123456789abcdef",    "x.tmp.0123456789abcdef",
                                            ".Shiny.new-0123456789abcdef", ".Shiny.old-0123456789abcdef",
                                            ".orvex-0123456789ABCDEF",     ".orvex-0123456789abcdef0",
                                            "orvex-0123456789abcdef",      ".hidden"};
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (i % 2)
            put(dir / users[i], "mine");
        else
            folder_with(dir / users[i], "mine");
    }

    clear_leftovers(dir);

    EXPECT_EQ(Reader{}.read(dir / "Shiny" / "f"), "old Shiny");
    EXPECT_EQ(names_in(dir / "Shiny"), std::vector<std::string>{"f"});
    EXPECT_EQ(Reader{}.read(dir / "Big" / "f"), "new Big");
    std::vector<std::string> want = users;
    for (const auto& n : {std::string("Big"), std::string("Shiny"), live_dir->path().filename().string(),
                          live_file->temp_path().filename().string()})
        want.push_back(n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(dir), want);
    EXPECT_FALSE(fs::exists(dir / "escape"));

    // A fixed name of an older version goes only when nobody holds it.
    EXPECT_FALSE(remove_unheld(live_dir->path()));
    EXPECT_TRUE(remove_unheld(dir / "x.tmp.0123456789abcdef"));
    EXPECT_TRUE(remove_unheld(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "x.tmp.0123456789abcdef"));
}

}  // namespace

}  // namespace orvex::files
