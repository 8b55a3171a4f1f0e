/*
 * Tests the version functions against real files in a temporary root: how version_id normalises a
 * name, how compare orders versions, which folders installed lists, which program find_exe picks,
 * how resolve maps a requested name to a folder, and how unzip fills or refuses a target. The
 * helpers build files and ZIP archives on disk. TempRoot gives both a root path and a layout whose
 * versions folder is that root's "versions" folder. Most cases are tables checked in a loop, with
 * each failure printed with its input.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <fstream>

#include "core_testsupport.hpp"
#include "versions/versions.hpp"
#include "zip_writer.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;
using testcore::TempRoot;

namespace {

// Creates the parent folders and writes the bytes, replacing any earlier content; the default
// content just makes the file a non-empty regular file.
void touch(const fs::path& p, std::string_view bytes = "#!/bin/sh\n") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A ZIP file made with libzip: entries in order, names ending in "/" are folders.
struct ZipEntry {
    std::string name;
    std::string data;
    std::optional<std::uint32_t> unix_mode;
};
// The ASSERTs here return only from this helper, not from the calling test, so a test goes on
// after a failed build; ZIP_FL_OVERWRITE lets a later entry replace an earlier one of the same
// name.
void make_zip(const fs::path& p, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        zip_int64_t idx;
        if (e.name.ends_with('/')) {
            idx = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            auto* copy = new std::string(e.data);  // kept alive until zip_close
            zip_source_t* src = zip_source_buffer(z, copy->data(), copy->size(), 0);
            idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(idx, 0) << zip_strerror(z);
        // The mode goes into the upper 16 bits of the external attributes, where a ZIP entry keeps
        // its Unix permissions; an entry without a mode keeps libzip's default attributes.
        if (e.unix_mode)
            zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (0100000u | *e.unix_mode) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

// Leading and trailing white space is trimmed and every leading v or V is stripped, so "vv1" gives
// "1" and "v" gives nothing; "local" is refused only in lower case, also after stripping
// ("vlocal"); a leading dot, a slash, a space, a non-ASCII byte or more than 64 characters refuse
// the name.
TEST(VersionId, Table) {
    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"  V0.2.9\t", "0.2.9"},
        {"vv1", "1"},
        {"vV1.0", "1.0"},
        {"v", std::nullopt},
        {"", std::nullopt},
        {"local", std::nullopt},
        {"vlocal", std::nullopt},
        {"Local", "Local"},
        {".hidden", std::nullopt},
        {"v.1", std::nullopt},
        {"1.0/2", std::nullopt},
        {"1.0 beta", std::nullopt},
        {"..", std::nullopt},
        {"1.0-rc_1+b", "1.0-rc_1+b"},
        {"0.2.9é", std::nullopt},
        {std::string(64, '1'), std::string(64, '1')},
        {std::string(65, '1'), std::nullopt},
        {"latest", "latest"},
        {"\u00a00.1\u2003", "0.1"},  // Unicode white space is trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(versions::version_id(c.text), c.id) << c.text;
}

// Traced through compare: "1.2.0" beats "1.2" because {1,2,0} is longer than {1,2}; "1.2.3-rc2"
// beats "1.2.3-rc10" only by the final byte comparison ('2' > '1'); "0.2.9+1" beats "0.2.9"
// because "+1" adds a number; in "1.99999999999999999999" the 20-digit run is dropped, leaving {1}
// < {2}.
TEST(VersionOrder, Table) {
    // newer, older
    const std::pair<const char*, const char*> cases[] = {
        {"0.2.10", "0.2.9"},    {"1.2.0", "1.2"},     {"1.2.3", "1.2.3-rc1"}, {"1.2.3-rc2", "1.2.3-rc10"},
        {"1.2", "1.02"},        {"0.2.9+1", "0.2.9"}, {"0.0.1", "nightly"},   {"2", "1.99999999999999999999"},
        {"0.3.0-rc1", "0.2.9"}, {"1.0-a-b", "1.0-a"},
    };
    for (const auto& [newer, older] : cases) {
        EXPECT_EQ(versions::compare(newer, older), std::strong_ordering::greater) << newer << " > " << older;
        EXPECT_EQ(versions::compare(older, newer), std::strong_ordering::less) << older << " < " << newer;
    }
    EXPECT_EQ(versions::compare("0.2.9", "0.2.9"), std::strong_ordering::equal);
    // numbers scans the whole text, so the rc number is included; compare passes it only the part
    // before the first '-'.
    EXPECT_EQ(versions::numbers("0.2.10-rc1"), (std::vector<std::uint64_t>{0, 2, 10, 1}));
    // The 20-digit run does not fit in 64 bits and is skipped, while the run after it is still
    // read.
    EXPECT_EQ(versions::numbers("1.99999999999999999999.3"), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(versions::numbers("18446744073709551615"), (std::vector<std::uint64_t>{18446744073709551615ull}));
    EXPECT_TRUE(versions::numbers("abc").empty());
}

// Only folders directly in versions that hold a program, at most one level down, are listed; names
// starting with a dot or ending in ".partial", and symbolic links, are skipped.
TEST(InstalledVersions, ListsProgramFoldersNewestFirst) {
    TempRoot root;
    const fs::path v = root.path() / "versions";
    EXPECT_TRUE(versions::installed(root.layout()).empty());  // no folder at all
    touch(v / "0.2.9" / "orvex.AppImage");
    touch(v / "0.2.10" / "orvex");
    touch(v / "0.2.10-rc1" / "build" / "orvex_boot");  // one level down counts
    touch(v / "0.2.partial" / "orvex");
    touch(v / ".orvex-0123456789abcdef" / "orvex");  // a staging folder, whatever it holds
    touch(v / "0.1.0" / "a" / "b" / "orvex");        // two levels down does not
    fs::create_directories(v / "0.0.1");             // no program
    touch(v / "stray-file");
    // A link to a real version folder is still skipped, since installed checks the link itself.
    fs::create_directory_symlink(v / "0.2.9", v / "9.9.9");
    // Newest first: 0.2.10 beats 0.2.10-rc1 because the '-' marks a prerelease, and both beat
    // 0.2.9 by 10 > 9.
    EXPECT_EQ(versions::installed(root.layout()), (std::vector<std::string>{"0.2.10", "0.2.10-rc1", "0.2.9"}));
}

TEST(FindExe, OrderOfNamesAndFolders) {
    TempRoot root;
    const fs::path f = root.path() / "f";
    touch(f / "a" / "orvex.exe");
    touch(f / "b" / "orvex");
    // Subfolders are searched in sorted order, and the first one holding any program name wins,
    // even over a later folder holding a name tried earlier.
    EXPECT_EQ(versions::find_exe(f), f / "a" / "orvex.exe");
    touch(f / "orvex.AppImage");
    EXPECT_EQ(versions::find_exe(f), f / "orvex.AppImage");
    touch(f / "orvex");
    // A program directly in the folder beats every subfolder, and orvex is tried before
    // orvex.AppImage.
    EXPECT_EQ(versions::find_exe(f), f / "orvex");
    fs::create_directory(f / "orvex.exe");  // a folder with a program name is not a program
    EXPECT_EQ(versions::find_exe(f), f / "orvex");
    // A link to a regular file counts.
    touch(root.path() / "real");
    fs::create_directories(root.path() / "g");
    fs::create_symlink(root.path() / "real", root.path() / "g" / "orvex_boot");
    EXPECT_EQ(versions::find_exe(root.path() / "g"), root.path() / "g" / "orvex_boot");
    EXPECT_FALSE(versions::find_exe(root.path() / "missing"));
}

// "latest" prefers the newest installed version and falls back to the local build, "local" never
// falls back, and any other name must already be the canonical id of an installed folder, so
// "Latest", "v0.2.9" and "../outside" all fail.
TEST(ResolveVersion, Table) {
    TempRoot root;
    const fs::path local = root.path() / "build";
    const fs::path empty_local = root.path() / "empty";
    fs::create_directories(empty_local);
    touch(local / "orvex");
    touch(root.path() / "outside" / "orvex");  // reachable only by climbing out of versions

    struct Case {
        bool installed;
        std::optional<fs::path> local;
        std::string name;
        std::string want;  // resolved name, or the error text
        bool ok;
    };
    const Case cases[] = {
        {false, local, "latest", "local", true},
        {false, std::nullopt, "latest", "No orvex version is installed. Install one on the Versions page.", false},
        {false, empty_local, "latest", "The local build folder has no orvex program.", false},
        {true, local, "latest", "0.2.10", true},
        {true, std::nullopt, "local", "No local build folder is set.", false},
        {true, empty_local, "local", "The local build folder has no orvex program.", false},
        {true, local, "local", "local", true},
        {true, std::nullopt, "0.2.9", "0.2.9", true},
        {true, std::nullopt, "Latest", "Version Latest is not installed.", false},
        {true, std::nullopt, "0.3.0", "Version 0.3.0 is not installed.", false},
        {true, std::nullopt, "../outside", "Version ../outside is not installed.", false},
        {true, std::nullopt, "v0.2.9", "Version v0.2.9 is not installed.", false},
    };
    for (const auto& c : cases) {
        // The versions folder is rebuilt for each case so no case sees another's installs.
        fs::remove_all(root.path() / "versions");
        if (c.installed) {
            touch(root.path() / "versions" / "0.2.9" / "orvex.AppImage");
            touch(root.path() / "versions" / "0.2.10" / "orvex.AppImage");
        }
        auto r = versions::resolve(root.layout(), c.local, c.name);
        ASSERT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? r->name : r.error());
        if (c.ok) {
            EXPECT_EQ(r->name, c.want);
            EXPECT_TRUE(fs::is_regular_file(r->exe));
            // Holds here because each program is placed directly in its folder, not one level
            // down.
            EXPECT_EQ(r->exe.parent_path(), r->folder);
        } else {
            EXPECT_EQ(r.error(), c.want);
        }
    }
}

TEST(VersionUnzip, UnpacksAndReplacesTargetOnlyWhenComplete) {
    TempRoot root;
    const fs::path zip = root.path() / "a.zip";
    const fs::path target = root.path() / "versions" / "0.2.9";
    touch(target / "old.txt", "old");
    // "a/../b.txt" lands as b.txt after the ".." takes back "a", and "c/d.txt" needs a folder c
    // that the archive never lists.
    make_zip(zip, {{"bin/", "", {}}, {"bin/orvex", "program", 0755}, {"a/../b.txt", "b", 0644}, {"c/d.txt", "d", {}}});
    ASSERT_TRUE(versions::unzip(files::Reader{}, zip, target));
    // The old content is gone because the whole target is replaced, not merged.
    EXPECT_FALSE(fs::exists(target / "old.txt"));
    EXPECT_EQ(slurp(target / "bin" / "orvex"), "program");
    EXPECT_EQ(fs::status(target / "bin" / "orvex").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(slurp(target / "b.txt"), "b");
    EXPECT_EQ(slurp(target / "c" / "d.txt"), "d");
    EXPECT_TRUE(fs::is_directory(target / "bin"));
    EXPECT_EQ(entries(root.path() / "versions"), std::vector<std::string>{"0.2.9"});  // no staging folder left
}

TEST(VersionUnzip, UnsafeNamesAndBrokenArchivesLeaveTargetAlone) {
    TempRoot root;
    const fs::path target = root.path() / "t";
    touch(target / "keep", "keep");
    // A climbing name, an absolute name, and one that climbs only after "a/.." is taken back.
    for (std::string bad : {"../x", "/x", "a/../../x"}) {
        const fs::path zip = root.path() / "bad.zip";
        // A valid entry comes first, so the test also shows that nothing is written before the bad
        // name is found.
        make_zip(zip, {{"ok.txt", "fine", {}}, {bad, "evil", {}}});
        auto r = versions::unzip(files::Reader{}, zip, target);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "unsafe path in the zip: " + bad);
        EXPECT_EQ(entries(root.path()), (std::vector<std::string>{"bad.zip", "t"}));  // no staging folder left
        EXPECT_EQ(slurp(target / "keep"), "keep");
        EXPECT_FALSE(fs::exists(root.path() / "x"));
    }
    // The ZIP reader would give this name with a blank for the NUL.
    const std::string nul("a\0b", 3);
    // Written by a separate helper because libzip takes names as C strings and would cut this one
    // at the NUL.
    testzip::write(root.path() / "nul.zip", {{"ok.txt", "fine"}, {nul, "evil"}});
    auto with_nul = versions::unzip(files::Reader{}, root.path() / "nul.zip", target);
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error(), "unsafe path in the zip: " + nul);
    EXPECT_EQ(slurp(target / "keep"), "keep");
    EXPECT_FALSE(fs::exists(target / "a b"));
    touch(root.path() / "junk.zip", "this is not a zip file at all");
    auto junk = versions::unzip(files::Reader{}, root.path() / "junk.zip", target);
    ASSERT_FALSE(junk);
    EXPECT_EQ(slurp(target / "keep"), "keep");
    auto missing = versions::unzip(files::Reader{}, root.path() / "missing.zip", target);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace orvex::versions
