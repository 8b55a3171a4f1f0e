
/*
 * Exercises the save commands through the test harness's command table on a temporary data root.
 * It covers listing saves with place names taken from registered ROM images, choosing the current
 * save and the ways that is refused, refusal while a tidy or import hold is taken, and the
 * old-saves import and tidy through a scripted game program. The fixture ensures the default
 * profiles exist, which the tests address as "Black" and "White". It also offers helpers that
 * write save files into slots and register ROM images with place-name lists.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <optional>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "saves/commands.hpp"
#include "nds_test/writers.hpp"
#include "orvex/files.hpp"
#include "places_fixture.hpp"
#include "saves/hold.hpp"
#include "saves/saves.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    // Each row names a command and the parameter names its JSON arguments are read by.
    return {
        {"saves", answer(cmd::saves, "profile")},
        {"set_current_save", answer(cmd::set_current_save, "profile", "slot")},
        {"old_saves_pending", answer(cmd::old_saves_pending)},
        {"import_old_saves", answer(cmd::import_old_saves)},
        {"tidy_saves", answer(cmd::tidy_saves)},
    };
}

class SaveCommands : public ::testing::Test {
protected:
    SaveCommands() { core::profile::ensure_default(files::Reader{}, h.root.path()); }

    // Builds a save whose first copy is `copy` and writes it where slot_path puts that slot in the
    // profile's saves folder.
    void put_save(const std::string& profile, std::uint32_t slot, testnds::SaveCopy copy) {
        testnds::SaveBuilder b;
        b.first = std::move(copy);
        const fs::path p = saves::slot_path(h.app.layout.profile(profile) / "saves", slot);
        fs::create_directories(p.parent_path());
        testnds::write_file(p, b.build());
    }
    // Writes an image carrying the given place names and game code, then adds it to the settings'
    // ROM list.
    void add_rom(const std::string& file, const std::string& code, const std::vector<std::u16string>& places) {
        const fs::path p = h.root.path() / "roms" / file;
        fs::create_directories(p.parent_path());
        testnds::write_file(p, testsaves::image_with_places(places, code));
        h.app.with_settings([&](core::Settings& s) { s.roms.push_back(core::RomEntry{.path = p, .code = code}); });
    }
    // A failed call fails the test and returns null JSON, so the checks that follow fail rather
    // than crash.
    nlohmann::ordered_json call(const std::string& name, const nlohmann::json& args) {
        auto r = h.call(name, args);
        EXPECT_TRUE(r) << name << ": " << r.error();
        return r ? nlohmann::ordered_json::parse(*r) : nlohmann::ordered_json();
    }

    testcore::Harness h{rows()};
};

TEST_F(SaveCommands, SavesWithPlaceNames) {
    // Zone 3 is named only in the long German list; the English list is short.
    add_rom("white.nds", "IRAO", {u"W0", u"W1", u"W2", u"White Zone 3"});
    add_rom("german.nds", "IRBD", {u"D0", u"D1", u"D2", u"Zone Drei"});
    add_rom("english.nds", "IRBO", {u"E0", u"E1"});
    add_rom("gone.nds", "IRBF", {u"F0", u"F1", u"F2", u"F3"});
    // The image stays listed in the settings while its file is gone, and the listing must pass
    // over it.
    fs::remove(h.root.path() / "roms" / "gone.nds");
    put_save("Black", 1, {.language = 2, .zone = 3});                 // English first: too short, so empty
    put_save("Black", 2, {.language = 5, .zone = 3});                 // German first
    put_save("Black", 3, {.language = 6, .zone = 1});                 // no letter: list order, German
    put_save("Black", 4, {.language = 2, .zone = 1});                 // English
    put_save("Black", 5, {.language = 2, .version = 20, .zone = 3});  // a White save

    const nlohmann::ordered_json rows = call("saves", {{"profile", "Black"}});
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> places;
    for (const auto& r : rows) places.push_back(r["place"]);
    // Rows come in slot order 1 to 5, one place per row.
    EXPECT_EQ(places, (std::vector<std::string>{"", "Zone Drei", "D1", "E1", "White Zone 3"}));
    // The first key of each row is "slot", following to_json's insertion order.
    EXPECT_EQ(rows[0].begin().key(), "slot");

    auto r = h.call("saves", {{"profile", "Nobody"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "There is no profile named Nobody.");
    // A profile with no saves gives an empty array, not an error.
    EXPECT_EQ(call("saves", {{"profile", "White"}}), nlohmann::ordered_json::array());
}

TEST_F(SaveCommands, SetCurrentSave) {
    put_save("White", 1, {});
    put_save("White", 4, {});
    const fs::path slot_txt = h.app.layout.profile("White") / "saves" / "slot.txt";

    // A successful choice answers with null JSON.
    EXPECT_EQ(call("set_current_save", {{"profile", "White"}, {"slot", 4}}), nullptr);
    EXPECT_EQ(files::Reader{}.read(slot_txt).value_or(""), "4\n");

    struct Case {
        const char* name;
        nlohmann::json args;
        std::string error;
    } cases[] = {
        {"slot 0", {{"profile", "White"}, {"slot", 0}}, "There is no save slot 0."},
        {"empty slot", {{"profile", "White"}, {"slot", 2}}, "Slot 2 holds no save."},
        {"no profile", {{"profile", "Nobody"}, {"slot", 1}}, "There is no profile named Nobody."},
    };
    for (const auto& c : cases) {
        auto r = h.call("set_current_save", c.args);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // A negative number, a string and a value above the uint32 range are each expected to fail.
    for (const nlohmann::json& slot : {nlohmann::json(-1), nlohmann::json("1"), nlohmann::json(4294967296)}) {
        auto r = h.call("set_current_save", {{"profile", "White"}, {"slot", slot}});
        EXPECT_FALSE(r) << slot;
    }

    h.app.running->insert("White", 1);
    auto r = h.call("set_current_save", {{"profile", "White"}, {"slot", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "White is running. Close the game first.");
    // The refused call left slot.txt as the earlier choice wrote it.
    EXPECT_EQ(files::Reader{}.read(slot_txt).value_or(""), "4\n");
    // The list may still be read while the game runs.
    EXPECT_EQ(call("saves", {{"profile", "White"}}).size(), 2u);
}

// Not while a run of the game program puts the saves in order: the choice would
// be made among saves that are being moved about.
TEST_F(SaveCommands, SetCurrentSaveIsRefusedWhileARunPutsTheSavesInOrder) {
    put_save("White", 1, {});
    put_save("White", 4, {});
    const fs::path slot_txt = h.app.layout.profile("White") / "saves" / "slot.txt";
    struct Case {
        const char* run;
        std::function<std::optional<Hold>()> hold;
        std::string want;
    } cases[] = {
        {"tidy", [&] { return Hold::tidy(h.app.services.claims, files::Reader{}, h.app.layout, "White"); },
         core::tidying_text("White")},
        {"import",
         [&] {
             return std::optional(
                 Hold::import(h.app.services.claims, files::Reader{}, h.app.layout, {"White"}).value());
         },
         core::importing_text()},
    };
    for (const auto& c : cases) {
        {
            // Held inside an inner block so the hold is released before the next call, which must
            // succeed.
            auto held = c.hold();
            ASSERT_TRUE(held) << c.run;
            auto r = h.call("set_current_save", {{"profile", "White"}, {"slot", 4}});
            EXPECT_EQ(r, std::unexpected(c.want)) << c.run;
            EXPECT_FALSE(fs::exists(slot_txt)) << c.run;
        }
        EXPECT_EQ(call("set_current_save", {{"profile", "White"}, {"slot", 4}}), nullptr) << c.run;
        // slot.txt is removed so the next case starts without one.
        ASSERT_TRUE(files::remove_tree(slot_txt));
    }
}

TEST_F(SaveCommands, OldSaves) {
    const fs::path script_dir = h.root.path() / "script";
    fs::create_directories(script_dir);
    ::setenv("SCRIPTED_GAME_DIR", script_dir.c_str(), 1);

    // With no game version installed, nothing is pending, the import gives the empty text and tidy
    // an empty list.
    EXPECT_EQ(call("old_saves_pending", nlohmann::json::object()), false);
    EXPECT_EQ(call("import_old_saves", nlohmann::json::object()), "");
    EXPECT_EQ(call("tidy_saves", nlohmann::json::object()), nlohmann::ordered_json::array());

    // A version folder named 0.2.8 holding the scripted game passes both version gates.
    const fs::path version = h.root.path() / "versions" / "0.2.8";
    fs::create_directories(version);
    fs::copy_file(SCRIPTED_GAME, version / "orvex");
    // One entry in the old saves/slots folder is enough to make the import pending.
    h.root.write("saves/slots/save2.sav", "old");
    std::ofstream(script_dir / "import.script") << "err orvex: The saves in the old folder were copied.\n";
    std::ofstream(script_dir / "White.script") << "err orvex: The saves were put in order.\n";

    EXPECT_EQ(call("old_saves_pending", nlohmann::json::object()), true);
    EXPECT_EQ(call("import_old_saves", nlohmann::json::object()), "The saves in the old folder were copied.");
    EXPECT_EQ(call("tidy_saves", nlohmann::json::object()),
              nlohmann::ordered_json::array({"The saves were put in order."}));

    // A nonzero exit is reported with the fixed message, not with anything the program printed.
    std::ofstream(script_dir / "import.script") << "exit 4\n";
    auto r = h.call("import_old_saves", nlohmann::json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "orvex could not import the old saves.");
    ::unsetenv("SCRIPTED_GAME_DIR");
}

}  // namespace

}  // namespace orvex::saves
