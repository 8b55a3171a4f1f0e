/*
 * Tests reading and changing one profile's mods directly, without the command layer. list_in lists
 * the mods and mods-disabled subfolders, read_info turns a folder's manifest, marker file and icon
 * into a ModInfo row, and to_json and rows_text write those rows as JSON. Smaller rules are pinned
 * case by case: games_of, check_folder for names that come back from the page, and taken.
 * set_enabled and remove, which move or delete folders, must refuse bad names before touching the
 * disk. Each test builds its profile tree in a fresh temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mods.hpp"
#include "temp_dir.hpp"
#include "zip_writer.hpp"

namespace orvex::mods {

namespace fs = std::filesystem;
using testtempdir::write;

namespace {

// Keeps row order, so comparisons check the sort as well as the contents.
std::vector<std::string> folders(const std::vector<ModInfo>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.folder);
    return out;
}

TEST(ModListIn, NoModFoldersListsNothing) {
    testtempdir::TempDir t;
    // An empty temp dir, mods and mods-disabled as plain files, and a missing root all list
    // nothing.
    EXPECT_TRUE(mods::list_in(files::Reader{}, t.path(), "").empty());
    write(t.path() / "mods", "a plain file");
    write(t.path() / "mods-disabled", "another");
    EXPECT_TRUE(mods::list_in(files::Reader{}, t.path(), "").empty());
    EXPECT_TRUE(mods::list_in(files::Reader{}, t.path() / "missing", "").empty());
    EXPECT_FALSE(fs::exists(t.path() / "missing"));  // listing creates nothing
}

// Enabled rows come first, then rows are sorted by lowercased shown name. zz, shown as Éclair,
// sorts after the ASCII names, and its order value of -5 does not move it ahead. The plain file,
// the folder link and the dot-prefixed staging folders are not listed.
TEST(ModListIn, OrderEnabledFirstThenLowerCasedName) {
    testtempdir::TempDir t;
    fs::create_directories(t.path() / "mods/beta");
    fs::create_directories(t.path() / "mods/Alpha");
    fs::create_directories(t.path() / "mods-disabled/Aardvark");
    write(t.path() / "mods/zz/orvex_mod.txt", "name = \u00c9clair\norder = -5\n");  // É sorts after ASCII
    write(t.path() / "mods/plain-file", "not a mod");
    fs::create_directory_symlink(t.path() / "mods/beta", t.path() / "mods/link-to-beta");
    // Staging and put-aside folders of an add or an install, whatever they hold.
    write(t.path() / "mods/.orvex-0123456789abcdef/orvex_mod.txt", "name = Half");
    fs::create_directories(t.path() / "mods-disabled/.orvex-fedcba9876543210");

    auto rows = mods::list_in(files::Reader{}, t.path(), "");
    EXPECT_EQ(folders(rows), (std::vector<std::string>{"Alpha", "beta", "zz", "Aardvark"}));
    EXPECT_EQ(rows[2].name, "\u00c9clair");
    EXPECT_EQ(rows[2].order, -5);
    EXPECT_TRUE(rows[0].enabled);
    EXPECT_FALSE(rows[3].enabled);
}

// Names equal after lowercasing keep the order files::subdirs returns, so the sort is stable.
TEST(ModListIn, NamesEqualIgnoringCaseKeepListingOrder) {
    testtempdir::TempDir t;
    fs::create_directories(t.path() / "mods/one");
    fs::create_directories(t.path() / "mods/two");
    write(t.path() / "mods/one/orvex_mod.txt", "name = Same");
    write(t.path() / "mods/two/orvex_mod.txt", "name = sAME");
    std::vector<std::string> listed;
    for (const auto& p : files::subdirs(t.path() / "mods")) listed.push_back(p.filename().string());
    EXPECT_EQ(folders(mods::list_in(files::Reader{}, t.path(), "")), listed);
}

// A folder name in both places gives two rows, enabled first. The non-UTF-8 name is shown with
// U+FFFD and sorts by that text.
TEST(ModListIn, SameFolderNameInBothPlacesAndNonUtf8Names) {
    testtempdir::TempDir t;
    fs::create_directories(t.path() / "mods/Dup");
    fs::create_directories(t.path() / "mods-disabled/Dup");
    fs::create_directories(t.path() / "mods" / "bad\xff");
    auto rows = mods::list_in(files::Reader{}, t.path(), "");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].folder, "bad\uFFFD");
    EXPECT_EQ(rows[0].name, "bad\uFFFD");
    EXPECT_EQ(rows[1].folder, "Dup");
    EXPECT_TRUE(rows[1].enabled);
    EXPECT_EQ(rows[2].folder, "Dup");
    EXPECT_FALSE(rows[2].enabled);

    // The replaced name finds nothing when the page sends it back.
    EXPECT_EQ(mods::remove(files::Reader{}, t.path(), "bad\uFFFD").error(), "There is no mod named bad\uFFFD.");
    EXPECT_EQ(mods::set_enabled(t.path(), "bad\uFFFD", false).error(), "The mod bad\uFFFD is not enabled.");
}

// The later empty name.fr does not replace Lanterne, and the "# comment" is cut from Laterne. "",
// ja-kana and ja-kanji all resolve to the name.en line, while "it" has no line of its own and
// falls back to the plain name.
TEST(ModReadInfo, LocalisedNames) {
    testtempdir::TempDir t;
    write(t.path() / "m/orvex_mod.txt",
          "name = Lantern\nname.fr = Lanterne\nname.fr =\nname.de = Laterne # comment\nname.en = Lamp\n");
    struct Case {
        const char* profile_language;
        const char* name;
    };
    const Case cases[] = {{"fr", "Lanterne"},  {"de", "Laterne"},    {"", "Lamp"},
                          {"ja-kana", "Lamp"}, {"ja-kanji", "Lamp"}, {"it", "Lantern"}};
    for (const Case& c : cases) {
        auto rows = mods::read_info(files::Reader{}, t.path() / "m", true, mods::list_language(c.profile_language));
        EXPECT_EQ(rows.name, c.name) << c.profile_language;
    }
}

TEST(ModReadInfo, ManifestFields) {
    testtempdir::TempDir t;
    write(t.path() / "m/orvex_mod.txt", "version = 2.0\norvex = 0.2.10\ngame = IRAF\nicon = species 7\n");
    // Passing false marks the row disabled. Without a name line the shown name is the folder's.
    // "species 7" fills the middle field of UiIcon, and the game value IRAF maps to white.
    ModInfo info = mods::read_info(files::Reader{}, t.path() / "m", false, "en");
    EXPECT_EQ(info.folder, "m");
    EXPECT_EQ(info.name, "m");
    EXPECT_TRUE(info.has_manifest);
    EXPECT_FALSE(info.enabled);
    EXPECT_EQ(info.version, "2.0");
    EXPECT_EQ(info.catalog_id, std::nullopt);
    EXPECT_EQ(info.orvex, "0.2.10");
    EXPECT_EQ(info.games, (std::vector<std::string>{"white"}));
    EXPECT_EQ(info.icon, (UiIcon{std::nullopt, 7, std::nullopt}));
}

TEST(ModReadInfo, UnreadableManifestGivesDefaults) {
    testtempdir::TempDir t;
    // One byte that is not UTF-8 discards the whole manifest: each field falls back, including the
    // games, which go back to both.
    write(t.path() / "m/orvex_mod.txt", "name = Caf\xe9\nversion = 1\ngame = black\norvex = 1.0.0\n");  // Latin-1
    ModInfo info = mods::read_info(files::Reader{}, t.path() / "m", true, "en");
    EXPECT_FALSE(info.has_manifest);
    EXPECT_EQ(info.name, "m");
    EXPECT_EQ(info.version, std::nullopt);
    EXPECT_EQ(info.games, (std::vector<std::string>{"black", "white"}));
    EXPECT_EQ(info.orvex, "");

    // A directory where the manifest should be counts as no manifest.
    fs::create_directories(t.path() / "folder-manifest/orvex_mod.txt");
    EXPECT_FALSE(mods::read_info(files::Reader{}, t.path() / "folder-manifest", true, "en").has_manifest);
}

// The version must be exactly three dot-separated digit groups; leading zeros and a trailing
// comment are allowed, and a later invalid line empties a valid earlier one.
TEST(ModReadInfo, OrvexVersion) {
    struct Case {
        const char* lines;
        const char* orvex;
    };
    const Case cases[] = {
        {"orvex = 0.2.10", "0.2.10"},
        {"orvex = 007.0.1", "007.0.1"},
        {"orvex = 1.2", ""},
        {"orvex = 1.2.3.4", ""},
        {"orvex = 1..3", ""},
        {"orvex = v1.2.3", ""},
        {"orvex = 1.2.3.", ""},
        {"orvex = 1.2.x", ""},
        {"orvex = 1.2.3\norvex = latest", ""},
        {"orvex = 9.9.9 # min", "9.9.9"},
        {"", ""},
    };
    testtempdir::TempDir t;
    for (const Case& c : cases) {
        write(t.path() / "m/orvex_mod.txt", c.lines);
        EXPECT_EQ(mods::read_info(files::Reader{}, t.path() / "m", true, "en").orvex, c.orvex) << c.lines;
    }
}

TEST(ModGamesOf, Cases) {
    using G = std::vector<std::string>;
    struct Case {
        const char* value;
        G games;
    };
    const Case cases[] = {
        {"IRBO", {"black"}}, {"irbx", {"black"}},      {"Black", {"black"}}, {"IRB\u00e9", {"black"}},
        {"IRAF", {"white"}}, {"WHITE", {"white"}},     {"both", {}},         {"IRB", {}},
        {"IRBOO", {}},       {"", {"black", "white"}},
    };
    // Cases as pinned: the listed codes and words map to one game each, "both" and other unknown
    // values map to none, and an empty value means both games.
    for (const Case& c : cases) EXPECT_EQ(mods::games_of(c.value), c.games) << c.value;

    testtempdir::TempDir t;
    write(t.path() / "m/orvex_mod.txt", "game = white\ngame = black\n");
    // With two game lines only black is kept.
    EXPECT_EQ(mods::read_info(files::Reader{}, t.path() / "m", true, "en").games, (G{"black"}));
}

// The marker supplies catalog id and version only when it holds a string id and a string version,
// as an object or a two-element array. A duplicate key, trailing text, a non-string version or
// non-UTF-8 content voids the whole marker, and the version falls back to the manifest's 1.0.
TEST(ModReadInfo, InstallMarker) {
    struct Case {
        const char* marker;  // nullptr: no file
        std::optional<std::string> catalog_id;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"{\n  \"id\": \"lantern\",\n  \"version\": \"3.1\"\n}", "lantern", "3.1"},
        {R"({"id":"a","extra":[1,{"x":null}],"version":"2"})", "a", "2"},
        {R"(["b", "4"])", "b", "4"},
        {R"({"id":"a"})", std::nullopt, "1.0"},
        {R"({"id":"a","version":null})", std::nullopt, "1.0"},
        {R"({"id":"a","id":"b","version":"2"})", std::nullopt, "1.0"},
        {R"({"id":"a","version":"2"} x)", std::nullopt, "1.0"},
        {R"({"id":"a","version":2})", std::nullopt, "1.0"},
        {"{\"id\":\"\xff\",\"version\":\"2\"}", std::nullopt, "1.0"},
        {nullptr, std::nullopt, "1.0"},
    };
    testtempdir::TempDir t;
    for (const Case& c : cases) {
        fs::remove_all(t.path() / "m");
        write(t.path() / "m/orvex_mod.txt", "version = 1.0");
        if (c.marker) write(t.path() / "m/quillane.json", c.marker);
        ModInfo info = mods::read_info(files::Reader{}, t.path() / "m", true, "en");
        EXPECT_EQ(info.catalog_id, c.catalog_id) << (c.marker ? c.marker : "none");
        EXPECT_EQ(info.version, c.version) << (c.marker ? c.marker : "none");
    }
    // Without marker and manifest version: null.
    fs::remove_all(t.path() / "m");
    fs::create_directories(t.path() / "m");
    // With neither a marker nor a manifest version, the version is null.
    EXPECT_EQ(mods::read_info(files::Reader{}, t.path() / "m", true, "en").version, std::nullopt);
}

TEST(ModReadInfo, IconFiles) {
    std::string ok = testzip::png_header(32, 32);
    std::string huge = testzip::png_header(32, 32, 65536);
    struct Case {
        std::string icon_line;
        std::string file_bytes;
        bool shown;
    };
    // A backslash in the icon path is accepted. The "huge" header, the 64-by-32 image and a
    // missing file give no icon. An "item 9" icon is shown whatever file lies in art.
    const Case cases[] = {
        {"icon = art/icon.png", ok, true},     {"icon = art\\icon.png", ok, true},
        {"icon = art/icon.png", huge, false},  {"icon = art/icon.png", testzip::png_header(64, 32), false},
        {"icon = art/missing.png", ok, false}, {"icon = item 9", ok, true},
    };
    testtempdir::TempDir t;
    for (const Case& c : cases) {
        fs::remove_all(t.path() / "m");
        write(t.path() / "m/orvex_mod.txt", c.icon_line);
        write(t.path() / "m/art/icon.png", c.file_bytes);
        ModInfo info = mods::read_info(files::Reader{}, t.path() / "m", true, "en");
        EXPECT_EQ(info.icon.has_value(), c.shown) << c.icon_line;
        if (info.icon && info.icon->png) {
            // A shown PNG carries the file's bytes unchanged in size.
            EXPECT_EQ(info.icon->png->size(), ok.size());
        }
    }
}

// The key order is fixed, a PNG icon is written as an array of byte values, and an icon with only
// an item is written without its empty fields.
TEST(ModInfoJson, KeysInOrder) {
    ModInfo info;
    info.folder = "f";
    info.name = "N";
    info.order = -3;
    info.enabled = true;
    info.has_manifest = true;
    info.games = {"black"};
    EXPECT_EQ(to_json(info).dump(),
              R"({"folder":"f","name":"N","order":-3,"enabled":true,"hasManifest":true,"catalogId":null,)"
              R"("version":null,"icon":null,"games":["black"],"orvex":""})");
    info.catalog_id = "c";
    info.version = "1";
    info.icon = UiIcon{std::nullopt, std::nullopt, std::vector<std::uint8_t>{137, 80, 0}};
    info.games = {};
    EXPECT_EQ(to_json(info).dump(),
              R"({"folder":"f","name":"N","order":-3,"enabled":true,"hasManifest":true,"catalogId":"c",)"
              R"("version":"1","icon":{"png":[137,80,0]},"games":[],"orvex":""})");
    EXPECT_EQ(to_json(UiIcon{5, std::nullopt, std::nullopt}).dump(), R"({"item":5})");
}

// mods_list writes its rows without a tree; the page reads exactly what the tree gave.
TEST(ModInfoJson, WrittenRowsAreTheTreesText) {
    ModInfo plain;
    plain.folder = "f";
    plain.name = "N";
    plain.games = {"black", "white"};
    ModInfo full = plain;
    // The smallest 32-bit int, spelled this way because the literal 2147483648 does not fit an int
    // before negation.
    full.order = -2147483647 - 1;
    full.enabled = true;
    full.has_manifest = true;
    full.catalog_id = "quillane/\"x\"";
    full.version = "1.0\n";
    full.name = "Caf\xc3\xa9 \x01 \xff tab\t";  // escapes, and a byte that is not UTF-8
    full.games = {};
    full.orvex = "0.2.9";
    std::vector<std::uint8_t> every;
    for (int b = 0; b < 256; ++b) every.push_back(std::uint8_t(b));
    const std::vector<std::vector<ModInfo>> cases = {
        {},
        {plain},
        {full, plain},
        {[&] {
             ModInfo m = full;
             m.icon = UiIcon{std::nullopt, std::nullopt, every};
             return m;
         }(),
         [&] {
             ModInfo m = plain;
             m.icon = UiIcon{65535, std::nullopt, std::nullopt};
             return m;
         }(),
         [&] {
             ModInfo m = plain;
             m.icon = UiIcon{std::nullopt, 0, std::vector<std::uint8_t>{}};
             return m;
         }(),
         [&] {
             ModInfo m = plain;
             m.icon = UiIcon{};
             return m;
         }()},
    };
    for (const auto& rows : cases) {
        nlohmann::ordered_json tree = nlohmann::ordered_json::array();
        for (const auto& r : rows) tree.push_back(to_json(r));
        // Compact output, non-ASCII left unescaped, and invalid UTF-8 replaced with U+FFFD:
        // rows_text must match this dump byte for byte.
        EXPECT_EQ(rows_text(rows), tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

// Names coming back from the page are refused if empty, "." or "..", or if they hold a separator,
// a colon or a control character, including DEL and the C1 range. Unlike folder_name, this check
// does not strip dots, so "..." and ".hidden" pass.
TEST(ModCheckFolder, Cases) {
    const char* bad[] = {"", ".", "..", "a/b", "a\\b", "a:b", "tab\there", "del\x7f", "c1\u0085"};
    for (const char* name : bad) {
        auto r = mods::check_folder(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "That is not a mod folder name.");
    }
    // The explicit length keeps the embedded NUL in the view.
    EXPECT_FALSE(mods::check_folder(std::string_view("nul\0", 4)));
    for (const char* name : {"My Mod", "...", ".hidden", "v1.2", "\u00e9t\u00e9 \u2603"}) {
        EXPECT_TRUE(mods::check_folder(name)) << name;
    }
}

// A folder in either place, a plain file, and a link to a folder all count as taken; a dangling
// link and an absent name do not.
TEST(ModTaken, FollowsLinksAndSeesBothFolders) {
    testtempdir::TempDir t;
    fs::create_directories(t.path() / "mods/on");
    fs::create_directories(t.path() / "mods-disabled/off");
    write(t.path() / "mods/file", "x");
    fs::create_directories(t.path() / "target");
    fs::create_directory_symlink(t.path() / "target", t.path() / "mods/link");
    fs::create_symlink(t.path() / "nowhere", t.path() / "mods/dangling");
    for (const char* name : {"on", "off", "file", "link"}) EXPECT_TRUE(mods::taken(t.path(), name)) << name;
    for (const char* name : {"dangling", "free"}) EXPECT_FALSE(mods::taken(t.path(), name)) << name;
}

TEST(ModSetEnabled, MovesBetweenFolders) {
    testtempdir::TempDir t;
    write(t.path() / "mods/m/orvex_mod.txt", "name = M");
    ASSERT_TRUE(mods::set_enabled(t.path(), "m", false));
    EXPECT_FALSE(fs::exists(t.path() / "mods/m"));
    EXPECT_EQ(testtempdir::read(t.path() / "mods-disabled/m/orvex_mod.txt"), "name = M");
    ASSERT_TRUE(mods::set_enabled(t.path(), "m", true));
    EXPECT_TRUE(fs::exists(t.path() / "mods/m/orvex_mod.txt"));
    // Moving the mod back leaves the emptied mods-disabled folder in place.
    EXPECT_TRUE(fs::is_directory(t.path() / "mods-disabled"));  // stays
}

TEST(ModSetEnabled, Refusals) {
    testtempdir::TempDir t;
    fs::create_directories(t.path() / "mods/on");
    fs::create_directories(t.path() / "mods/both");
    fs::create_directories(t.path() / "mods-disabled/both");
    write(t.path() / "mods-disabled/both/keep", "1");
    write(t.path() / "mods/file", "x");
    struct Case {
        const char* name;
        bool enabled;
        const char* error;
    };
    // A plain file is not an enabled mod. A name present in both folders is refused in either
    // direction, and bad names are refused by the name check.
    const Case cases[] = {
        {"on", true, "The mod on is not disabled."},
        {"off", false, "The mod off is not enabled."},
        {"file", false, "The mod file is not enabled."},
        {"both", true, "A mod folder named both is already there."},
        {"both", false, "A mod folder named both is already there."},
        {"..", true, "That is not a mod folder name."},
        {"a/b", false, "That is not a mod folder name."},
    };
    for (const Case& c : cases) {
        auto r = mods::set_enabled(t.path(), c.name, c.enabled);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error);
    }
    // The refused moves touched neither copy of "both".
    EXPECT_TRUE(fs::exists(t.path() / "mods-disabled/both/keep"));
    EXPECT_TRUE(fs::is_directory(t.path() / "mods/both"));
}

// When both copies exist, the enabled one goes first and the disabled one is removed by the next
// call.
TEST(ModRemove, EnabledFirstThenDisabled) {
    testtempdir::TempDir t;
    write(t.path() / "mods/m/a/b", "1");
    write(t.path() / "mods-disabled/m/c", "2");
    ASSERT_TRUE(mods::remove(files::Reader{}, t.path(), "m"));
    EXPECT_FALSE(fs::exists(t.path() / "mods/m"));
    EXPECT_TRUE(fs::exists(t.path() / "mods-disabled/m/c"));
    ASSERT_TRUE(mods::remove(files::Reader{}, t.path(), "m"));
    EXPECT_FALSE(fs::exists(t.path() / "mods-disabled/m"));
    EXPECT_EQ(mods::remove(files::Reader{}, t.path(), "m").error(), "There is no mod named m.");
}

// A folder link is not listed as a mod, yet remove deletes the link itself and leaves the target's
// file intact.
TEST(ModRemove, LinkIsRemovedNotItsTarget) {
    testtempdir::TempDir t;
    write(t.path() / "target/precious", "keep");
    fs::create_directories(t.path() / "mods");
    fs::create_directory_symlink(t.path() / "target", t.path() / "mods/link");
    EXPECT_TRUE(mods::list_in(files::Reader{}, t.path(), "").empty());
    ASSERT_TRUE(mods::remove(files::Reader{}, t.path(), "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "mods/link")));
    EXPECT_EQ(testtempdir::read(t.path() / "target/precious"), "keep");
}

TEST(ModRemove, BadNamesTouchNothing) {
    testtempdir::TempDir t;
    write(t.path() / "mods/m/x", "1");
    for (const char* name : {"..", "", "m/x", "a:b", "."}) {
        auto r = mods::remove(files::Reader{}, t.path(), name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "That is not a mod folder name.");
    }
    // Every bad name was refused before anything on disk changed.
    EXPECT_TRUE(fs::exists(t.path() / "mods/m/x"));
}

}  // namespace

}  // namespace orvex::mods
