/*
 * Exercises the mod-package checks: package::portable and package::plan run on hand-made
 * EntryFacts, while open_archive, inspect, stored_names and unpack run on real ZIP files that
 * testzip writes into a temporary folder per test. The plan cases fix which refusal wins: entries
 * are checked in order, each for its open error, name, portability and size with a running total,
 * then the root manifest is required, and case clashes are reported after that. The file cases
 * show that inspect parses the manifest and lists files without the unpack checks, while unpack
 * refuses bad names and sizes before creating any output, overwrites in place and stops entries
 * that misstate their size.
 */
#include "modpack/package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zip_writer.hpp"

namespace orvex::modpack {

namespace fs = std::filesystem;

namespace {

// One binary gigabyte (1,073,741,824 bytes); the size cases show it is the most one entry may
// declare, and the total case shows four such entries fill a package exactly.
constexpr std::uint64_t GiB = 1ull << 30;

package::EntryFacts file(std::string name, std::uint64_t size = 1, std::uint64_t compressed = 1) {
    // Facts for a plain file with no open error; the sizes default to 1 so that cases about names
    // never trip the size checks.
    return {std::move(name), size, compressed, false, std::nullopt};
}
package::EntryFacts folder(std::string name) { return {std::move(name), 0, 0, true, std::nullopt}; }

// Collapses plan's result to "ok" or its error text so each case is one string comparison.
std::string plan_error(std::vector<package::EntryFacts> entries) {
    auto r = package::plan(entries);
    return r ? std::string("ok") : r.error();
}

// Reserved Windows device names are matched without regard to case on the part of each path
// component before its first dot, so "nul.tar.gz" and "a/Aux/b.txt" are refused while
// "console.txt", "COM10", "LPT0" and a bare "COM" pass. A component ending in a dot or a space is
// refused too. The error gives the whole path, then the offending component.
TEST(PackagePortable, Cases) {
    struct Case {
        const char* name;
        const char* error;  // empty: portable
    };
    const Case cases[] = {
        {"con.txt", "con.txt: con.txt is a reserved name on Windows"},
        {"CON", "CON: CON is a reserved name on Windows"},
        {"a/Aux/b.txt", "a/Aux/b.txt: Aux is a reserved name on Windows"},
        {"lpt1.dat", "lpt1.dat: lpt1.dat is a reserved name on Windows"},
        {"COM9", "COM9: COM9 is a reserved name on Windows"},
        {"nul.tar.gz", "nul.tar.gz: nul.tar.gz is a reserved name on Windows"},
        {"prn", "prn: prn is a reserved name on Windows"},
        {"dir./x", "dir./x: a name may not end in a dot or a space"},
        {"x/file ", "x/file : a name may not end in a dot or a space"},
        {"console.txt", ""},
        {"COM10", ""},
        {"LPT0", ""},
        {"COM", ""},
        {".hidden", ""},
        {"a/.con", ""},  // stem is empty: it begins with "."
        {"readme.md", ""},
    };
    for (const Case& c : cases) {
        auto r = package::portable(c.name);
        // An empty expected text means portable, so both outcomes compare as strings and the
        // failing name is printed.
        EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.name;
    }
}

// A file name is refused if it is empty or absolute, has an empty, "." or ".." component, or holds
// a backslash, a colon or a NUL. The "///" case reports an empty name, so trailing "/" characters
// are removed before the name is checked and reported, even for a file.
TEST(PackagePlan, UnsafeNames) {
    struct Case {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"", "unsafe path in package: "},
        {"///", "unsafe path in package: "},
        {"/etc/passwd", "unsafe path in package: /etc/passwd"},
        {"a//b", "unsafe path in package: a//b"},
        {"a/./b", "unsafe path in package: a/./b"},
        {"../b", "unsafe path in package: ../b"},
        {"a/..", "unsafe path in package: a/.."},
        {"a\\b", "unsafe path in package: a\\b"},
        {"c:x", "unsafe path in package: c:x"},
        {std::string("a\0b", 3), std::string("unsafe path in package: a\0b", 27)},
        {"dir\\", "unsafe path in package: dir\\"},
    };
    for (const Case& c : cases) {
        // Each name is paired with a root manifest so the name check is the only one that can
        // fail.
        EXPECT_EQ(plan_error({file(c.name), file("orvex_mod.txt")}), c.error) << c.name;
    }
    // A folder name loses its final "/" characters and passes.
    EXPECT_EQ(plan_error({folder("dir//"), file("orvex_mod.txt")}), "ok");
}

// An entry fails if it declares more than 1 GiB unpacked, or if its unpacked size divided by its
// compressed size, in whole numbers, exceeds 1000: 1,000,999 / 1000 = 1000 passes and 1,001,000 /
// 1000 = 1001 fails. A compressed size of 0 is treated as 1, so 1000 over 0 passes and 1001 over 0
// fails.
TEST(PackagePlan, SizeLimits) {
    struct Case {
        std::uint64_t size;
        std::uint64_t compressed;
        bool ok;
    };
    const Case cases[] = {
        {GiB, GiB, true},         {GiB + 1, GiB, false}, {1'000'999, 1000, true},  // quotient 1000
        {1'001'000, 1000, false},                                                  // quotient 1001
        {1000, 0, true},                                                           // a compressed size of 0 counts as 1
        {1001, 0, false},         {0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_error({file("big.bin", c.size, c.compressed), file("orvex_mod.txt")}),
                  c.ok ? "ok" : "big.bin is too large to unpack")
            << c.size << "/" << c.compressed;
    }
}

// Four 1 GiB entries plus an empty manifest total exactly 4 GiB and pass; one more byte fails. The
// CON entry after the crossing entry is never reported, which shows the total is summed and
// checked entry by entry and planning stops at the first failure.
TEST(PackagePlan, TotalLimit) {
    std::vector<package::EntryFacts> exact{file("orvex_mod.txt", 0, 0)};
    for (int i = 0; i < 4; ++i) exact.push_back(file("f" + std::to_string(i), GiB, GiB));
    EXPECT_EQ(plan_error(exact), "ok");

    auto over = exact;
    over.push_back(file("one-more", 1, 1));
    over.push_back(file("CON"));  // after the crossing entry: never looked at
    EXPECT_EQ(plan_error(over), "the package is too large to unpack");
}

// The manifest must be a file named exactly orvex_mod.txt at the root: a nested copy, a folder of
// that name, another letter case or an empty package all give the same refusal, while an unrelated
// folder beside it is fine.
TEST(PackagePlan, ManifestMustBeARootFile) {
    const char* missing = "the package has no orvex_mod.txt";
    EXPECT_EQ(plan_error({file("sub/orvex_mod.txt")}), missing);
    EXPECT_EQ(plan_error({folder("orvex_mod.txt/")}), missing);
    EXPECT_EQ(plan_error({file("Orvex_Mod.txt")}), missing);
    EXPECT_EQ(plan_error({}), missing);
    EXPECT_EQ(plan_error({folder("a/"), file("orvex_mod.txt")}), "ok");
}

// Names are compared by their full Unicode lower case, and the message names the earlier entry
// first.
TEST(PackagePlan, CaseClashes) {
    EXPECT_EQ(plan_error({file("orvex_mod.txt"), file("Data/A.txt"), file("data/a.TXT")}),
              "Data/A.txt and data/a.TXT differ only by case");
    // Folders may differ by case; files inside them then clash.
    EXPECT_EQ(plan_error({file("orvex_mod.txt"), folder("Dir/"), folder("dir/")}), "ok");
    // Whole paths are compared, so Dir/x and DIR/X clash even though their folders were allowed;
    // dir/y clashes with neither.
    EXPECT_EQ(plan_error(
                  {file("orvex_mod.txt"), folder("Dir/"), folder("dir/"), file("Dir/x"), file("dir/y"), file("DIR/X")}),
              "Dir/x and DIR/X differ only by case");
    // Full Unicode lower case: "İ" lowers to "i̇", not to "i".
    EXPECT_EQ(plan_error({file("orvex_mod.txt"), file("\u00c9t\u00e9"), file("\u00e9T\u00c9")}),
              "\u00c9t\u00e9 and \u00e9T\u00c9 differ only by case");
    EXPECT_EQ(plan_error({file("orvex_mod.txt"), file("\u0130"), file("i")}), "ok");
}

TEST(PackagePlan, FirstFailingEntryDecides) {
    // ArchiveEntry by entry, and within an entry: open, name, portability, size.
    package::EntryFacts broken = file("x");
    broken.open_error = "Compression method not supported";
    // Entry order decides: here the unsafe name comes first, and in the next line the open error
    // does.
    EXPECT_EQ(plan_error({file("a/../b"), broken}), "unsafe path in package: a/../b");
    EXPECT_EQ(plan_error({broken, file("a/../b")}), "Compression method not supported");
    // "CON:" with a 5 GiB size is refused for its colon, so the name check runs before portability
    // and size.
    EXPECT_EQ(plan_error({file("CON:", 5 * GiB, 1)}), "unsafe path in package: CON:");
    // Without the colon, portability is checked before size.
    EXPECT_EQ(plan_error({file("CON", 5 * GiB, 1)}), "CON: CON is a reserved name on Windows");
    // The size refusal comes before the case clash between B and b.
    EXPECT_EQ(plan_error({file("big", 5 * GiB, 1), file("orvex_mod.txt"), file("B"), file("b")}),
              "big is too large to unpack");
    // The missing manifest is reported before the case clash.
    EXPECT_EQ(plan_error({file("B"), file("b")}), "the package has no orvex_mod.txt");
}

// plan returns one record per input entry, in input order: parts is the path split on "/" with a
// folder's trailing "/" dropped, index is the entry's position in the input, and folder tells
// folders from files.
TEST(PackagePlan, RemembersEntriesInOrder) {
    auto r = package::plan(std::vector{folder("d/"), file("d/e/f.txt", 3, 3), file("orvex_mod.txt")});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].parts, (std::vector<std::string>{"d"}));
    EXPECT_TRUE((*r)[0].folder);
    EXPECT_EQ((*r)[1].parts, (std::vector<std::string>{"d", "e", "f.txt"}));
    EXPECT_EQ((*r)[1].index, 1u);
    EXPECT_FALSE((*r)[1].folder);
}

// Fixture giving each test its own temporary folder, named from the process id and the test name
// so separate processes and tests do not share it; make writes a ZIP there through testzip and
// slurp reads a file back as bytes.
class PackageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("modpack-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id and test name may have left before
        // the folder is recreated.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path make(const std::string& file_name, const std::vector<testzip::Entry>& entries,
                  std::string_view comment = {}) {
        fs::path p = dir / file_name;
        testzip::write(p, entries, comment);
        return p;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    fs::path dir;
};

// A comment only counts if it begins with "orvex-mod bw "; the rest, with surrounding blanks
// ignored, must be 1. Any other value, even one of only blanks, is refused, and bytes that are not
// UTF-8 show as U+FFFD. open_archive and inspect must agree on every case.
TEST_F(PackageFiles, ArchiveComment) {
    struct Case {
        std::string comment;
        std::string error;  // empty: opens
    };
    const Case cases[] = {
        {"", ""},
        {"made by hand", ""},
        {"orvex-mod-bw 2", ""},
        {"orvex-mod bw", ""},
        {"orvex-mod bw 1", ""},
        {"orvex-mod bw  1 \n", ""},
        {"orvex-mod bw 2", "this package is format version 2; this version of sovek reads version 1"},
        {"orvex-mod bw   ", "this package is format version   ; this version of sovek reads version 1"},
        {"orvex-mod bw 1\xff", "this package is format version 1\uFFFD; this version of sovek reads version 1"},
    };
    for (const Case& c : cases) {
        fs::path p = make("c.bw", {{"orvex_mod.txt", "name = X"}}, c.comment);
        auto r = package::open_archive(files::Reader{}, p);
        EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.comment;
        auto i = package::inspect(files::Reader{}, p);
        EXPECT_EQ(i ? std::string() : i.error(), c.error) << c.comment;
    }
}

// A missing file reports the operating system's message followed by "(os error N)"; a file that is
// not a ZIP gets the "not a .bw package: " prefix plus a non-empty reason from the reader.
TEST_F(PackageFiles, OpenFailures) {
    auto missing = package::open_archive(files::Reader{}, dir / "missing.bw");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    std::ofstream(dir / "text.bw") << "this is not a zip archive at all";
    auto not_zip = package::inspect(files::Reader{}, dir / "text.bw");
    ASSERT_FALSE(not_zip);
    EXPECT_TRUE(not_zip.error().starts_with("not a .bw package: ")) << not_zip.error();
    EXPECT_GT(not_zip.error().size(), std::string("not a .bw package: ").size());
}

// The entries list holds only files, in archive order, each with its unpacked size: 29 is the
// length of the two manifest lines (15 + 14 bytes). Folders, the empty one included, are left out.
TEST_F(PackageFiles, InspectListsFilesAndReadsTheManifest) {
    fs::path p = make("Cool Mod.tar.bw", {{"art/", ""},
                                          {"orvex_mod.txt", "name = Lantern\nicon = item 4\n", true},
                                          {"art/icon.png", testzip::png_header(8, 8)},
                                          {"empty/", ""},
                                          {"data.bin", std::string(5000, 'z'), true}});
    auto r = package::inspect(files::Reader{}, p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->manifest.name, "Lantern");
    EXPECT_EQ(r->manifest.icon, Icon::item(4));
    EXPECT_EQ(r->entries,
              (std::vector<package::ArchiveEntry>{{"orvex_mod.txt", 29}, {"art/icon.png", 37}, {"data.bin", 5000}}));
}

// Without a name in the manifest, the name is the file name minus its last extension:
// "archive.tar.bw" gives "archive.tar", ".bw" keeps its whole name, and a name without an
// extension is used as is. Bytes that are not UTF-8 become U+FFFD.
TEST_F(PackageFiles, InspectDefaultNameIsTheFileStem) {
    struct Case {
        const char* file;
        const char* name;
    };
    const Case cases[] = {{"Cool Mod.bw", "Cool Mod"},
                          {"archive.tar.bw", "archive.tar"},
                          {".bw", ".bw"},
                          {"noext", "noext"},
                          {"bad\xff.bw", "bad\uFFFD"}};
    for (const Case& c : cases) {
        fs::path p = make(c.file, {{"orvex_mod.txt", "author = me"}});
        auto r = package::inspect(files::Reader{}, p);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->manifest.name, c.name) << c.file;
    }
}

// The manifest must be a root file named exactly orvex_mod.txt, hold UTF-8 text and be at most 1
// MiB. The last two cases declare 10 and 100 bytes for data that holds 200,000 and 8 bytes, and
// both are reported as damaged.
TEST_F(PackageFiles, InspectManifestFailures) {
    const char* missing = "the package has no orvex_mod.txt";
    struct Case {
        std::vector<testzip::Entry> entries;
        std::string error;
    };
    const Case cases[] = {
        {{{"mod/orvex_mod.txt", "x"}}, missing},
        {{{"orvex_mod.txt/", ""}, {"a", "b"}}, missing},
        {{{"ORVEX_MOD.TXT", "x"}}, missing},
        {{{"orvex_mod.txt", "name = \xff\xfe"}}, "the package's orvex_mod.txt is not UTF-8 text"},
        {{{"orvex_mod.txt", std::string((1 << 20) + 1, 'a'), true}},
         "the package's orvex_mod.txt is larger than 1 MiB"},
        // Declares 10 bytes but inflates to far more: damaged, read no further.
        {{{"orvex_mod.txt", std::string(200000, 'a'), true, 10}},
         "orvex_mod.txt is damaged: it holds more data than the package declares for it"},
        {{{"orvex_mod.txt", "name = x", true, 100}},
         "orvex_mod.txt is damaged: it holds less data than the package declares for it"},
    };
    for (const Case& c : cases) {
        fs::path p = make("m.bw", c.entries);
        auto r = package::inspect(files::Reader{}, p);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // Exactly 1 MiB is read.
    fs::path p = make("m.bw", {{"orvex_mod.txt", std::string(1 << 20, 'a'), true}});
    EXPECT_TRUE(package::inspect(files::Reader{}, p));
}

// inspect lists all five entries although ../evil, CON and the a/A pair would each be refused;
// unpack on the same file stops at the first unsafe name and creates neither the output folder nor
// anything beside it.
TEST_F(PackageFiles, InspectAppliesNoUnpackChecks) {
    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, {"../evil", "x"}, {"CON", "y"}, {"a", "1"}, {"A", "2"}});
    auto r = package::inspect(files::Reader{}, p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->entries.size(), 5u);
    EXPECT_EQ(package::unpack(files::Reader{}, p, dir / "out").error(), "unsafe path in package: ../evil");
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "evil"));
}

// A fixed seed makes the data repeatable: random bytes barely compress, while the four-letter text
// compresses well yet stays within the 1000-to-1 ratio. unpack must create the missing nested
// output folder itself and recreate the empty file and the folder that holds nothing.
TEST_F(PackageFiles, UnpackWritesEverything) {
    std::mt19937 rng(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string letters(700000, '\0');
    for (char& c : letters) c = static_cast<char>('a' + rng() % 4);
    fs::path p = make("m.bw", {{"orvex_mod.txt", "name = M"},
                               {"dir/", ""},
                               {"dir/sub/deep.txt", "deep", true},
                               {"noise.bin", noise},
                               {"letters.bin", letters, true},
                               {"empty.txt", ""},
                               {"only-folder/", ""}});
    fs::create_directories(dir / "out");
    auto r = package::unpack(files::Reader{}, p, dir / "out" / "nested");
    ASSERT_TRUE(r) << r.error();
    fs::path out = dir / "out" / "nested";
    EXPECT_EQ(slurp(out / "orvex_mod.txt"), "name = M");
    EXPECT_EQ(slurp(out / "dir/sub/deep.txt"), "deep");
    EXPECT_EQ(slurp(out / "noise.bin"), noise);
    EXPECT_EQ(slurp(out / "letters.bin"), letters);
    EXPECT_TRUE(fs::is_regular_file(out / "empty.txt"));
    EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(out / "only-folder"));
}

// The old manifest text is longer than the new one, so an exact match shows the file is truncated
// rather than partly overwritten; keep.txt shows that files outside the package are left alone.
TEST_F(PackageFiles, UnpackReplacesFilesAndKeepsOthers) {
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "orvex_mod.txt") << "an older and much longer manifest text";
    std::ofstream(dir / "out" / "keep.txt") << "keep";
    fs::path p = make("m.bw", {{"orvex_mod.txt", "new"}});
    ASSERT_TRUE(package::unpack(files::Reader{}, p, dir / "out"));
    EXPECT_EQ(slurp(dir / "out" / "orvex_mod.txt"), "new");
    EXPECT_EQ(slurp(dir / "out" / "keep.txt"), "keep");
}

TEST_F(PackageFiles, UnpackRefusalsWriteNothing) {
    struct Case {
        std::vector<testzip::Entry> entries;
        std::string error;
    };
    // Each refusal comes from the plan before any output is made; the two bomb cases fail by
    // declaring 2^30 + 1 bytes and by 2,000,000 zeros that compress at more than 1000 to 1.
    const Case cases[] = {
        {{{"orvex_mod.txt", ""}, {"a.txt", "1"}, {"A.TXT", "2"}}, "a.txt and A.TXT differ only by case"},
        {{{"a.txt", "1"}}, "the package has no orvex_mod.txt"},
        {{{"orvex_mod.txt", ""}, {"aux.txt", "1"}}, "aux.txt: aux.txt is a reserved name on Windows"},
        {{{"orvex_mod.txt", ""}, {"/abs", "1"}}, "unsafe path in package: /abs"},
        // Declared sizes decide, before any data is read.
        {{{"orvex_mod.txt", ""}, {"bomb", "x", false, (1u << 30) + 1}}, "bomb is too large to unpack"},
        {{{"orvex_mod.txt", ""}, {"bomb", std::string(2'000'000, '\0'), true}}, "bomb is too large to unpack"},
    };
    for (const Case& c : cases) {
        fs::path p = make("m.bw", c.entries);
        auto r = package::unpack(files::Reader{}, p, dir / "out");
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(fs::exists(dir / "out")) << c.error;
    }
}

// Here the declared sizes pass the plan, so unpack starts writing and must stop once the data
// passes the declared 1000 bytes or ends early; the written file never exceeds 1000 bytes. The
// output folder exists afterwards, so it is removed before the next case.
TEST_F(PackageFiles, UnpackStopsAnEntryThatDoesNotHoldItsDeclaredSize) {
    struct Case {
        testzip::Entry entry;
        std::string error;
    };
    const Case cases[] = {
        // Declares 1,000 bytes (within every limit) but carries 5 MB of zeros.
        {{"liar.bin", std::string(5'000'000, '\0'), true, 1000},
         "liar.bin is damaged: it holds more data than the package declares for it"},
        // Declares 1,000 bytes but its data ends after 3.
        {{"liar.bin", "abc", true, 1000}, "liar.bin is damaged: it holds less data than the package declares for it"},
    };
    for (const Case& c : cases) {
        fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, c.entry});
        auto r = package::unpack(files::Reader{}, p, dir / "out");
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_LE(fs::file_size(dir / "out" / "liar.bin"), 1000u);
        fs::remove_all(dir / "out");
    }
}

// The ZIP reader shows a NUL in a stored name as a blank; the name as stored decides.
TEST_F(PackageFiles, UnpackRefusesANulInTheStoredName) {
    struct Case {
        testzip::Entry entry;
        std::string error;
    };
    const std::string nul_name("a\0b.txt", 7);
    // The folder variant is reported without its trailing "/", like other folder names.
    const Case cases[] = {
        {{nul_name, "x"}, "unsafe path in package: " + nul_name},
        {{nul_name + "/", ""}, "unsafe path in package: " + nul_name},
    };
    for (const Case& c : cases) {
        fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, c.entry});
        auto r = package::unpack(files::Reader{}, p, dir / "out");
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(fs::exists(dir / "out")) << c.error;
    }
    // A blank is a blank.
    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, {"a b.txt", "x"}});
    ASSERT_TRUE(package::unpack(files::Reader{}, p, dir / "out"));
    EXPECT_EQ(slurp(dir / "out" / "a b.txt"), "x");
}

// stored_names returns the raw names from the directory in order, keeping a folder's trailing "/"
// and an embedded NUL; an archive comment containing "PK" does not disturb the reading.
TEST_F(PackageFiles, StoredNames) {
    const std::string nul_name("n\0l", 3);
    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, {"dir/", ""}, {nul_name, "x"}}, "a comment PK");
    auto names = package::stored_names(files::Reader{}, p);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, (std::vector<std::string>{"orvex_mod.txt", "dir/", nul_name}));

    // A directory that runs past the end of the file.
    std::string bytes = testzip::build({{"orvex_mod.txt", ""}});
    // With no archive comment, the end record finishes with the 4-byte directory offset and the
    // 2-byte comment length, so size - 6 is the offset's lowest byte.
    bytes[bytes.size() - 6] = '\x7f';  // directory offset
    std::ofstream(dir / "cut.bw", std::ios::binary) << bytes;
    auto cut = package::stored_names(files::Reader{}, dir / "cut.bw");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the package's list of entries is damaged");
}

// The test requires only a non-empty error, not a particular text.
TEST_F(PackageFiles, UnpackDamagedDataFails) {
    std::string bytes = testzip::build({{"orvex_mod.txt", ""}, {"data.bin", std::string(4000, 'q'), true}});
    // Flip a byte of the compressed data of data.bin (after its local header).
    std::size_t at = bytes.find("data.bin") + 8 + 3;
    bytes[at] ^= 0x55;
    std::ofstream(dir / "bad.bw", std::ios::binary) << bytes;
    auto r = package::unpack(files::Reader{}, dir / "bad.bw", dir / "out");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

// A symlink where a file is to go makes unpack fail with the system's "too many levels of symbolic
// links" error (errno 40 on Linux), and the linked file keeps its text. A linked folder is not
// entered either, so nothing lands in elsewhere.
TEST_F(PackageFiles, UnpackDoesNotFollowALinkAtTheDestination) {
    fs::create_directories(dir / "out");
    std::ofstream(dir / "victim.txt") << "untouched";
    fs::create_symlink(dir / "victim.txt", dir / "out" / "file.txt");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "sub");

    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, {"file.txt", "overwritten"}});
    auto r = package::unpack(files::Reader{}, p, dir / "out");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(slurp(dir / "victim.txt"), "untouched");

    fs::path q = make("n.bw", {{"orvex_mod.txt", ""}, {"sub/x.txt", "escaped"}});
    auto s = package::unpack(files::Reader{}, q, dir / "out");
    ASSERT_FALSE(s);
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x.txt"));
}

// With the umask at 022, new files are expected as 0644 and folders as 0755, which is 0666 and
// 0777 with the mask applied.
TEST_F(PackageFiles, UnpackCreatesWithTheUsualModes) {
    mode_t old = ::umask(022);
    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, {"d/f", "x"}});
    ASSERT_TRUE(package::unpack(files::Reader{}, p, dir / "out"));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/d/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((dir / "out/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace

namespace {

// Compression method 1 leaves the entry unopenable: inspect reports the reader's error for that
// entry rather than calling the file not a package, unpack gives the same text and creates
// nothing, and an earlier entry's unsafe name still wins.
TEST_F(PackageFiles, EntryThatCannotBeOpened) {
    testzip::Entry odd{"odd.bin", "data"};
    odd.method = 1;  // "shrunk", which the reader does not decompress
    fs::path p = make("m.bw", {{"orvex_mod.txt", ""}, odd});
    auto inspected = package::inspect(files::Reader{}, p);
    ASSERT_FALSE(inspected);
    EXPECT_FALSE(inspected.error().empty());
    EXPECT_FALSE(inspected.error().starts_with("not a .bw package")) << inspected.error();
    auto unpacked = package::unpack(files::Reader{}, p, dir / "out");
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), inspected.error());
    EXPECT_FALSE(fs::exists(dir / "out"));

    // An earlier entry's failing check comes first.
    fs::path q = make("n.bw", {{"orvex_mod.txt", ""}, {"a/../b", "x"}, odd});
    EXPECT_EQ(package::unpack(files::Reader{}, q, dir / "out").error(), "unsafe path in package: a/../b");
}

}  // namespace

}  // namespace orvex::modpack
