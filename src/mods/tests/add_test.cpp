/*
 * Tests adding mods to a profile in two ways: copying a picked folder, or unpacking a .bw package.
 * They also cover the rule that turns any text into a mod folder name, and the read-only
 * inspection of a package. Each test builds its inputs in a fresh temporary directory and calls
 * folder_name, add_folder, add_package or inspect_package with a default files::Reader. It then
 * checks the returned name or error text and what ended up under the profile's mods folder.
 * Refusal cases also check that a failed add leaves no partly filled mod folder and writes nothing
 * outside the profile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <string>

#include "mods/add.hpp"
#include "mods/mods.hpp"
#include "temp_dir.hpp"
#include "zip_writer.hpp"

namespace orvex::mods {

namespace fs = std::filesystem;
using testtempdir::write;

namespace {

// The cases pin the order of the rules: trim surrounding white space (including the ideographic
// space), turn separators, reserved signs and control characters into underscores, strip leading
// and trailing dots and spaces, fall back to "mod" when nothing is left, and only then cut to 60
// characters.
TEST(ModFolderName, Cases) {
    const std::string seventy(70, 'x');
    const std::string fifty_nine(59, 'y');
    struct Case {
        std::string text;
        std::string name;
    };
    // Worked case: fifty_nine + ".z" is 61 characters, and the cut keeps 59 y's plus the dot. That
    // dot stays because the dot stripping ran before the cut. Likewise the 20 leading spaces are
    // trimmed first, so the cut of 59 y's + " z" leaves a trailing space.
    const Case cases[] = {
        {"  Cool Mod \u3000", "Cool Mod"},
        {"a/b:c", "a_b_c"},
        {"w\\x*y?z\"<>|", "w_x_y_z____"},
        {"...", "mod"},
        {"", "mod"},
        {" \t ", "mod"},
        {".hidden", "hidden"},
        {"name. . ", "name"},
        {". .name", "name"},
        {"tab\there", "tab_here"},
        {"c1\u0085x", "c1_x"},
        {"\x01", "_"},
        {seventy, std::string(60, 'x')},
        {fifty_nine + ".z", fifty_nine + "."},  // the cut comes last
        {std::string(20, ' ') + fifty_nine + " z", fifty_nine + " "},
        {std::string(61, 'a') + "", std::string(60, 'a')},
    };
    // Streaming c.text makes a failing case name its own input.
    for (const Case& c : cases) EXPECT_EQ(mods::folder_name(c.text), c.name) << c.text;

    // Characters, not bytes: 61 snowmen (3 bytes each) keep 60.
    std::string snowmen;
    for (int i = 0; i < 61; ++i) snowmen += "\u2603";
    // 61 snowmen are 183 bytes; keeping 60 characters means the first 180 bytes, whereas a cut at
    // 60 bytes would keep only 20 snowmen.
    EXPECT_EQ(mods::folder_name(snowmen), snowmen.substr(0, 180));
}

// The link inside the source is skipped, while the file it points at is still copied under its own
// name.
TEST(ModAddFolder, CopiesFilesButNotLinks) {
    testtempdir::TempDir t;
    const fs::path src = t.path() / "pick" / "My Mod";
    write(src / "orvex_mod.txt", "name = Other");
    write(src / "sub/data.bin", "data");
    fs::create_symlink(src / "orvex_mod.txt", src / "link.txt");
    const fs::path profile = t.path() / "profile";
    fs::create_directories(profile);

    // The returned name comes from the source folder's name, not from the manifest's name field
    // ("Other").
    auto r = mods::add_folder(files::Reader{}, profile, src);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "My Mod");
    EXPECT_EQ(testtempdir::read(profile / "mods/My Mod/sub/data.bin"), "data");
    // symlink_status is used so that a copied link would be seen even if it pointed nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile / "mods/My Mod/link.txt")));

    // A trailing separator still names the folder.
    write(t.path() / ".dotted/x", "1");
    // With a trailing "/" the path's last component is empty, yet the name still comes from
    // ".dotted", with its leading dot stripped by the name rule.
    auto dotted = mods::add_folder(files::Reader{}, profile, (t.path() / ".dotted").string() + "/");
    ASSERT_TRUE(dotted) << dotted.error();
    EXPECT_EQ(*dotted, "dotted");
}

TEST(ModAddFolder, Refusals) {
    testtempdir::TempDir t;
    const fs::path profile = t.path() / "profile";
    // A folder of that name under mods-disabled is enough to block the add, so disabled mods
    // reserve their names too.
    fs::create_directories(profile / "mods-disabled/Taken");
    write(t.path() / "Taken/file", "new");
    write(t.path() / "plain", "x");

    // A plain file and a missing path get the same refusal text.
    EXPECT_EQ(mods::add_folder(files::Reader{}, profile, t.path() / "plain").error(), "That is not a folder.");
    EXPECT_EQ(mods::add_folder(files::Reader{}, profile, t.path() / "missing").error(), "That is not a folder.");
    EXPECT_EQ(mods::add_folder(files::Reader{}, profile, t.path() / "Taken").error(),
              "A mod named Taken is already installed.");
    // None of the refusals created the profile's mods folder.
    EXPECT_FALSE(fs::exists(profile / "mods"));
}

// Runs `body` where an unreadable file cannot be read: in a child that gave up
// root when the tests run as root. Gives what `body` gave.
bool without_root(const std::function<bool()>& body) {
    // Without root the file permissions already bite, so the body runs in this process.
    if (::geteuid() != 0) return body();
    // The child gives up root by switching group before user, because after setuid it could no
    // longer change its group.
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && body();
        ::_exit(ok ? 0 : 1);
    }
    // Only a normal exit with status 0 counts as success; a child killed by a signal reports
    // false.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One readable file and one file with no permissions: the copy fails partway, and the test demands
// that the half-made mod folder is gone while the mods folder itself stays.
TEST(ModAddFolder, FailedCopyLeavesNoFolder) {
    testtempdir::TempDir t;
    // Opening the directories to everyone lets the child, running under another user, traverse the
    // tree and write the profile.
    fs::permissions(t.path(), fs::perms::all);
    const fs::path src = t.path() / "src";
    write(src / "a.txt", "a");
    write(src / "b/secret", "s");
    fs::permissions(src / "b/secret", fs::perms::none);
    fs::permissions(src, fs::perms::all);
    fs::permissions(src / "b", fs::perms::all);
    fs::create_directories(t.path() / "profile");
    fs::permissions(t.path() / "profile", fs::perms::all);
    bool ok = without_root([&] {
        auto r = mods::add_folder(files::Reader{}, t.path() / "profile", src);
        // Every check runs inside the body and is folded into one bool, since EXPECT failures in a
        // forked child would not reach the parent.
        return !r && r.error() == "Permission denied (os error 13)" && !fs::exists(t.path() / "profile/mods/src") &&
               fs::is_directory(t.path() / "profile/mods");
    });
    EXPECT_TRUE(ok);
}

// The folder name comes from the package file name with its last .bw removed, then goes through
// the name rule. So ".bw" gives "bw", and a non-UTF-8 byte becomes U+FFFD. The manifest's name
// never wins.
TEST(ModAddPackage, FolderNameComesFromTheFileName) {
    struct Case {
        const char* file;
        const char* folder;
    };
    const Case cases[] = {{"Cool Mod.bw", "Cool Mod"},
                          {"archive.tar.bw", "archive.tar"},
                          {".bw", "bw"},
                          {"weird\xff name.bw", "weird\uFFFD name"}};
    for (const Case& c : cases) {
        testtempdir::TempDir t;
        const fs::path pkg = t.path() / c.file;
        testzip::write(pkg, {{"orvex_mod.txt", "name = Manifest Name"}, {"d/f.txt", "f"}});
        fs::create_directories(t.path() / "profile");
        auto r = mods::add_package(files::Reader{}, t.path() / "profile", pkg);
        ASSERT_TRUE(r) << c.file << ": " << r.error();
        EXPECT_EQ(*r, c.folder);
        EXPECT_EQ(testtempdir::read(t.path() / "profile/mods" / c.folder / "d/f.txt"), "f");
    }
}

// Each package fails a different check: a name already taken, an entry escaping upward, no
// manifest, an entry whose content exceeds the size the package declares for it, and a file that
// does not exist.
TEST(ModAddPackage, Refusals) {
    testtempdir::TempDir t;
    const fs::path profile = t.path() / "profile";
    fs::create_directories(profile / "mods/Taken");
    testzip::write(t.path() / "Taken.bw", {{"orvex_mod.txt", ""}});
    testzip::write(t.path() / "Bad.bw", {{"orvex_mod.txt", ""}, {"../up", "x"}});
    testzip::write(t.path() / "NoManifest.bw", {{"readme", ""}});
    testzip::write(t.path() / "Liar.bw", {{"orvex_mod.txt", ""}, {"big", std::string(100000, 'a'), true, 10}});

    struct Case {
        const char* file;
        const char* error;
        const char* left_over;  // must not exist afterwards
    };
    // Taken has no left_over because mods/Taken existed beforehand and must survive the refusal.
    const Case cases[] = {
        {"Taken.bw", "A mod named Taken is already installed.", nullptr},
        {"Bad.bw", "unsafe path in package: ../up", "mods/Bad"},
        {"NoManifest.bw", "the package has no orvex_mod.txt", "mods/NoManifest"},
        {"Liar.bw", "big is damaged: it holds more data than the package declares for it", "mods/Liar"},
        {"Missing.bw", "No such file or directory (os error 2)", "mods/Missing"},
    };
    for (const Case& c : cases) {
        auto r = mods::add_package(files::Reader{}, profile, t.path() / c.file);
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error(), c.error);
        if (c.left_over) {
            EXPECT_FALSE(fs::exists(profile / c.left_over)) << c.file;
        }
    }
    // The refused add left the existing Taken mod in place, and the "../up" entry wrote nothing
    // beside the packages.
    EXPECT_TRUE(fs::is_directory(profile / "mods/Taken"));
    EXPECT_FALSE(fs::exists(t.path() / "up"));
}

// Both ways of adding, for what stands in the new mod's way or around it: a name as
// long as the name rule allows (59 emoji, 236 bytes) fits with its staging; a link
// where the mod goes is no mod and is replaced as itself, never followed; a profile
// folder that is gone is not made again.
TEST(ModAdd, LongNamesLinksInTheWayAndMissingProfiles) {
    // Each U+1F642 is 4 bytes, so 59 of them make 236 bytes, which is under the 60-character cut
    // and is kept whole.
    std::string emoji;
    for (int i = 0; i < 59; ++i) emoji += "\U0001F642";
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const fs::path& mods)> before;
        std::string error;  // empty: added under `name`
    };
    const Case cases[] = {
        {"a 236-byte name", emoji, [](const fs::path&) {}, ""},
        {"a dangling link in its place", "Shiny",
         [](const fs::path& mods) {
             fs::create_directories(mods);
             // mods.parent_path().parent_path() is the temp root, so the link points at a
             // "nowhere" that must never be created.
             fs::create_symlink(mods.parent_path().parent_path() / "nowhere", mods / "Shiny");
         },
         ""},
        {"a link to a folder in its place", "Shiny",
         [](const fs::path& mods) {
             fs::create_directories(mods);
             // A link to a real folder counts as an installed mod, so this add is refused rather
             // than replacing the link.
             fs::create_directory_symlink(mods.parent_path().parent_path() / "elsewhere", mods / "Shiny");
         },
         "A mod named Shiny is already installed."},
        {"no profile folder", "Shiny", [](const fs::path& mods) { fs::remove_all(mods.parent_path()); },
         "No such file or directory (os error 2)"},
    };
    for (const bool package : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (package ? ", package" : ", folder");
            testtempdir::TempDir t;
            fs::create_directories(t.path() / "elsewhere");
            const fs::path profile = t.path() / "profile";
            fs::create_directories(profile);
            c.before(profile / "mods");
            // Taken after `before` has run, so the final check proves the add neither creates nor
            // deletes the profile.
            const bool had_profile = fs::exists(profile);
            // A folder source is named after the mod directly, while a package adds ".bw", which
            // the add strips again.
            const fs::path source = t.path() / (c.name + (package ? ".bw" : ""));
            if (package)
                testzip::write(source, {{"orvex_mod.txt", ""}, {"f", "f"}});
            else
                write(source / "f", "f");
            auto r = package ? mods::add_package(files::Reader{}, profile, source)
                             : mods::add_folder(files::Reader{}, profile, source);
            if (c.error.empty()) {
                ASSERT_TRUE(r) << what << ": " << r.error();
                EXPECT_EQ(*r, c.name) << what;
                EXPECT_EQ(testtempdir::read(profile / "mods" / c.name / "f"), "f") << what;
            } else {
                // A success in an error case turns into "added" so the mismatch prints readably.
                EXPECT_EQ(r ? std::string("added") : r.error(), c.error) << what;
            }
            // Neither add followed the dangling link or wrote through the folder link.
            EXPECT_FALSE(fs::exists(t.path() / "nowhere")) << what;
            EXPECT_TRUE(fs::is_empty(t.path() / "elsewhere")) << what;
            if (fs::exists(profile / "mods")) {
                // No entry starting with a dot, such as a staging folder, may remain in mods after
                // either outcome.
                for (const auto& e : fs::directory_iterator(profile / "mods"))
                    EXPECT_FALSE(e.path().filename().native().starts_with('.')) << what << ": " << e.path();
            }
            EXPECT_EQ(fs::exists(profile), had_profile) << what;
        }
    }
}

// Directory entries such as "dir/" are not counted: 3 files, and the bytes are 12 for "name =
// Shown" + 5 + 2 = 19.
TEST(ModInspectPackage, CountsFilesAndBytes) {
    testtempdir::TempDir t;
    testzip::write(t.path() / "Pack.bw",
                   {{"orvex_mod.txt", "name = Shown"}, {"dir/", ""}, {"dir/a", "12345", true}, {"b", "xy"}});
    auto r = mods::inspect_package(files::Reader{}, t.path() / "Pack.bw");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (PackageInfo{"Shown", 3, 12 + 5 + 2}));
    EXPECT_EQ(to_json(*r).dump(), R"({"name":"Shown","files":3,"bytes":19})");

    // Without a name field the shown name falls back to the package's file stem.
    testzip::write(t.path() / "Unnamed.bw", {{"orvex_mod.txt", "author = me"}});
    EXPECT_EQ(mods::inspect_package(files::Reader{}, t.path() / "Unnamed.bw")->name, "Unnamed");

    testtempdir::write(t.path() / "text.bw", "plain text");
    auto bad = mods::inspect_package(files::Reader{}, t.path() / "text.bw");
    ASSERT_FALSE(bad);
    // Content that is not a package at all is refused with this prefix, followed by the reader's
    // detail.
    EXPECT_TRUE(bad.error().starts_with("not a .bw package: ")) << bad.error();
}

}  // namespace

}  // namespace orvex::mods
