/*
 * Tests the Settings record by itself: which JSON documents parse accepts or rejects, the exact
 * pretty-printed bytes serialize writes, how load falls back to defaults and narrows a file's
 * mode, and how save writes owner-only files, creates folders and keeps an unreadable old file
 * under a .bad name before replacing it. RomEntry equality and view, the JSON shown without the
 * token, are checked too. mode_of and slurp read back a file's permission bits and contents, and
 * each test works in its own TempRoot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

using testcore::TempRoot;

// Masks with 07777 so that a set special bit would also fail a 0600 check; gives 0 when stat
// fails.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string slurp(const std::filesystem::path& p) {
    auto r = files::Reader{}.read(p);
    return r ? *r : std::string("<unreadable>");
}

// A default Settings as written: two-space indent, keys in fixed order and a final newline.
// local_build is written as null, while rom_black and rom_white are left out when unset.
const char* const DEFAULT_BYTES =
    "{\n"
    "  \"repo\": \"Project-Dunel/orvex\",\n"
    "  \"token\": \"\",\n"
    "  \"index_url\": \"\",\n"
    "  \"local_build\": null,\n"
    "  \"roms\": [],\n"
    "  \"auto_update\": true,\n"
    "  \"pre_releases\": false\n"
    "}\n";

// A ROM object with all five keys a rom entry needs.
const char* const ROM = R"({"path":"/g/b.nds","size":1,"modified":2,"sha1":"ab","code":"IRBO"})";

TEST(SettingsParse, AcceptedDocuments) {
    struct Case {
        std::string doc;
        std::function<void(const Settings&)> check;
    };
    // Unknown keys, even nested ones, are ignored and missing keys take defaults. Whitespace
    // around the object is allowed, and strings are kept exactly, with no trimming. Null is
    // accepted for the optional paths, key order inside a rom object does not matter, and size
    // takes the full unsigned 64-bit maximum.
    const Case cases[] = {
        {"{}", [](const Settings& s) { EXPECT_EQ(s.serialize().value(), DEFAULT_BYTES); }},
        {" \n{\"pre_releases\": true}\n ",
         [](const Settings& s) {
             EXPECT_TRUE(s.pre_releases);
             EXPECT_TRUE(s.auto_update);
             EXPECT_EQ(s.repo, DEFAULT_REPO);
         }},
        {R"({"token": "t"})",
         [](const Settings& s) {
             EXPECT_EQ(s.token, "t");
             EXPECT_EQ(s.repo, DEFAULT_REPO);
         }},
        {R"({"repo": "", "index_url": "  x "})",
         [](const Settings& s) {
             EXPECT_EQ(s.repo, "");
             EXPECT_EQ(s.index_url, "  x ");
         }},
        {R"({"local_build": null, "rom_black": null, "rom_white": null})",
         [](const Settings& s) {
             EXPECT_FALSE(s.local_build);
             EXPECT_FALSE(s.rom_black);
             EXPECT_FALSE(s.rom_white);
         }},
        {R"({"local_build": "/b", "rom_black": "/k.nds", "rom_white": "/w.nds"})",
         [](const Settings& s) {
             EXPECT_EQ(s.local_build, std::filesystem::path("/b"));
             EXPECT_EQ(s.rom_black, std::filesystem::path("/k.nds"));
             EXPECT_EQ(s.rom_white, std::filesystem::path("/w.nds"));
         }},
        {R"({"foo": [1, {"a": null}], "repo": "a/b", "bar": 1})", [](const Settings& s) { EXPECT_EQ(s.repo, "a/b"); }},
        {std::string(R"({"roms": [)") + ROM + "," +
             R"({"code":"IRAO","sha1":"cd","modified":0,"size":18446744073709551615,"path":"/w","x":1}]})",
         [](const Settings& s) {
             ASSERT_EQ(s.roms.size(), 2u);
             EXPECT_EQ(s.roms[0].path, std::filesystem::path("/g/b.nds"));
             EXPECT_EQ(s.roms[0].size, 1u);
             EXPECT_EQ(s.roms[0].modified, 2u);
             EXPECT_EQ(s.roms[0].sha1, "ab");
             EXPECT_EQ(s.roms[0].code, "IRBO");
             EXPECT_EQ(s.roms[1].size, 18446744073709551615ull);
             EXPECT_EQ(s.roms[1].code, "IRAO");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        auto s = Settings::parse(c.doc);
        ASSERT_TRUE(s.has_value()) << s.error();
        c.check(*s);
    }
}

TEST(SettingsParse, RejectedDocuments) {
    // Refused documents: a wrong type, a duplicate key at either level, null for a required field,
    // text after the object, a byte that is not valid UTF-8, truncated or empty input, a rom
    // without code, a negative, fractional or 2^64 number, and roms or an entry of it that is not
    // of the right kind.
    const std::string cases[] = {
        R"({"auto_update": "no"})",
        R"({"repo": "a", "repo": "b"})",
        R"({"token": null})",
        R"({"repo": null})",
        R"({"roms": null})",
        R"({"pre_releases": 1})",
        R"({"local_build": 5})",
        "{} x",
        "{}{}",
        "{\"repo\": \"\xff\"}",
        "{\"repo\": \"a\"",
        "",
        R"({"roms": [{"path":"/g","size":1,"modified":2,"sha1":"ab"}]})",
        R"({"roms": [{"path":"/g","size":-1,"modified":2,"sha1":"ab","code":"IRBO"}]})",
        R"({"roms": [{"path":"/g","size":1.5,"modified":2,"sha1":"ab","code":"IRBO"}]})",
        R"({"roms": [{"path":"/g","size":1,"modified":18446744073709551616,"sha1":"ab","code":"IRBO"}]})",
        R"({"roms": [{"path":"/g","path":"/h","size":1,"modified":2,"sha1":"ab","code":"IRBO"}]})",
        R"({"roms": [{"path":null,"size":1,"modified":2,"sha1":"ab","code":"IRBO"}]})",
        R"({"roms": [5]})",
        R"({"roms": {}})",
    };
    for (const auto& doc : cases) EXPECT_FALSE(Settings::parse(doc).has_value()) << doc;
}

TEST(SettingsSerialize, ExactBytes) {
    EXPECT_EQ(Settings{}.serialize().value(), DEFAULT_BYTES);

    Settings s;
    s.repo = "o/r";
    s.token = "t\"k\\\n\x01";
    s.index_url = "https://x/é";
    s.local_build = "/b";
    s.roms.push_back({"/g/b.nds", 1, 2, "ab", "IRBO"});
    s.roms.push_back({"/g/w.nds", 3, 4, "cd", "IRAO"});
    s.auto_update = false;
    s.pre_releases = true;
    s.rom_white = "/w.nds";
    // rom_white comes last and only because it is set; rom_black stays absent.
    EXPECT_EQ(s.serialize().value(),
              "{\n"
              "  \"repo\": \"o/r\",\n"
              "  \"token\": \"t\\\"k\\\\\\n\\u0001\",\n"
              "  \"index_url\": \"https://x/é\",\n"
              "  \"local_build\": \"/b\",\n"
              "  \"roms\": [\n"
              "    {\n"
              "      \"path\": \"/g/b.nds\",\n"
              "      \"size\": 1,\n"
              "      \"modified\": 2,\n"
              "      \"sha1\": \"ab\",\n"
              "      \"code\": \"IRBO\"\n"
              "    },\n"
              "    {\n"
              "      \"path\": \"/g/w.nds\",\n"
              "      \"size\": 3,\n"
              "      \"modified\": 4,\n"
              "      \"sha1\": \"cd\",\n"
              "      \"code\": \"IRAO\"\n"
              "    }\n"
              "  ],\n"
              "  \"auto_update\": false,\n"
              "  \"pre_releases\": true,\n"
              "  \"rom_white\": \"/w.nds\"\n"
              "}\n");
    // What was written reads back as the same record.
    auto back = Settings::parse(s.serialize().value());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->token, s.token);
    EXPECT_EQ(back->roms, s.roms);
    EXPECT_EQ(back->rom_white, s.rom_white);
    EXPECT_FALSE(back->rom_black);
}

// A path whose bytes are not valid UTF-8, whether in the rom list or in local_build, makes
// serialize fail with one fixed message.
TEST(SettingsSerialize, PathsThatAreNotUtf8CannotBeWritten) {
    Settings a;
    a.roms.push_back({"/g/\xff.nds", 1, 2, "ab", "IRBO"});
    Settings b;
    b.local_build = "/b\xfe";
    for (const auto* s : {&a, &b}) {
        auto r = s->serialize();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
    }
}

// std::filesystem::path compares by component, so the doubled slash still matches, while any other
// differing field breaks equality.
TEST(RomEntry, EqualityComparesPathsByComponent) {
    RomEntry a{"/g//b.nds", 1, 2, "ab", "IRBO"};
    RomEntry b{"/g/b.nds", 1, 2, "ab", "IRBO"};
    EXPECT_EQ(a, b);
    b.modified = 3;
    EXPECT_NE(a, b);
}

// A missing file and one with a wrong-typed field both load as the defaults; the token in the bad
// file is not taken over.
TEST(SettingsLoad, MissingOrBadFilesGiveDefaults) {
    TempRoot root;
    EXPECT_EQ(Settings::load(files::Reader{}, root.path() / "none.json").serialize().value(), DEFAULT_BYTES);
    const std::string bad = R"({"auto_update": "yes", "token": "secret"})";
    auto file = root.write("settings.json", bad);
    Settings s = Settings::load(files::Reader{}, file);
    EXPECT_EQ(s.serialize().value(), DEFAULT_BYTES);
    EXPECT_EQ(slurp(file), bad);  // reading never changes the file
}

// Loading reads a 0644 file and also reduces its mode to 0600.
TEST(SettingsLoad, NarrowsAWiderMode) {
    TempRoot root;
    auto file = root.write("settings.json", R"({"token": "t"})");
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(Settings::load(files::Reader{}, file).token, "t");
    EXPECT_EQ(mode_of(file), 0600u);
}

// The old file parses, so saving over it leaves no .bad copy and only narrows the mode.
TEST(SettingsSave, WritesOwnerOnly) {
    TempRoot root;
    auto file = root.path() / "launcher" / "settings.json";
    // An older file with a wider mode.
    root.write("launcher/settings.json", "{}");
    ::chmod(file.c_str(), 0644);

    Settings s;
    s.token = "secret";
    ASSERT_TRUE(s.save(files::Reader{}, file).has_value());
    EXPECT_EQ(slurp(file), s.serialize().value());
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "launcher" / "settings.json.bad"));
}

// save creates every missing folder above the file.
TEST(SettingsSave, CreatesTheFolder) {
    TempRoot root;
    auto file = root.path() / "a" / "b" / "settings.json";
    ASSERT_TRUE(Settings{}.save(files::Reader{}, file).has_value());
    EXPECT_EQ(slurp(file), DEFAULT_BYTES);
}

// load gives the defaults for the broken file; save then keeps the old bytes as settings.json.bad,
// owner-only, before writing the defaults.
TEST(SettingsSave, KeepsAnUnreadableFileBesideIt) {
    TempRoot root;
    const std::string bad = "{\"token\": \"secret\", \"roms\": [ oops";
    auto file = root.write("settings.json", bad);
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(Settings::load(files::Reader{}, file).save(files::Reader{}, file).has_value());
    auto kept = root.path() / "settings.json.bad";
    EXPECT_EQ(slurp(kept), bad);
    EXPECT_EQ(mode_of(kept), 0600u);
    EXPECT_EQ(slurp(file), DEFAULT_BYTES);

    // Later saves replace a readable file and leave the kept copy alone.
    Settings s;
    s.pre_releases = true;
    ASSERT_TRUE(s.save(files::Reader{}, file).has_value());
    EXPECT_EQ(slurp(kept), bad);

    // Every later damaged file is kept too, at the next free name.
    root.write("settings.json.bad.1/in-the-way", "");
    for (const char* next : {"settings.json.bad.2", "settings.json.bad.3"}) {
        root.write("settings.json", next);
        ASSERT_TRUE(s.save(files::Reader{}, file).has_value()) << next;
        EXPECT_EQ(slurp(root.path() / next), next);
    }
    EXPECT_EQ(slurp(kept), bad);
}

// A settings file with a name of `length` bytes. At 252 temporary names (of fixed
// length) still fit, but the kept name (".bad" more) is one the system refuses.
std::filesystem::path long_named(const TempRoot& root, std::size_t length, const std::string& bytes) {
    // Subtracts the five bytes of ".json" so the whole name is exactly length bytes: 252 gives 247
    // 's' plus ".json".
    return root.write(std::string(length - 5, 's') + ".json", bytes);
}

// The damaged file would have to be kept under a 256-byte name, which fails, so save stops with
// the system's error and leaves the file as it was.
TEST(SettingsSave, DoesNotReplaceAnUnreadableFileItCannotKeep) {
    TempRoot root;
    const std::string bad = "{\"token\": oops";
    auto file = long_named(root, 252, bad);
    auto r = Settings{}.save(files::Reader{}, file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File name too long (os error 36)");
    EXPECT_EQ(slurp(file), bad);
}

// A file that cannot be opened at all is kept by renaming it, which needs no
// read permission; when even that fails, it is not replaced.
TEST(SettingsSave, KeepsAFileItCannotOpen) {
    struct Case {
        const char* name;
        // The kept name is one the system refuses.
        bool blocked;
    } cases[] = {{"kept", false}, {"cannot be kept", true}};
    for (const auto& c : cases) {
        TempRoot root;
        const std::string old = "{\"token\": \"secret\"}";
        auto file = c.blocked ? long_named(root, 252, old) : root.write("settings.json", old);
        auto kept = root.path() / "settings.json.bad";
        // failing_on gives a Reader that fails on this file, so save cannot read it and must keep
        // it by renaming.
        const files::Reader unreadable = testcore::failing_on(file);
        Settings s;
        s.pre_releases = true;
        auto r = s.save(unreadable, file);
        if (c.blocked) {
            EXPECT_FALSE(r) << c.name;
            EXPECT_EQ(slurp(file), old) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(slurp(kept), old) << c.name;
            EXPECT_TRUE(Settings::load(files::Reader{}, file).pre_releases) << c.name;
        }
    }
}

// Making the folder fails because a file already holds its name, and save returns the system's
// text.
TEST(SettingsSave, FailsWhenTheFolderIsAFile) {
    TempRoot root;
    root.write("launcher", "x");
    auto r = Settings{}.save(files::Reader{}, root.path() / "launcher" / "settings.json");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "File exists (os error 17)");
}

// view shows only whether a token is set; a local_build whose bytes are not valid UTF-8 is shown
// with a replacement character, and an unset one as null.
TEST(SettingsView, NeverCarriesTheToken) {
    Settings s;
    s.token = "secret-token";
    s.local_build = "/b/\xff";
    auto v = view(s);
    EXPECT_EQ(v.dump(), R"({"repo":"Project-Dunel/orvex","tokenSet":true,"indexUrl":"","localBuild":"/b/�"})");
    s.token.clear();
    s.local_build.reset();
    EXPECT_EQ(view(s).dump(), R"({"repo":"Project-Dunel/orvex","tokenSet":false,"indexUrl":"","localBuild":null})");
}

}  // namespace

}  // namespace orvex::core
