/*
 * Drives the catalog_install command end to end through a harness that holds a served catalogue
 * and a profile tree on disk. The tests check where a new mod lands and the marker it gets, and
 * how updates reuse an existing folder in mods or mods-disabled. They cover recovery after a
 * killed update and refusals that must leave no staging or download folder. They also cover
 * profiles removed mid-install and one install at a time per profile. Each test starts from
 * SetUp's catalogue, which some tests change before calling install.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "catalog/catalog.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "catalog/commands.hpp"
#include "fixture.hpp"

namespace orvex::catalog {

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    return {
        {"catalog_install", answer(cmd::install, "profile", "index", "id")},
        {"catalog_list", answer(cmd::list)},
    };
}

namespace fs = std::filesystem;
using namespace testcatalog;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted entry names of a folder; a folder that cannot be listed yields an empty list instead of
// throwing.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class Install : public ::testing::Test {
protected:
    // Points the app's HTTP at the served catalogue and makes the default profiles. The index has
    // two entries: 0 is a repo entry for another mod and 1 is shiny pinned at 1.0.0. The release
    // serves the record, the package and a 16×16 PNG header as its file icon.
    void SetUp() override {
        h.app.services.http = cat.client();
        ASSERT_TRUE(core::profile::ensure_default(files::Reader{}, h.root.path()));
        pkg = package("Shiny", "new contents");
        record = official_record("shiny", "Shiny", "1.0.0", pkg);
        record["icon"] = {{"file", "icon.png"}};
        cat.index({{"format", 1}, {"mods", {{{"repo", "Other/Mod"}}, {{"mod", "shiny"}, {"version", "1.0.0"}}}}});
        cat.release(mod_release("shiny", "1.0.0"), record, pkg, testzip::png_header(16, 16));
    }

    // Installs into Black unless a case names another profile.
    std::expected<std::string, std::string> install(nlohmann::json args) {
        if (!args.contains("profile")) args["profile"] = "Black";
        return h.call("catalog_install", args);
    }

    Catalogue cat;
    testcore::Harness h{rows()};
    fs::path black = h.root.path() / "profiles" / "Black";
    std::string pkg;
    Json record;
};

// The package is reached through a redirect. The answer is the folder name as a JSON string. The
// mod gets a quillane.json marker holding its id and version, and the download folder is gone
// afterwards.
TEST_F(Install, NewInstallGoesToModsWithItsMarker) {
    // Release files are served from storage behind a redirect, as the hosting service does.
    cat.hub.web.redirect(mod_release("shiny", "1.0.0") + "mod.bw", "/storage/blob");
    cat.hub.web.text("/storage/blob", pkg);
    auto r = install({{"index", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"Shiny\"");
    const fs::path mod = black / "mods" / "Shiny";
    EXPECT_EQ(read(mod / "data" / "a.txt"), "new contents");
    EXPECT_EQ(read(mod / "orvex_mod.txt"), "name = Shiny\n");
    EXPECT_EQ(read(mod / "quillane.json"), "{\n  \"id\": \"quillane/shiny\",\n  \"version\": \"1.0.0\"\n}");
    EXPECT_EQ(names_in(black / "mods"), std::vector<std::string>{"Shiny"});
    EXPECT_FALSE(fs::exists(black / ".quillane-download"));
}

// A mod named as long as the name rule allows (59 emoji, 236 bytes) fits with its staging.
TEST_F(Install, LongestNameFits) {
    std::string emoji;
    for (int i = 0; i < 59; ++i) emoji += "\U0001F642";
    record["name"] = emoji;
    cat.release(mod_release("shiny", "1.0.0"), record, pkg, testzip::png_header(16, 16));
    auto r = install({{"index", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(Json::parse(*r), emoji);
    EXPECT_EQ(read(black / "mods" / emoji / "data" / "a.txt"), "new contents");
    EXPECT_EQ(names_in(black / "mods"), std::vector<std::string>{emoji});
}

// Another launcher deletes or renames the profile while its mod downloads or unpacks:
// the install answers with the missing profile's text, no profile of the old name
// comes back, and the renamed one holds nothing of the install.
TEST_F(Install, ProfileGoneMeanwhileLeavesNothing) {
    // The profile is removed or renamed at one of two points: at the first open of mod.bw, or only
    // once a temporary is held in its mods folder.
    const fs::path alice = h.root.path() / "profiles" / "Alice", bob = h.root.path() / "profiles" / "Bob";
    struct Case {
        const char* what;
        bool unpacking;  // else while the package is checked, just downloaded
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"deleted while downloading", false, [&] { fs::remove_all(alice); }},
        {"renamed while downloading", false, [&] { fs::rename(alice, bob); }},
        {"deleted while unpacking", true, [&] { fs::remove_all(alice); }},
        {"renamed while unpacking", true, [&] { fs::rename(alice, bob); }},
    };
    const files::Reader system = h.app.services.files;
    for (const Case& c : cases) {
        fs::remove_all(bob);
        h.root.write("profiles/Alice/profile.json", "{}");
        bool gone = false;
        // Wraps the file reader so the chosen change runs exactly once, on the first matching open
        // of mod.bw, before that open goes on to the real reader.
        h.app.services.files = files::Reader([&](const fs::path& p, files::Links links) {
            if (!gone && p.filename() == "mod.bw" && (!c.unpacking || testcore::holds_temporary(alice / "mods"))) {
                gone = true;
                c.meanwhile();
            }
            return system.open(p, links);
        });
        auto r = install({{"profile", "Alice"}, {"index", 1}});
        EXPECT_TRUE(gone) << c.what;
        // A success is turned into the text "installed" so it fails the comparison.
        EXPECT_EQ(r ? "installed" : r.error(), "There is no profile named Alice.") << c.what;
        EXPECT_FALSE(fs::exists(alice)) << c.what;
        // After a rename, Bob holds only its profile file, plus an empty mods folder in the
        // unpacking cases.
        if (fs::exists(bob)) {
            std::vector<std::string> want{"profile.json"};
            if (c.unpacking) want.insert(want.begin(), "mods");
            EXPECT_EQ(names_in(bob), want) << c.what;
            EXPECT_EQ(names_in(bob / "mods"), std::vector<std::string>{}) << c.what;
        }
    }
}

// The marker's id is matched without case, since the call passes Quillane/Shiny. The disabled
// folder keeps its own name and place, its old contents are replaced, and the unrelated mod is
// untouched.
TEST_F(Install, UpdateOfDisabledModKeepsItsFolderAndState) {
    const fs::path old = black / "mods-disabled" / "My pick";
    h.root.write("profiles/Black/mods-disabled/My pick/quillane.json", R"({"id":"quillane/shiny","version":"0.9.0"})");
    h.root.write("profiles/Black/mods-disabled/My pick/old.txt", "old");
    h.root.write("profiles/Black/mods/Unrelated/quillane.json", R"({"id":"quillane/other","version":"1.0.0"})");

    auto r = install({{"index", 1}, {"id", "Quillane/Shiny"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"My pick\"");
    EXPECT_FALSE(fs::exists(old / "old.txt"));
    EXPECT_EQ(read(old / "data" / "a.txt"), "new contents");
    EXPECT_EQ(read(old / "quillane.json"), "{\n  \"id\": \"quillane/shiny\",\n  \"version\": \"1.0.0\"\n}");
    EXPECT_EQ(names_in(black / "mods"), std::vector<std::string>{"Unrelated"});
    EXPECT_EQ(names_in(black / "mods-disabled"), std::vector<std::string>{"My pick"});
}

TEST_F(Install, UpdateAfterAKilledOneFindsTheModItPutAside) {
    // A kill during the last update's renames left the disabled mod put aside, with
    // the file beside it that records its name.
    h.root.write("profiles/Black/mods-disabled/.orvex-0123456789abcdef/quillane.json",
                 R"({"id":"quillane/shiny","version":"0.9.0"})");
    // The record is 32 bytes: the 23-character put-aside name, a NUL, My pick (7 bytes) and a NUL.
    // Passing the length keeps the embedded NULs, which a plain char pointer would stop at.
    h.root.write("profiles/Black/mods-disabled/.orvex-00000000000000a1",
                 std::string(".orvex-0123456789abcdef\0My pick\0", 32));
    auto r = install({{"index", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"My pick\"");
    EXPECT_EQ(read(black / "mods-disabled" / "My pick" / "data" / "a.txt"), "new contents");
    EXPECT_EQ(names_in(black / "mods"), std::vector<std::string>{});
    EXPECT_EQ(names_in(black / "mods-disabled"), std::vector<std::string>{"My pick"});
}

// A .Shiny.new folder counts as leftover staging, never as an installed mod, and gives way to the
// new install.
TEST_F(Install, LeftoverStagingFolderIsReplaced) {
    // Even one holding the mod's marker is no earlier install of it.
    h.root.write("profiles/Black/mods/.Shiny.new/quillane.json", R"({"id":"quillane/shiny","version":"0.9.0"})");
    h.root.write("profiles/Black/mods/.Shiny.new/stale.txt", "stale");
    auto r = install({{"index", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(black / "mods" / "Shiny" / "stale.txt"));
    EXPECT_EQ(names_in(black / "mods"), std::vector<std::string>{"Shiny"});
}

// The package holds 2 files, so a record claiming 7 fails verification before anything reaches
// mods.
TEST_F(Install, FailedVerificationLeavesNothing) {
    Json bad = record;
    bad["package"]["files"] = 7;
    cat.release(mod_release("shiny", "1.0.0"), bad);
    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The download does not match its mod.json: mod.bw holds 2 files, mod.json says 7");
    EXPECT_TRUE(names_in(black / "mods").empty());
    EXPECT_FALSE(fs::exists(black / ".quillane-download"));
}

// The package passes inspection but cannot be unpacked; nothing may appear in mods or above the
// profile folder.
TEST_F(Install, PackageThatDoesNotUnpackLeavesNoStaging) {
    // Inspection lists it well; unpacking refuses the climbing name before writing anything.
    const std::string bad = testzip::build({{"orvex_mod.txt", "name = Shiny\n"}, {"../escape.txt", "x"}});
    cat.release(mod_release("shiny", "1.0.0"), official_record("shiny", "Shiny", "1.0.0", bad), bad);
    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unsafe path in package: ../escape.txt");
    EXPECT_TRUE(names_in(black / "mods").empty());
    EXPECT_FALSE(fs::exists(black / ".quillane-download"));
    EXPECT_FALSE(fs::exists(h.root.path() / "profiles" / "escape.txt"));
}

// A folder with the mod's name but no marker blocks the install even in mods-disabled, and its
// files stay as they were.
TEST_F(Install, NameTakenByHandAddedMod) {
    h.root.write("profiles/Black/mods-disabled/Shiny/mine.txt", "mine");
    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "A mod named Shiny is already installed.");
    EXPECT_EQ(names_in(black / "mods-disabled" / "Shiny"), std::vector<std::string>{"mine.txt"});
    EXPECT_TRUE(names_in(black / "mods").empty());
    EXPECT_FALSE(fs::exists(black / ".quillane-download"));
}

// Without a marker that can be read, the folder may be the user's own: it is left alone.
TEST_F(Install, FolderWhoseMarkerCannotBeReadIsNotTakenOver) {
    const fs::path marker =
        h.root.write("profiles/Black/mods/Shiny/quillane.json", R"({"id":"quillane/shiny","version":"0.9.0"})");
    h.root.write("profiles/Black/mods/Shiny/old.txt", "old");
    // failing_on makes reading that marker fail, so the folder counts as someone else's.
    h.app.services.files = testcore::failing_on(marker);
    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "A mod named Shiny is already installed.");
    EXPECT_EQ(names_in(black / "mods" / "Shiny"), (std::vector<std::string>{"old.txt", "quillane.json"}));
    EXPECT_FALSE(fs::exists(black / ".quillane-download"));
}

// Each case restores SetUp's catalogue, then changes it. Index 2 is past the two entries, and
// entry 0 is the repo entry, not shiny. A 502 on the package adds the API's answer to the message
// where a 404 does not. Unlike listing, install refuses a missing icon. The icon error shows
// ICON_LIMIT as 65536, so 65537 bytes is refused. Every refusal must leave mods empty and no
// download folder.
TEST_F(Install, RefusedInstalls) {
    const std::string release = mod_release("shiny", "1.0.0");
    struct Case {
        const char* name;
        nlohmann::json args;
        std::function<void()> change;  // on the served catalogue
        std::string error;
    };
    const Case cases[] = {
        {"unknown profile", {{"profile", "Nobody"}, {"index", 1}}, [] {}, "There is no profile named Nobody."},
        {"past the end", {{"index", 2}}, [] {}, "That mod is no longer in the index."},
        {"entry changed since the listing",
         {{"index", 0}, {"id", "quillane/shiny"}},
         [] {},
         "That mod is no longer in the index."},
        {"record of another mod",
         {{"index", 1}},
         [&] {
             Json other = record;
             other["id"] = "quillane/shady";
             cat.release(release, other);
         },
         "The index's mod quillane/shiny points at another mod (quillane/shady)."},
        {"record does not read",
         {{"index", 1}},
         [&] { cat.hub.web.text(release + "mod.json", "[]"); },
         "mod.json: invalid length 0, expected struct ModJson with 21 elements at line 1 column 2"},
        {"no package",
         {{"index", 1}},
         [&] { cat.hub.web.text(release + "mod.bw", "", 404); },
         cat.web(release + "mod.bw") + ": the server answered 404"},
        {"server error on the package",
         {{"index", 1}},
         [&] { cat.hub.web.text(release + "mod.bw", "", 502); },
         cat.web(release + "mod.bw") + ": the server answered 502; GitHub's API answered 404"},
        {"no icon",
         {{"index", 1}},
         [&] { cat.hub.web.text(release + "icon.png", "", 404); },
         cat.web(release + "icon.png") + ": the server answered 404"},
        {"icon one byte too large",
         {{"index", 1}},
         [&] { cat.hub.web.text(release + "icon.png", std::string(catalog::ICON_LIMIT + 1, 'i')); },
         cat.web(release + "icon.png") + ": larger than 65536 bytes"},
        {"index of another format",
         {{"index", 1}},
         [&] {
             cat.index({{"format", 2}, {"mods", Json::array()}});
         },
         "The mod index is format 2; this launcher reads format 1. Update the launcher."},
    };
    for (const auto& c : cases) {
        SetUp();
        c.change();
        auto r = install(c.args);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_TRUE(names_in(black / "mods").empty()) << c.name;
        EXPECT_FALSE(fs::exists(black / ".quillane-download")) << c.name;
    }
}

// The running check comes first, so the hub's log must stay empty.
TEST_F(Install, RunningGameIsRefusedBeforeTheNetwork) {
    h.app.running->insert("Black", 42);
    cat.hub.clear_log();
    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Black is running. Close the game first.");
    EXPECT_TRUE(cat.hub.log().empty());
}

// The index answers after an 800 ms delay, which keeps the first install busy while the second
// starts 200 ms later and is refused. The slow index lists only shiny, so index 0 names it for
// both the first install and the White one.
TEST_F(Install, SecondInstallIntoTheSameProfileIsRefused) {
    testhttp::Answer slow{.body = Json({{"format", 1}, {"mods", {{{"mod", "shiny"}, {"version", "1.0.0"}}}}}).dump(),
                          .head_delay = std::chrono::milliseconds(800)};
    cat.hub.raw.answer(INDEX_PATH, slow);
    std::expected<std::string, std::string> first;
    std::thread t([&] {
        first = catalog::install(h.app.services.claims, h.app.services.http, h.app.services.files, black, "", 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto second = install({{"index", 1}});
    t.join();
    ASSERT_TRUE(first) << first.error();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Another mod is being installed into this profile. Wait until it is done.");
    // Another profile is not held up.
    auto white = install({{"profile", "White"}, {"index", 0}});
    EXPECT_TRUE(white) << white.error();
}

// The download folder of another launcher's install (held) is neither taken over
// nor cleared; one a killed launcher left (not held) goes at the next listing.
TEST_F(Install, DownloadFolderOfAnotherLauncher) {
    const fs::path white = h.root.path() / "profiles" / "White";
    h.root.write("profiles/Black/.quillane-download/mod.bw", "being downloaded");
    h.root.write("profiles/White/.quillane-download/mod.bw", "left by a kill");
    auto held = files::FolderHold::take(black / ".quillane-download");
    ASSERT_TRUE(held);

    auto r = install({{"index", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Another mod is being installed into this profile. Wait until it is done.");
    auto listed = h.call("catalog_list");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(read(black / ".quillane-download" / "mod.bw"), "being downloaded");
    EXPECT_FALSE(fs::exists(white / ".quillane-download"));
}

}  // namespace

}  // namespace orvex::catalog
