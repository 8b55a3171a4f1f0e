#include "orvex/files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

TEST_F(TempDir, WriteAtomicCreatesParentsAndReplacesTheTarget) {
    const fs::path target = dir / "a" / "b" / "settings.json";
    ASSERT_TRUE(files::write_atomic(target, "{}\n"));
    EXPECT_EQ(files::Reader{}.read(target), "{}\n");
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "settings.json.tmp"));

    ASSERT_TRUE(files::write_atomic(target, "second"));
    EXPECT_EQ(files::Reader{}.read(target), "second");
    ASSERT_TRUE(files::write_atomic(target, ""));
    EXPECT_EQ(files::Reader{}.read(target), "");
}

TEST_F(TempDir, WriteAtomicTemporaryNameAndMode) {
    const fs::path target = dir / "settings.json";
    put(target, "old");
    ::chmod(target.c_str(), 0644);
    // A left-over temporary file with wider permissions is narrowed before it is written.
    put(dir / "settings.tmp", "left over");
    ::chmod((dir / "settings.tmp").c_str(), 0666);

    ASSERT_TRUE(files::write_atomic(target, "new", 0600, "settings.tmp"));
    EXPECT_EQ(files::Reader{}.read(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(dir / "settings.tmp"));

    // A full temporary path is used as given.
    ASSERT_TRUE(files::write_atomic(target, "again", 0600, dir / "other.tmp"));
    EXPECT_EQ(files::Reader{}.read(target), "again");
    EXPECT_FALSE(fs::exists(dir / "other.tmp"));
}

// Writers that cannot see each other each use a temporary name of their own, so a
// fixed name someone else holds (a link, a folder, another writer's file) is no hindrance.
TEST_F(TempDir, WriteAtomicUniqueNeverSharesItsTemporaryName) {
    const fs::path target = dir / "profile.json";
    const fs::path victim = dir / "victim";
    put(victim, "keep");
    fs::create_symlink(victim, dir / "profile.json.tmp");
    fs::create_directories(dir / "profile.json.tmp.0000000000000000" / "x");
    for (const char* bytes : {"first", "second", ""}) {
        ASSERT_TRUE(files::write_atomic_unique(target, bytes, 0640));
        EXPECT_EQ(files::Reader{}.read(target), bytes);
    }
    EXPECT_EQ(mode_of(target) & 0600, 0600u);
    EXPECT_EQ(files::Reader{}.read(victim), "keep");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"profile.json", "profile.json.tmp", "profile.json.tmp.0000000000000000",
                                               "victim"}));

    // A failed rename takes its temporary file away with it.
    fs::create_directories(dir / "busy.json" / "inside");
    auto onto_dir = files::write_atomic_unique(dir / "busy.json", "x");
    ASSERT_FALSE(onto_dir);
    EXPECT_TRUE(onto_dir.error().ends_with("(os error 21)")) << onto_dir.error();
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("busy.json.tmp")) << e.path();
}

TEST_F(TempDir, WriteAtomicDoesNotFollowALinkAtTheTemporaryName) {
    const fs::path target = dir / "settings.json";
    const fs::path victim = dir / "victim";
    put(victim, "keep");
    fs::create_symlink(victim, dir / "settings.json.tmp");
    auto r = files::write_atomic(target, "data");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(files::Reader{}.read(victim), "keep");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(TempDir, WriteAtomicFailuresCarryTheSystemText) {
    put(dir / "file", "x");
    auto under_file = files::write_atomic(dir / "file" / "sub" / "t.json", "x");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

    // The rename fails onto a non-empty folder; the temporary file stays.
    fs::create_directories(dir / "target.json" / "inside");
    auto onto_dir = files::write_atomic(dir / "target.json", "x");
    ASSERT_FALSE(onto_dir);
    EXPECT_TRUE(onto_dir.error().ends_with("(os error 21)")) << onto_dir.error();
    EXPECT_TRUE(fs::exists(dir / "target.json.tmp"));
}

}  // namespace

}  // namespace orvex::files
