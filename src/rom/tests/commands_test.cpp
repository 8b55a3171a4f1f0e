// The four cartridge commands through the dispatcher, on a temporary data root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "nds_test/writers.hpp"
#include "orvex/files.hpp"
#include "rom/commands.hpp"
#include "rom/rom.hpp"
#include "rom_fixtures.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using nlohmann::json;
using testrom::cart;

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    // The strings after each function are the JSON keys its arguments are read from.
    return {
        {"rom_library", answer(cmd::library)},
        {"add_roms", answer(cmd::add_roms, "paths")},
        {"remove_rom", answer(cmd::remove_rom, "path")},
        {"locate_rom", answer(cmd::locate_rom, "path", "to")},
    };
}

// Sets both access and modification time to whole seconds. This steers the library's size-and-time
// check.
void set_mtime(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // AT_FDCWD resolves the path from the working directory, and flags of 0 follow symbolic links.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class RomCommands : public ::testing::Test {
protected:
    // config.txt is read from under XDG_DATA_HOME, so it is pointed at a temporary root. The
    // previous value is saved for TearDown.
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
        ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    }
    // Restores the earlier value, or removes the variable if there was none.
    void TearDown() override {
        if (old_xdg_)
            ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // Writes a fixture cart with the given code into the carts folder.
    fs::path image(const std::string& name, const std::string& code = "IRBO") {
        const fs::path p = h.root.path() / "carts" / name;
        fs::create_directories(p.parent_path());
        testnds::write_file(p, cart(code));
        return p;
    }
    json call(std::string_view name, const json& args = json::object()) {
        auto r = h.call(name, args);
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
        return r ? json::parse(*r) : json();
    }
    // The list in memory.
    std::vector<core::RomEntry> roms() { return h.app.settings().roms; }
    // The list read back from settings.json. Comparing it with roms() shows that the last change
    // was saved.
    std::vector<core::RomEntry> saved() {
        return core::Settings::load(files::Reader{}, h.app.layout.settings_file()).roms;
    }
    // config.txt under the temporary data root. It reads as empty when absent.
    std::string config() { return files::Reader{}.read(xdg.path() / "orvex" / "config.txt").value_or(""); }

    testcore::TempRoot xdg;
    testcore::Harness h{rows()};

private:
    std::optional<std::string> old_xdg_;
};

// b.nds is a byte copy of a.nds. c.NDS is found despite its uppercase extension, and notes.txt is
// passed over without a refusal.
TEST_F(RomCommands, AddFolderRefusesSecondCopyOfADump) {
    const fs::path a = image("a.nds");
    fs::copy_file(a, h.root.path() / "carts" / "b.nds");
    image("c.NDS", "IRAF");
    testnds::write_file(h.root.path() / "carts" / "notes.txt", {1, 2, 3});

    // The path is a folder, so its files are taken in turn.
    const json r = call("add_roms", {{"paths", {(h.root.path() / "carts").string()}}});
    EXPECT_EQ(r["added"], 2);
    EXPECT_EQ(r["refused"], json::array({"b.nds: the same dump is already in the list"}));
    ASSERT_EQ(r["library"].size(), 2u);
    EXPECT_EQ(r["library"][0]["path"], a.string());
    // a is in use: it is an English Black image, the one config.txt names.
    EXPECT_EQ(r["library"][0]["inUse"], true);
    EXPECT_EQ(r["library"][1]["game"], "white");
    EXPECT_EQ(r["library"][1]["status"], "modified");
    // Compact, keys in the page's order.
    EXPECT_TRUE(h.call("rom_library")->starts_with(R"([{"path":")"));
    EXPECT_EQ(saved(), roms());
    // The rom= line names a, the English Black image.
    EXPECT_NE(config().find("rom=" + a.string() + "\n"), std::string::npos);
}

// After a is added, settings.json is removed so that the later check can show a save happens even
// when nothing is added.
TEST_F(RomCommands, AddRefusalsAndSkips) {
    const fs::path a = image("a.nds");
    testnds::write_file(h.root.path() / "text.nds", testrom::Bytes(64, 'x'));
    testnds::write_file(h.root.path() / "short.nds", testrom::Bytes(10, 0));
    const std::string bad_name = std::string("bad\xff") + ".nds";
    testnds::write_file(h.root.path() / bad_name, cart("IRBD"));
    call("add_roms", {{"paths", {a.string()}}});
    fs::remove(h.app.layout.settings_file());

    // Five paths give four refusals. The trimmed duplicate is skipped without one, and refusals
    // keep the order of the paths.
    const json r =
        call("add_roms", {{"paths",
                           {"  " + a.string() + "\t",  // same path after trimming: skipped silently
                            (h.root.path() / "text.nds").string(), (h.root.path() / "short.nds").string(),
                            (h.root.path() / "missing.nds").string(), (h.root.path() / bad_name).string()}}});
    EXPECT_EQ(r["added"], 0);
    ASSERT_EQ(r["refused"].size(), 4u);
    EXPECT_EQ(r["refused"][0], "text.nds: That file is not Kelvari Black or White.");
    EXPECT_TRUE(r["refused"][1].get<std::string>().starts_with("short.nds: Could not read " +
                                                               (h.root.path() / "short.nds").string() + ": "));
    EXPECT_EQ(r["refused"][2], "missing.nds: " + (h.root.path() / "missing.nds").string() + " is not a file.");
    // The path that is not UTF-8 is shown with U+FFFD in place of the bad byte.
    EXPECT_EQ(r["refused"][3], "bad\uFFFD.nds: the path is not valid UTF-8");
    EXPECT_EQ(r["library"].size(), 1u);
    EXPECT_TRUE(fs::exists(h.app.layout.settings_file())) << "saved even when nothing was added";

    // An empty list changes nothing and refuses nothing.
    const json empty = call("add_roms", {{"paths", json::array()}});
    EXPECT_EQ(empty["added"], 0);
    EXPECT_EQ(empty["refused"], json::array());
    EXPECT_EQ(empty["library"].size(), 1u);
}

// a is moved to moved.nds after being recorded.
TEST_F(RomCommands, AddTakesThePlaceOfAMovedCopy) {
    const fs::path a = image("a.nds");
    const fs::path w = image("w.nds", "IRAO");
    call("add_roms", {{"paths", {a.string(), w.string()}}});
    const fs::path moved = h.root.path() / "moved.nds";
    fs::rename(a, moved);

    // The moved copy takes over a's record in place, at index 0. It counts as added instead of
    // being refused as a second copy.
    const json r = call("add_roms", {{"paths", {moved.string()}}});
    EXPECT_EQ(r["added"], 1);
    EXPECT_EQ(r["refused"], json::array());
    ASSERT_EQ(roms().size(), 2u);
    EXPECT_EQ(roms()[0].path, moved);
    EXPECT_EQ(roms()[1].path, w);
}

// locate_rom points a recorded path at another file.
TEST_F(RomCommands, LocateRom) {
    const fs::path a = image("a.nds"), b = image("b.nds", "IRBD"), w = image("w.nds", "IRAO");
    call("add_roms", {{"paths", {a.string(), w.string()}}});

    // Replaced in place; the "path" is compared component by component.
    json r = call("locate_rom", {{"path", (h.root.path() / "carts//a.nds/").string()}, {"to", " " + b.string() + " "}});
    ASSERT_EQ(r.size(), 2u);
    // The match on "carts//a.nds/" found a, and the trimmed target b replaced it. b's code IRBD
    // gives German.
    EXPECT_EQ(r[0]["path"], b.string());
    EXPECT_EQ(r[0]["language"], "German");
    EXPECT_EQ(saved(), roms());

    // A path no record has: appended, with no check for a second copy.
    r = call("locate_rom", {{"path", "/nowhere.nds"}, {"to", w.string()}});
    EXPECT_EQ(r.size(), 3u);

    // None of the refusals below may change the list.
    const auto before = roms();
    testnds::write_file(h.root.path() / "text.nds", testrom::Bytes(64, 'x'));
    const struct {
        std::string to, error;
    } refusals[] = {
        {(h.root.path() / "text.nds").string(), "That file is not Kelvari Black or White."},
        {(h.root.path() / "none.nds").string(), (h.root.path() / "none.nds").string() + " is not a file."},
        {(h.root.path() / "x\xfe.nds").string(), "x\uFFFD.nds: the path is not valid UTF-8"},
    };
    for (const auto& c : refusals) {
        // The error alone is the answer. Only the UTF-8 case names the file first.
        auto e = h.call("locate_rom", {{"path", b.string()}, {"to", c.to}});
        ASSERT_FALSE(e) << c.to;
        EXPECT_EQ(e.error(), c.error);
    }
    EXPECT_EQ(roms(), before);
}

// Removing matches paths component by component, so "carts//a.nds/" removes a.
TEST_F(RomCommands, RemoveRomComparesComponents) {
    const fs::path a = image("a.nds"), w = image("w.nds", "IRAO");
    call("add_roms", {{"paths", {a.string(), w.string()}}});
    json r = call("remove_rom", {{"path", (h.root.path() / "carts//a.nds/").string()}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["path"], w.string());
    EXPECT_EQ(saved().size(), 1u);
    // Only w (White) is left, so config.txt keeps its header and loses the rom= line.
    EXPECT_EQ(config(), "# orvex: where the game data is and which ROM it came from.\n");

    // An unlisted path is not an error; the list just comes back unchanged.
    r = call("remove_rom", {{"path", "/not/listed.nds"}});
    EXPECT_EQ(r.size(), 1u);
}

// Locating a onto itself after set_mtime records its time as 1,000,000. settings.json is then
// removed to detect any later save.
TEST_F(RomCommands, LibraryRereadsOnlyChangedFiles) {
    const fs::path a = image("a.nds");
    call("add_roms", {{"paths", {a.string()}}});
    set_mtime(a, 1'000'000);
    call("locate_rom", {{"path", a.string()}, {"to", a.string()}});
    const auto recorded = roms();
    fs::remove(h.app.layout.settings_file());

    // Same size and time, other bytes: nothing is read, nothing saved.
    testnds::write_file(a, cart("IRBS"));
    set_mtime(a, 1'000'000);
    json r = call("rom_library");
    // Still English: the file was not re-read, and nothing was saved.
    EXPECT_EQ(r[0]["language"], "English");
    EXPECT_EQ(roms(), recorded);
    EXPECT_FALSE(fs::exists(h.app.layout.settings_file()));

    // A new time makes the library re-read the file, store the time and save.
    set_mtime(a, 2'000'000);
    r = call("rom_library");
    EXPECT_EQ(r[0]["language"], "Spanish");
    EXPECT_EQ(roms()[0].modified, 2'000'000u);
    EXPECT_EQ(saved(), roms());
    // a is now Spanish Black, so it is no longer the image in use.
    EXPECT_EQ(r[0]["inUse"], false);

    // A vanished file keeps its record and shows as missing.
    fs::remove(a);
    r = call("rom_library");
    EXPECT_EQ(r[0]["status"], "missing");
    EXPECT_EQ(roms().size(), 1u);
}

// library_with runs the callback in the middle of its refresh. Adding w there changes the list, so
// the refresh of a (time 3,000,000) is not applied, but the answer still lists w.
TEST_F(RomCommands, LibraryRefreshIsDroppedWhenTheListChangedMeanwhile) {
    const fs::path a = image("a.nds");
    call("add_roms", {{"paths", {a.string()}}});
    set_mtime(a, 3'000'000);  // makes the library re-read a
    const fs::path w = image("w.nds", "IRAO");

    bool ran = false;
    auto listed = rom::library_with(h.app, [&] {
        ran = true;
        call("add_roms", {{"paths", {w.string()}}});
    });
    ASSERT_TRUE(listed) << listed.error();
    // Dumping and parsing gives a JSON value that can be indexed.
    const json r = json::parse(listed->dump());
    ASSERT_TRUE(ran);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1]["path"], w.string());
    EXPECT_NE(roms()[0].modified, 3'000'000u) << "the refresh was dropped";
    EXPECT_EQ(saved(), roms());

    // With the list unchanged the next call applies it.
    call("rom_library");
    EXPECT_EQ(roms()[0].modified, 3'000'000u);
}

// A file named launcher at the data root makes saving the settings fail.
TEST_F(RomCommands, SaveFailureIsTheAnswerAndTheChangeStays) {
    const fs::path a = image("a.nds");
    fs::create_directories(h.app.layout.root);
    h.root.write("launcher", "not a folder");
    auto r = h.call("add_roms", {{"paths", {a.string()}}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not save the settings: ")) << r.error();
    // The save failed, yet the added record stays in memory.
    EXPECT_EQ(roms().size(), 1u);

    r = h.call("remove_rom", {{"path", a.string()}});
    ASSERT_FALSE(r);
    // The same holds for removal: the record is gone from memory despite the failed save.
    EXPECT_TRUE(roms().empty());
}

// The launcher folder is replaced by a file, so the refresh cannot be saved.
TEST_F(RomCommands, LibrarySaveFailureKeepsTheRefreshInMemory) {
    const fs::path a = image("a.nds");
    call("add_roms", {{"paths", {a.string()}}});
    set_mtime(a, 4'000'000);
    fs::remove_all(h.app.layout.launcher_dir());
    h.root.write("launcher", "not a folder");
    auto r = h.call("rom_library");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not save the settings: ")) << r.error();
    // The re-read time is kept in memory despite the failed save.
    EXPECT_EQ(roms()[0].modified, 4'000'000u);
}

// Arguments are read by key. A missing key yields an error that names the key and the command.
TEST_F(RomCommands, ArgumentsAreDecodedByKey) {
    auto r = h.call("add_roms", json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `paths` for command `add_roms`: command add_roms missing required key paths");
    r = h.call("locate_rom", {{"path", "x"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("`to`"), std::string::npos);
}

}  // namespace

}  // namespace orvex::rom
