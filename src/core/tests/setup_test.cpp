/*
 * Tests core::setup, which builds the App from the command-line arguments, a host that records and
 * emits events, optional hooks and an environment lookup. env_of pins the environment so the data
 * root comes from XDG_DATA_HOME or HOME only as each test chooses, and fake_read stands in for the
 * cartridge reader. The tests cover a missing user folder, making the fixed profiles, moving
 * legacy rom_black and rom_white keys into roms, keeping unreadable settings, invites from the
 * command line and from deep-link events, and the errors when folders cannot be made.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "core/setup.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using testcore::RecordingHost;
using testcore::TempRoot;

// The map is moved into the lambda so the lookup outlives the caller's map; an unset name gives
// nullopt, which differs from an empty value.
layout::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// A stand-in for the cartridge reader: paths ending in ".nds" read, others fail.
std::expected<RomEntry, std::string> fake_read(const files::Reader&, const fs::path& p) {
    if (p.extension() != ".nds") return std::unexpected(p.string() + " is not a file.");
    // A stem of "white" gives the IRAO code and any other .nds file gives IRBO, all with size 1
    // and modified 2.
    return RomEntry{p, 1, 2, "ab", p.stem() == "white" ? "IRAO" : "IRBO"};
}

TEST(Setup, NoUserFolder) {
    RecordingHost host;
    // Both an empty environment and empty XDG_DATA_HOME and HOME count as having no user folder.
    for (auto vars : {std::map<std::string, std::string>{}, {{"XDG_DATA_HOME", ""}, {"HOME", ""}}}) {
        auto app = core::setup({"prog"}, host, {}, env_of(vars));
        ASSERT_FALSE(app.has_value());
        EXPECT_EQ(app.error(), "The user folder cannot be found.");
    }
}

TEST(Setup, MakesTheFixedProfilesUnderHome) {
    TempRoot home;
    RecordingHost host;
    int pads = 0;
    core::SetupHooks hooks;
    hooks.start_gamepad = [&](App&) { ++pads; };
    // An empty XDG_DATA_HOME falls back to HOME, giving the data root under .local/share.
    auto app = core::setup({"prog"}, host, hooks, env_of({{"XDG_DATA_HOME", ""}, {"HOME", home.path().string()}}));
    ASSERT_TRUE(app.has_value()) << app.error();
    const fs::path root = home.path() / ".local/share/orvex";
    EXPECT_EQ((*app)->layout.root, root);
    EXPECT_TRUE(fs::exists(root / "profiles/Black/profile.json"));
    EXPECT_TRUE(fs::exists(root / "profiles/White/saves"));
    // setup runs the start_gamepad hook once.
    EXPECT_EQ(pads, 1);
    // Without legacy keys nothing is written.
    EXPECT_FALSE(fs::exists(root / "launcher/settings.json"));
    EXPECT_TRUE(host.events().empty());
    EXPECT_FALSE((*app)->take_pending_join());
}

TEST(Setup, MovesLegacyCartridgeKeysIntoTheList) {
    struct Case {
        const char* settings;
        bool hook;
        std::vector<std::string> codes;  // "roms" afterwards
        bool legacy_in_file;
    };
    // With the hook, both legacy paths are read and added after the existing roms, black before
    // white, and the keys leave the file. A path that fails to read is dropped with nothing added.
    // Without the hook, the keys stay in both the file and memory.
    const Case cases[] = {
        {R"({"rom_white": "/g/white.nds", "rom_black": "/g/black.nds",
             "roms": [{"path": "/g/old.nds", "size": 1, "modified": 1, "sha1": "x", "code": "IRBF"}]})",
         true,
         {"IRBF", "IRBO", "IRAO"},
         false},
        {R"({"rom_white": "/gone/white.sav"})", true, {}, false},
        {R"({"rom_black": "/g/black.nds"})", false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TempRoot data;
        auto file = data.write("orvex/launcher/settings.json", c.settings);
        RecordingHost host;
        core::SetupHooks hooks;
        if (c.hook) hooks.read_rom = fake_read;
        auto app = core::setup({"prog"}, host, hooks, env_of({{"XDG_DATA_HOME", data.path().string()}}));
        ASSERT_TRUE(app.has_value()) << app.error();
        const Settings s = (*app)->settings();
        std::vector<std::string> codes;
        for (const auto& e : s.roms) codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes);
        const std::string written = files::Reader{}.read(file).value();
        EXPECT_EQ(written.find("rom_black") != std::string::npos || written.find("rom_white") != std::string::npos,
                  c.legacy_in_file)
            << written;
        // The legacy fields are cleared in memory exactly when they are gone from the file.
        EXPECT_EQ(!s.rom_black && !s.rom_white, !c.legacy_in_file);
    }
}

// Settings that cannot be read at start-up give the defaults and stay as they are;
// the App is given the same reader, so its first save keeps them beside the new file.
TEST(Setup, UnreadableSettingsAreKeptAtTheFirstSave) {
    TempRoot data;
    const std::string old = R"({"token": "secret", "rom_black": "/g/black.nds"})";
    auto file = data.write("orvex/launcher/settings.json", old);
    RecordingHost host;
    core::SetupHooks hooks;
    hooks.read_rom = fake_read;
    // The reader fails on the settings file, so setup starts from defaults and leaves the file
    // untouched.
    hooks.files = testcore::failing_on(file);
    auto app = core::setup({"prog"}, host, hooks, env_of({{"XDG_DATA_HOME", data.path().string()}}));
    ASSERT_TRUE(app.has_value()) << app.error();
    EXPECT_EQ((*app)->settings().token, "");
    EXPECT_TRUE((*app)->settings().roms.empty());
    EXPECT_EQ(files::Reader{}.read(file).value_or(""), old);

    // The App was given the same failing reader, so its first save cannot read the old file and
    // keeps it as settings.json.bad.
    ASSERT_TRUE(cmd::save_settings(**app, "", std::nullopt, "", std::nullopt));
    EXPECT_EQ(files::Reader{}.read(data.path() / "orvex/launcher/settings.json.bad").value_or(""), old);
}

TEST(Setup, TakesTheFirstInviteOfTheCommandLine) {
    TempRoot data;
    RecordingHost host;
    // The program path is not taken as an invite; only the first join URL counts, and it gives one
    // "invite" event with the code as a JSON string and becomes the pending join.
    auto app = core::setup({"/usr/bin/orvex-launcher", "orvex://join/ABC", "orvex://join/DEF"}, host, {},
                           env_of({{"XDG_DATA_HOME", data.path().string()}}));
    ASSERT_TRUE(app.has_value()) << app.error();
    EXPECT_EQ(host.events(), (std::vector<RecordingHost::Event>{{"invite", "\"ABC\""}}));
    EXPECT_EQ((*app)->take_pending_join(), "ABC");
}

TEST(Setup, ListensForDeepLinks) {
    TempRoot data;
    RecordingHost host;
    auto app = core::setup({"/usr/bin/orvex-launcher"}, host, {}, env_of({{"XDG_DATA_HOME", data.path().string()}}));
    ASSERT_TRUE(app.has_value()) << app.error();
    struct Case {
        const char* payload;
        std::optional<std::string> code;  // none: the event changes nothing
    };
    // Scheme and host match in any letter case, surrounding whitespace is trimmed, and the first
    // join URL in the list wins. A non-URL entry, a non-string, a payload that is not an array, or
    // broken JSON drops the whole event.
    const Case cases[] = {
        {R"(["orvex://join/ABC"])", "ABC"},
        {R"(["https://example.org/", "ORVEX://Join/DEF", "orvex://join/XYZ"])", "DEF"},
        {R"([" orvex://join/GHI\n"])", "GHI"},
        {R"(["https://example.org/"])", std::nullopt},
        {R"([])", std::nullopt},
        // Not a list of URLs: ignored as a whole.
        {R"(["orvex://join/ABC", "join/ABC"])", std::nullopt},
        {R"(["orvex://join/ABC", 5])", std::nullopt},
        {R"("orvex://join/ABC")", std::nullopt},
        {R"(["orvex://join/ABC")", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t before = host.events().size();
        host.emit("deep-link://new-url", c.payload);
        const auto events = host.events();
        if (c.code) {
            // The emitted event is itself recorded, so an invite makes two new events and an
            // ignored payload one.
            ASSERT_EQ(events.size(), before + 2) << c.payload;
            EXPECT_EQ(events.back(), (RecordingHost::Event{"invite", "\"" + *c.code + "\""})) << c.payload;
        } else {
            EXPECT_EQ(events.size(), before + 1) << c.payload;
        }
        // take_pending_join hands over the code and clears it, so each case starts with nothing
        // pending.
        EXPECT_EQ((*app)->take_pending_join(), c.code) << c.payload;
    }
}

TEST(Setup, FailsWhenTheFixedProfilesCannotBeMade) {
    TempRoot data;
    // A file where the profiles folder belongs makes setup fail with the system's error text.
    data.write("orvex/profiles", "a file in the way");
    RecordingHost host;
    auto app = core::setup({"prog"}, host, {}, env_of({{"XDG_DATA_HOME", data.path().string()}}));
    ASSERT_FALSE(app.has_value());
    EXPECT_NE(app.error().find("(os error "), std::string::npos) << app.error();
}

// A profile kept on a disk that is not mounted: the launcher starts and lists it, and
// opening the folder there answers the system's text.
TEST(Setup, StartsWithAProfileFolderThatLeadsNowhere) {
    TempRoot data;
    const fs::path profiles = data.path() / "orvex/profiles";
    data.write("orvex/profiles/Black/profile.json", R"({"version": "latest"})");
    // The saves folder is a symlink to a target that does not exist, as for a disk that is not
    // mounted.
    fs::create_directory_symlink(data.path() / "unmounted/saves", profiles / "Black/saves");
    RecordingHost host;
    auto app = core::setup({"prog"}, host, {}, env_of({{"XDG_DATA_HOME", data.path().string()}}));
    ASSERT_TRUE(app.has_value()) << app.error();
    EXPECT_EQ(profile::get((*app)->services.files, (*app)->layout, "Black")->name, "Black");
    // open_folder answers with the system's error and does not create the symlink's target.
    EXPECT_EQ(cmd::open_folder(**app, "saves", "Black"), std::unexpected("File exists (os error 17)"));
    EXPECT_FALSE(fs::exists(data.path() / "unmounted"));
}

TEST(Setup, ADataRootThatCannotBeMadeIsNamed) {
    TempRoot data;
    data.write("file", "a file where a folder belongs");
    RecordingHost host;
    // XDG_DATA_HOME names a file, so the error gives the data folder derived from it along with
    // the system's text.
    auto app = core::setup({"prog"}, host, {}, env_of({{"XDG_DATA_HOME", (data.path() / "file").string()}}));
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error(), "The data folder " + (data.path() / "file/orvex").string() +
                               " cannot be made: Not a directory (os error 20)");
}

}  // namespace

}  // namespace orvex::core
