/*
 * Tests for catalogformat::verify, which checks a ModJson record against the package bytes and
 * optional icon bytes, using a temporary folder. Each test gets its own empty folder and a small
 * zip built in SetUp. good() makes a record that agrees with that zip. The cases then change one
 * thing at a time and expect the exact text of the first failed check, including errors passed
 * through from the icon and package readers. The last test shows that a package given as a file on
 * disk gives the same results.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"
#include "zip_writer.hpp"
#include "catalogformat/release.hpp"

namespace orvex::catalogformat {

namespace {

namespace fs = std::filesystem;
using catalogformat::IconRef;
using catalogformat::ModJson;

class Verify : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's folders. remove_all first clears anything left by an earlier run that did not
        // reach TearDown.
        dir = fs::temp_directory_path() / ("catalogue-verify-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A folder entry beside two files: only the files count.
        package = testzip::build({{"orvex_mod.txt", "name = Shiny\n"}, {"art/", ""}, {"art/a.bin", "xyz", true}});
    }
    void TearDown() override { fs::remove_all(dir); }

    // An official record whose repo, id "quillane/shiny-2" and path "mods/shiny-2" agree. A
    // repeated game is accepted. The package fields match the zip built in SetUp, so package must
    // be set before this is called.
    ModJson good() const {
        ModJson m;
        m.format = 1;
        m.id = "quillane/shiny-2";
        m.name = "Shiny";
        m.version = "1.2.3";
        m.description = "Shines";
        m.repo = "Project-Dunel/quillane";
        m.path = "mods/shiny-2";
        m.official = true;
        m.games = {"black", "black"};
        // The order is file, sha256, size, files, unpacked. files is 2 because the "art/" folder
        // entry is not counted. unpacked is 0, and the good record still passes with it.
        m.package = {"mod.bw", catalogformat::sha256_hex(package), package.size(), 2, 0};
        return m;
    }

    fs::path dir;
    std::string package;
};

TEST_F(Verify, GoodReleasePassesAndLeavesCheckFile) {
    auto r = catalogformat::verify(files::Reader{}, good(), package, std::nullopt, dir);
    EXPECT_TRUE(r) << r.error();
    // On success verify leaves a copy of the package at dir/check.bw.
    EXPECT_EQ(testcatalogformat::read_all(dir / "check.bw"), package);
}

// For an unofficial record the id is the repo in lower case and path must be empty. '.' and '_'
// are allowed in the name.
TEST_F(Verify, UnofficialRecordAgreesWithItsRepo) {
    ModJson m = good();
    m.official = false;
    m.repo = "Some-One/My.Mod_x";
    m.id = "some-one/my.mod_x";
    m.path = "";
    auto r = catalogformat::verify(files::Reader{}, m, package, std::nullopt, dir);
    EXPECT_TRUE(r) << r.error();
}

TEST_F(Verify, IconsThatPass) {
    struct Case {
        IconRef icon;
        std::optional<std::string> bytes;
    };
    // Items 1 and 626 and species 649 pass. The bytes are ignored unless the icon is a file, so
    // "not looked at" never matters. A file icon needs PNG bytes, and 256x256 passes.
    const Case cases[] = {
        {{IconRef::Kind::item, 1, ""}, std::nullopt},
        {{IconRef::Kind::item, 626, ""}, std::nullopt},
        {{IconRef::Kind::species, 649, ""}, "not looked at"},
        {{IconRef::Kind::file, 0, "icon.png"}, testzip::png_header(256, 256)},
    };
    for (const auto& c : cases) {
        ModJson m = good();
        m.icon = c.icon;
        auto r = catalogformat::verify(files::Reader{}, m, package, c.bytes, dir);
        EXPECT_TRUE(r) << r.error();
    }
}

// Each case expects the whole message. The "item 627" case also breaks the format, which shows
// that the icon is checked before the format.
TEST_F(Verify, FirstFailedCheckIsReported) {
    const std::string sha = catalogformat::sha256_hex(package);
    const std::string size = std::to_string(package.size());
    struct Case {
        const char* name;
        std::function<void(ModJson&)> change;
        std::string error;
        std::optional<std::string> icon = std::nullopt;
    };
    const Case cases[] = {
        {"item 0",
         [](ModJson& m) {
             // Item numbers start at 1.
             m.icon = IconRef{IconRef::Kind::item, 0, ""};
         },
         "icon item 0 is not an item with an icon"},
        {"item 627 before a bad format",
         [](ModJson& m) {
             m.icon = IconRef{IconRef::Kind::item, 627, ""};
             m.format = 2;
         },
         "icon item 627 is not an item with an icon"},
        {"species 650",
         [](ModJson& m) {
             m.icon = IconRef{IconRef::Kind::species, 650, ""};
         },
         "icon species 650 is not a species"},
        {"icon file name",
         [](ModJson& m) {
             // The name must be exactly "icon.png", case included. This is reported even though
             // bytes are present, and those bytes are not a PNG.
             m.icon = IconRef{IconRef::Kind::file, 0, "Icon.png"};
         },
         "the icon file is Icon.png (it must be icon.png)", "bytes"},
        {"icon missing",
         [](ModJson& m) {
             // A file icon with no bytes given fails.
             m.icon = IconRef{IconRef::Kind::file, 0, "icon.png"};
         },
         "mod.json names icon.png, but there is none"},
        {"format", [](ModJson& m) { m.format = 2; }, "mod.json format 2 (this check knows 1)"},
        {"official repo case", [](ModJson& m) { m.repo = "project-dunel/quillane"; },
         "repo project-dunel/quillane / id quillane/shiny-2 / path mods/shiny-2 do not agree"},
        {"official path", [](ModJson& m) { m.path = "mods/shiny"; },
         "repo Project-Dunel/quillane / id quillane/shiny-2 / path mods/shiny do not agree"},
        {"short name starts with -",
         [](ModJson& m) {
             // A short name may not start with '-'.
             m.id = "quillane/-x";
             m.path = "mods/-x";
         },
         "repo Project-Dunel/quillane / id quillane/-x / path mods/-x do not agree"},
        {"short name of 49",
         [](ModJson& m) {
             // 49 characters is too long for a short name; good() uses 7.
             m.id = "quillane/" + std::string(49, 'a');
             m.path = "mods/" + std::string(49, 'a');
         },
         "repo Project-Dunel/quillane / id quillane/" + std::string(49, 'a') + " / path mods/" + std::string(49, 'a') +
             " do not agree"},
        {"short name in capitals",
         [](ModJson& m) {
             // Short names must be lower case.
             m.id = "quillane/Shiny";
             m.path = "mods/Shiny";
         },
         "repo Project-Dunel/quillane / id quillane/Shiny / path mods/Shiny do not agree"},
        {"unofficial with a path",
         [](ModJson& m) {
             // An unofficial record may not have a path.
             m.official = false;
             m.repo = "a/b";
             m.id = "a/b";
             m.path = "x";
         },
         "repo a/b / id a/b / path x do not agree"},
        {"unofficial id not lower case",
         [](ModJson& m) {
             // The id must be lower case, even when it equals the repo.
             m.official = false;
             m.repo = "A/b";
             m.id = "A/b";
             m.path = "";
         },
         "repo A/b / id A/b / path  do not agree"},
        {"version with v", [](ModJson& m) { m.version = "v1.2.3"; }, "version v1.2.3 is not x.y.z"},
        {"version with blank", [](ModJson& m) { m.version = "1.2.3 "; }, "version 1.2.3  is not x.y.z"},
        {"blank name", [](ModJson& m) { m.name = " \u3000"; }, "no name or no description"},
        {"no description", [](ModJson& m) { m.description = ""; }, "no name or no description"},
        {"no games", [](ModJson& m) { m.games = {}; }, "games []: black and/or white"},
        {"game in capitals",
         [](ModJson& m) {
             // Each game must be exactly "black" or "white". The message prints the list in JSON
             // quoting, with '"' and '\' escaped.
             m.games = {"black", "White", "a\"b\\"};
         },
         R"(games ["black", "White", "a\"b\\"]: black and/or white)"},
        {"package file", [](ModJson& m) { m.package.file = "mod.zip"; }, "the package is mod.zip (it must be mod.bw)"},
        {"size", [](ModJson& m) { m.package.size += 1; },
         "mod.bw is " + size + " bytes, mod.json says " + std::to_string(std::stoull(size) + 1)},
        {"digest in upper case",
         [](ModJson& m) {
             // The digest is compared as text, so the same value in upper case fails.
             for (auto& c : m.package.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         [&] {
             // The expected text quotes the real digest first and then the record's upper-case
             // copy.
             std::string upper = sha;
             for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return "mod.bw's SHA-256 is " + sha + ", mod.json says " + upper;
         }()},
        {"file count", [](ModJson& m) { m.package.files = 3; }, "mod.bw holds 2 files, mod.json says 3"},
    };
    for (const auto& c : cases) {
        ModJson m = good();
        c.change(m);
        // c.icon is passed as the icon bytes; it is nullopt unless the case sets it.
        auto r = catalogformat::verify(files::Reader{}, m, package, c.icon, dir);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST_F(Verify, IconCheckTextPassesUnchanged) {
    ModJson m = good();
    m.icon = IconRef{IconRef::Kind::file, 0, "icon.png"};
    auto r = catalogformat::verify(files::Reader{}, m, package, testzip::png_header(64, 32), dir);
    ASSERT_FALSE(r);
    // A 64x32 PNG fails, and verify returns check_icon_png's text unchanged, with no prefix.
    auto direct = modpack::manifest::check_icon_png(testzip::png_header(64, 32));
    ASSERT_FALSE(direct);
    EXPECT_EQ(r.error(), direct.error());
}

TEST_F(Verify, PackageThatIsNoZipFailsInspection) {
    std::string junk = "this is not a zip archive";
    ModJson m = good();
    // Size and digest are made to match the junk bytes, so the checks before inspection pass and
    // the reader's error appears after verify's own prefix.
    m.package.size = junk.size();
    m.package.sha256 = catalogformat::sha256_hex(junk);
    auto r = catalogformat::verify(files::Reader{}, m, junk, std::nullopt, dir);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mod.bw does not read as a package: not a .bw package: ")) << r.error();
}

TEST_F(Verify, PackageWithoutManifestFailsInspection) {
    // A valid zip that lacks orvex_mod.txt.
    std::string pkg = testzip::build({{"readme.txt", "hi"}});
    ModJson m = good();
    m.package.size = pkg.size();
    m.package.sha256 = catalogformat::sha256_hex(pkg);
    auto r = catalogformat::verify(files::Reader{}, m, pkg, std::nullopt, dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mod.bw does not read as a package: the package has no orvex_mod.txt");
}

TEST_F(Verify, UnwritableTempFolderGivesSystemText) {
    // verify does not create the folder; the operating system's error text comes back as it is.
    auto r = catalogformat::verify(files::Reader{}, good(), package, std::nullopt, dir / "missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(Verify, PackageOnDiskGivesTheSameResults) {
    fs::path file = dir / "mod.bw";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // verify reads it.
    std::ofstream(file, std::ios::binary) << package;
    // A PackageFile gives the path, size and digest in place of the bytes.
    catalogformat::PackageFile on_disk{file, package.size(), catalogformat::sha256_hex(package)};
    auto ok = catalogformat::verify(files::Reader{}, good(), on_disk, std::nullopt, dir);
    EXPECT_TRUE(ok) << ok.error();
    EXPECT_EQ(testcatalogformat::read_all(dir / "check.bw"), package);

    ModJson m = good();
    m.package.files = 5;
    // A failed check after a pass must not change the source file, even though check.bw is written
    // into the same folder.
    auto bad = catalogformat::verify(files::Reader{}, m, on_disk, std::nullopt, dir);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "mod.bw holds 2 files, mod.json says 5");
    EXPECT_EQ(testcatalogformat::read_all(file), package);  // the download itself is untouched
}

}  // namespace

}  // namespace orvex::catalogformat
