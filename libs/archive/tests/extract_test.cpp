/*
 * Tests extract against a libzip handle opened straight from a ZIP made by the test writer. It
 * covers links planted in the target, parts that are not plain names, and a normal run with
 * folders, files and modes. Each link case gets its own temporary folder, so a failed case leaves
 * nothing behind for the next.
 */
#include "archive/extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>

#include "temp_dir.hpp"
#include "zip_writer.hpp"

namespace orvex::archive {
namespace {

namespace fs = std::filesystem;
using testtempdir::read;
using testtempdir::TempDir;
using testtempdir::write;

struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, Discard>;

// The libzip error code is not looked at. A failed open gives an empty Zip, which the tests assert
// against.
Zip open_zip(const fs::path& p) {
    int err = 0;
    return Zip(zip_open(p.c_str(), ZIP_RDONLY, &err));
}

// Makes a file entry with no declared size, so read_entry accepts whatever length the entry has.
Entry file(std::string name, std::vector<std::string> parts, std::uint64_t index,
           std::optional<unsigned> mode = std::nullopt) {
    return {std::move(name), std::move(parts), index, false, std::nullopt, mode};
}

// Whatever a link in the target points at, on the way to an entry or in its
// place, is never written through: the entry fails and the link's target keeps
// its content.
TEST(Extract, NeverFollowsALinkInTheTarget) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& out, const fs::path& outside)> plant;
    };
    const Case cases[] = {
        {"the target itself",
         [](const fs::path& out, const fs::path& outside) { fs::create_directory_symlink(outside, out); }},
        {"a folder on the way",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_directories(out);
             fs::create_directory_symlink(outside, out / "d");
         }},
        {"the file",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_directories(out / "d");
             fs::create_symlink(outside / "f", out / "d" / "f");
         }},
    };
    // The target "out" and a folder "outside" sit side by side. Each plant turns one step of
    // out/d/f into a link into outside.
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path outside = dir.path() / "outside", out = dir.path() / "out";
        write(outside / "f", "untouched");
        c.plant(out, outside);
        testzip::write(dir.path() / "a.zip", {{"d/f", "written"}});
        Zip z = open_zip(dir.path() / "a.zip");
        ASSERT_TRUE(z);
        const Entry entries[] = {file("d/f", {"d", "f"}, 0)};
        auto r = extract(z.get(), out, entries);
        ASSERT_FALSE(r) << c.what;
        // The planted link must fail the entry, outside/f must keep its text, and the first name
        // listed in outside must still be f.
        EXPECT_EQ(read(outside / "f"), "untouched") << c.what;
        EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "f") << c.what;
    }
}

TEST(Extract, RefusesPartsThatAreNotPlainNamesBeforeWriting) {
    TempDir dir;
    testzip::write(dir.path() / "a.zip", {{"ok", "1"}, {"bad", "2"}});
    Zip z = open_zip(dir.path() / "a.zip");
    ASSERT_TRUE(z);
    for (std::vector<std::string> parts :
         std::vector<std::vector<std::string>>{{".."}, {"a", "."}, {""}, {"a/b"}, {std::string("a\0b", 3)}, {}}) {
        // "ok" comes first and is valid, so finding no out/ok shows the check runs over all
        // entries before anything is written. The empty parts fail because the entry is not a
        // folder.
        const Entry entries[] = {file("ok", {"ok"}, 0), file("bad", parts, 1)};
        auto r = extract(z.get(), dir.path() / "out", entries);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "unsafe path in the archive: bad");
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "ok"));
    }
}

TEST(Extract, WritesFoldersFilesAndModes) {
    TempDir dir;
    testzip::write(dir.path() / "a.zip", {{"d/", ""}, {"d/e/run", "#!", true}, {"top", "t"}});
    Zip z = open_zip(dir.path() / "a.zip");
    ASSERT_TRUE(z);
    // "top" declares size 1, which matches its one byte. The mode 0100750 carries type bits that
    // extract drops.
    const Entry entries[] = {{"d/", {"d"}, 0, true, std::nullopt, std::nullopt},
                             file("d/e/run", {"d", "e", "run"}, 1, 0100750),
                             {"top", {"top"}, 2, false, 1, std::nullopt}};
    // Only new/ exists beforehand; extract makes out itself.
    const fs::path out = dir.path() / "new" / "out";
    fs::create_directories(out.parent_path());
    auto r = extract(z.get(), out, entries);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read(out / "d/e/run"), "#!");
    EXPECT_EQ(read(out / "top"), "t");
    struct stat st {};
    ASSERT_EQ(::stat((out / "d/e/run").c_str(), &st), 0);
    // fchmod sets the bits directly, so the umask does not affect the expected 0750.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

}  // namespace
}  // namespace orvex::archive
