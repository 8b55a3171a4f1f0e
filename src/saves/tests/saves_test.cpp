/*
 * Tests how a saves folder is read and written. It covers slot numbers and their file paths, which
 * files list as saves, the slots games.ini reserves, how slot.txt picks the current slot with a
 * fallback to the newest save, a save's JSON row, writing slot.txt, and the per-image cache of
 * place names. The Slots fixture builds a saves folder under a temporary root, each save built by
 * SaveBuilder and given a set file time so the tests control which save is newest.
 */
#include "saves/saves.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "core_testsupport.hpp"
#include "nds_test/writers.hpp"
#include "orvex/files.hpp"
#include "places_fixture.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;
using testnds::SaveBuilder;

namespace {

// Returns a save built with the given trainer name and version, as a byte string ready to write to
// a file.
std::string save_bytes(std::u16string trainer = u"HILDA", std::uint8_t version = 21) {
    SaveBuilder b;
    b.first.trainer = std::move(trainer);
    b.first.version = version;
    const nds::Bytes bytes = b.build();
    return std::string(bytes.begin(), bytes.end());
}

// Sets both the access and the modification time to whole seconds; the listing takes a save's time
// and recency from the file.
void set_time(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// A saves folder with save files for the given slots; slot N's file gets the time 1000 * N.
class Slots : public ::testing::Test {
protected:
    fs::path folder() const { return root.path() / "saves"; }
    // By default the time is 1000 times the slot, so higher slots are newer. The slot is taken
    // modulo 1000000 first, so slot 4294967295 gets 967295000.
    fs::path add(std::uint32_t slot, std::optional<std::int64_t> time = {}, const std::string& bytes = save_bytes()) {
        const fs::path p = saves::slot_path(folder(), slot);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        set_time(p, time.value_or(1000 * static_cast<std::int64_t>(slot % 1000000)));
        return p;
    }
    void write(const std::string& name, const std::string& text) { root.write(fs::path("saves") / name, text); }
    // Slot numbers as list returns them, in its order.
    std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> out;
        for (const auto& r : saves::list(files::Reader{}, folder())) out.push_back(r.slot);
        return out;
    }
    // The slot of the row list flags as current, or none.
    std::optional<std::uint32_t> current() const {
        for (const auto& r : saves::list(files::Reader{}, folder()))
            if (r.current) return r.slot;
        return std::nullopt;
    }

    testcore::TempRoot root;
};

// Slot 1 has its own file name at the folder's top. Every other slot is slots/saveN.sav, up to the
// u32 maximum.
TEST(SlotPath, FileNames) {
    EXPECT_EQ(saves::slot_path("/s", 1), fs::path("/s/zidadivov.sav"));
    EXPECT_EQ(saves::slot_path("/s", 12), fs::path("/s/slots/save12.sav"));
    EXPECT_EQ(saves::slot_path("/s", 4294967295u), fs::path("/s/slots/save4294967295.sav"));
}

// Known language numbers map to a letter. Gaps such as 0, 6 and 9, and anything past 8 such as
// 255, give none.
TEST(LanguageLetter, Table) {
    const std::pair<int, std::optional<char>> cases[] = {{0, {}}, {1, 'J'}, {2, 'O'}, {3, 'F'}, {4, 'I'}, {5, 'D'},
                                                         {6, {}}, {7, 'S'}, {8, 'K'}, {9, {}},  {255, {}}};
    for (auto [n, want] : cases) EXPECT_EQ(saves::language_letter(static_cast<std::uint8_t>(n)), want) << n;
}

// set_current refuses a slot that holds no save before it writes anything.
TEST_F(Slots, MissingOrEmptyFolderListsNothing) {
    EXPECT_TRUE(saves::list(files::Reader{}, folder()).empty());
    fs::create_directories(folder());
    EXPECT_TRUE(saves::list(files::Reader{}, folder()).empty());
    auto r = saves::set_current(files::Reader{}, folder(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Slot 1 holds no save.");
}

// Under slots only saveN.sav counts, in exact lower case, with N plain decimal from 2 to
// 4294967295: no leading zero, sign or blank. A folder, a file that is not a save or an empty file
// at a valid name is also left out, and the rows come sorted by slot.
TEST_F(Slots, FileNamesThatCount) {
    fs::create_directories(folder() / "slots");
    // save1.sav is left out too, since slot 1 is read only from its own name at the folder's top.
    for (const char* name :
         {"save02.sav", "save0.sav", "save1.sav", "save.sav", "save+3.sav", "Save3.sav", "save3.sav.bak",
          "save4294967296.sav", "save99999999999999999999.sav", "save3.SAV", "save 5.sav", "save-5.sav"})
        std::ofstream(folder() / "slots" / name) << save_bytes();
    add(3);
    add(4294967295u);
    add(10);
    fs::create_directories(folder() / "slots" / "save11.sav");  // a folder: does not read
    std::ofstream(folder() / "slots" / "save12.sav") << "not a save";
    std::ofstream(folder() / "slots" / "save13.sav");  // empty
    EXPECT_EQ(listed(), (std::vector<std::uint32_t>{3, 10, 4294967295u}));

    add(1);
    EXPECT_EQ(listed(), (std::vector<std::uint32_t>{1, 3, 10, 4294967295u}));
}

// A folder at slot 1's name is not a save, so nothing lists.
TEST_F(Slots, SlotOneMustBeAFile) {
    fs::create_directories(folder() / "zidadivov.sav");
    EXPECT_TRUE(listed().empty());
}

// A pipe under the saves folder is not read: opening it would wait for a writer
// for ever. Each case lists in a thread; a listing still waiting after two seconds
// fails the case, and a writer opened and closed afterwards lets the thread end.
TEST_F(Slots, PipesAreNotRead) {
    add(2);
    write("slot.txt", "2\n");
    for (const char* name : {"slots/save14.sav", "slot.txt", "games.ini"}) {
        // Each name in turn becomes a pipe: a slot file, slot.txt and games.ini.
        const fs::path pipe = folder() / name;
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0) << name;
        std::promise<std::vector<saves::SaveView>> done;
        auto result = done.get_future();
        std::thread lister([&] { done.set_value(saves::list(files::Reader{}, folder())); });
        // The wait is bounded at two seconds; the rows are checked only after the join.
        const bool finished = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
        lister.join();
        EXPECT_TRUE(finished) << name;
        // Whichever name is the pipe, slot 2 alone lists: a pipe slot file is skipped, and a pipe
        // slot.txt or games.ini reads as absent.
        const auto rows = result.get();
        ASSERT_EQ(rows.size(), 1u) << name;
        EXPECT_EQ(rows[0].slot, 2u) << name;
        fs::remove(pipe);
    }
}

// A games.ini line reserves its first field's slot when the line has at least six fields separated
// by blanks, including Unicode blanks. The number must be 1 to 4294967295 with an optional plus,
// and a leading hash makes the line a comment. A file that is not valid UTF-8 reserves nothing,
// not even its valid lines.
TEST_F(Slots, ModeSlotsFromGamesIni) {
    struct Case {
        const char* name;
        std::string ini;
        std::set<std::uint32_t> want;
    } cases[] = {
        {"six fields", "5 a b c d e\n", {5}},
        {"leading blank", "  5 a b c d e\n", {5}},
        {"tabs and more fields", "6\ta\tb\tc\td\te\tf\r\n", {6}},
        {"plus sign", "+7 a b c d e\n", {7}},
        {"five fields", "5 a b c d\n", {}},
        {"comment", "#5 a b c d e\n", {}},
        {"blank then hash", " #5 a b c d e\n", {}},
        {"zero", "0 a b c d e\n", {}},
        {"not a number", "x5 a b c d e\n", {}},
        {"overflow", "4294967296 a b c d e\n", {}},
        {"max", "4294967295 a b c d e", {4294967295u}},
        {"several", "2 a b c d e\n# x\n9 a b c d e\n", {2, 9}},
        {"unicode blanks", "8\u3000a\u00a0b c d e\n", {8}},
        {"not utf-8", "5 a b c d e\n\xff\n", {}},
    };
    for (const auto& c : cases) {
        write("games.ini", c.ini);
        EXPECT_EQ(saves::mode_slots(files::Reader{}, folder()), c.want) << c.name;
    }
}

// A reserved slot is hidden from the listing and cannot be made current.
TEST_F(Slots, ReservedSlotIsNotListedNorChosen) {
    add(2);
    add(5);
    write("games.ini", "5 a b c d e\n");
    EXPECT_EQ(listed(), (std::vector<std::uint32_t>{2}));
    auto r = saves::set_current(files::Reader{}, folder(), 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Slot 5 holds no save.");
}

// slot.txt's first word, after leading blanks, names the current slot. Text that is no whole
// number (empty, zero, a lone sign, trailing junk, past i64) gives slot 1. A number past u32, a
// negative one or a damaged slot's gives the newest, slot 2. A slot with no file gives none.
TEST_F(Slots, CurrentSlotFromSlotTxt) {
    // Slots 1, 2, 3 and 7; slot 2 is the newest. Slot 9 has a damaged file.
    add(1, 100);
    add(2, 5000);
    add(3, 300);
    add(7, 700);
    std::ofstream(saves::slot_path(folder(), 9)) << "damaged";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no slot.txt
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"no file", std::nullopt, 1},
        {"empty", "", 1},
        {"zero", "0\n", 1},
        {"not a number", "three", 1},
        {"number", "3\n", 3},
        {"more words", "7 and more words\n", 7},
        {"leading blanks", " \t 7", 7},
        {"plus", "+3", 3},
        {"lone sign", "+", 1},
        {"negative", "-1", 2},
        {"above u32", "4294967296", 2},
        {"above i64", "9223372036854775808", 1},
        {"i64 max", "9223372036854775807", 2},
        {"trailing junk", "3x", 1},
        {"not utf-8", "3\xff", 1},
        {"empty slot", "4", std::nullopt},
        {"damaged slot", "9", 2},
    };
    for (const auto& c : cases) {
        fs::remove(folder() / "slot.txt");
        if (c.text) write("slot.txt", *c.text);
        EXPECT_EQ(current(), c.want) << c.name;
    }
}

// Between equal times the higher slot wins. Slots 3 and 4 both have 900, so 4 is current when
// slot.txt names the damaged slot 6.
TEST_F(Slots, NewestTieGoesToTheHigherSlot) {
    add(2, 500);
    add(3, 900);
    add(4, 900);
    std::ofstream(saves::slot_path(folder(), 6)) << "damaged";
    write("slot.txt", "6\n");
    // Naming a reserved slot falls back in the same way.
    EXPECT_EQ(current(), 4u);
    // A reserved slot that is wanted also falls back to the newest.
    write("games.ini", "8 a b c d e\n");
    write("slot.txt", "8\n");
    EXPECT_EQ(current(), 4u);
}

// seconds is 2*3600 + 3*60 + 4 = 7384. badges counts the set bits of badgeBits 0x85 = 133, that is
// bits 0, 2 and 7, giving 3. place is empty because no place names are read here.
TEST_F(Slots, RowFields) {
    SaveBuilder b;
    b.first.trainer = u"CHEREN";
    b.first.female = 0;
    b.first.hours = 2;
    b.first.minutes = 3;
    b.first.seconds = 4;
    b.first.badges = 0x85;
    b.first.zone = 42;
    b.first.language = 5;
    b.first.version = 20;
    b.first.party = {testnds::Record{.species = 495, .nickname = u"SNIVY", .level = 12, .hp = 30, .max_hp = 33},
                     testnds::Record{.pv = 7, .species = 650, .egg = true, .nickname = u"EGG", .level = 1}};
    const nds::Bytes bytes = b.build();
    add(1, 1700000000, std::string(bytes.begin(), bytes.end()));
    add(2, 10, save_bytes(u"N", 99));  // an edition that is neither

    auto rows = saves::list(files::Reader{}, folder());
    ASSERT_EQ(rows.size(), 2u);
    const auto j = saves::to_json(rows[0]);
    EXPECT_EQ(j.dump(), nlohmann::ordered_json::parse(R"({"slot":1,"current":true,"trainer":"CHEREN","female":false,
        "seconds":7384,"badges":3,"badgeBits":133,"party":[
          {"species":495,"egg":false,"name":"SNIVY","level":12,"hp":30,"maxHp":33},
          {"species":650,"egg":true,"name":"EGG","level":1,"hp":20,"maxHp":21}],
        "zone":42,"place":"","saved":1700000000,"game":"white","language":5})")
                            .dump());
    // An edition value that is neither of the two known ones lists as "black".
    EXPECT_EQ(rows[1].game, "black");
    EXPECT_FALSE(rows[1].current);
}

// A file time before 1970 is reported as 0 rather than as a negative number.
TEST_F(Slots, TimeBefore1970IsZero) {
    add(1, -5);
    auto rows = saves::list(files::Reader{}, folder());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].saved, 0u);
}

// Slot 0 and empty slots are refused and slot.txt is left as it was. On success slot.txt holds the
// number and a line feed, and no slot.txt.* temporary file remains in either case.
TEST_F(Slots, SetCurrentWritesSlotTxt) {
    add(1);
    add(3);
    struct Case {
        std::uint32_t slot;
        std::optional<std::string> error;
    } cases[] = {
        {0, "There is no save slot 0."},
        {2, "Slot 2 holds no save."},
        {3, std::nullopt},
        {1, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string before = files::Reader{}.read(folder() / "slot.txt").value_or("<none>");
        auto r = saves::set_current(files::Reader{}, folder(), c.slot);
        if (c.error) {
            ASSERT_FALSE(r) << c.slot;
            EXPECT_EQ(r.error(), *c.error);
            EXPECT_EQ(files::Reader{}.read(folder() / "slot.txt").value_or("<none>"), before);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(files::Reader{}.read(folder() / "slot.txt").value_or(""), std::to_string(c.slot) + "\n");
            EXPECT_EQ(current(), c.slot);
        }
        for (const auto& e : fs::directory_iterator(folder()))
            EXPECT_FALSE(e.path().filename().string().starts_with("slot.txt.")) << e.path();
    }
}

TEST_F(Slots, SetCurrentFailures) {
    add(1);
    add(2);
    write("slot.txt", "1\n");
    // slot.txt is a folder with something in it: the rename fails, the temporary file goes.
    fs::rename(folder() / "slot.txt", folder() / "keep");
    write("slot.txt/inside", "x");
    auto r = saves::set_current(files::Reader{}, folder(), 2);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not choose the save: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
    for (const auto& e : fs::directory_iterator(folder()))
        EXPECT_FALSE(e.path().filename().string().starts_with("slot.txt.")) << e.path();
    // The failed rename leaves the folder in slot.txt's place and its contents untouched.
    EXPECT_TRUE(fs::exists(folder() / "slot.txt" / "inside"));

    // Something at the older fixed temporary name is not ours: it stays, and is no hindrance.
    fs::remove_all(folder() / "slot.txt");
    fs::rename(folder() / "keep", folder() / "slot.txt");
    // A folder at slot.txt.tmp is not the temporary name set_current writes to, so it is left
    // alone and the write still succeeds.
    fs::create_directories(folder() / "slot.txt.tmp");
    ASSERT_TRUE(saves::set_current(files::Reader{}, folder(), 2));
    EXPECT_TRUE(fs::is_directory(folder() / "slot.txt.tmp"));
    EXPECT_EQ(files::Reader{}.read(folder() / "slot.txt").value_or(""), "2\n");
}

// ---- place names ----

TEST(PlaceCache, ReadOnceAndShared) {
    // place_names caches by a normalised path. Spellings with ./ or a double slash reach the same
    // entry and return the same shared pointer, and an entry is never refreshed when the file
    // changes.
    testcore::TempRoot root;
    const fs::path image = root.path() / "black.nds";
    testnds::write_file(image, testsaves::image_with_places({u"Nuvema Town", u"Route 1"}, "IRBO"));

    saves::Places first = saves::place_names(files::Reader{}, image);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<std::string>{"Nuvema Town", "Route 1"}));
    // Another spelling of the same path is the same entry; the list is shared, not copied.
    EXPECT_EQ(saves::place_names(files::Reader{}, root.path() / "." / "black.nds").get(), first.get());
    EXPECT_EQ(saves::place_names(files::Reader{}, root.path().string() + "//black.nds").get(), first.get());

    // The file changes: the cached list stays for the life of the process.
    testnds::write_file(image, testsaves::image_with_places({u"Elsewhere"}, "IRBO"));
    EXPECT_EQ(saves::place_names(files::Reader{}, image).get(), first.get());
}

// Failed reads are not stored: a missing file, one that is not an image, or an image without place
// names. A good image written later at the same path is therefore read.
TEST(PlaceCache, FailuresAreNotCached) {
    testcore::TempRoot root;
    const fs::path image = root.path() / "late.nds";
    EXPECT_FALSE(saves::place_names(files::Reader{}, image));  // missing
    root.write("late.nds", "not an image");
    EXPECT_FALSE(saves::place_names(files::Reader{}, image));
    testnds::RomBuilder plain;  // an image without place names
    testnds::write_file(image, plain.build());
    EXPECT_FALSE(saves::place_names(files::Reader{}, image));
    testnds::write_file(image, testsaves::image_with_places({u"Striaton City"}, "IRBO"));
    auto names = saves::place_names(files::Reader{}, image);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->at(0), "Striaton City");
}

// Eight threads ask at once for the same uncached image, and each must get the full list.
// Afterwards repeated calls return one shared list.
TEST(PlaceCache, ManyThreadsOneImage) {
    testcore::TempRoot root;
    const fs::path image = root.path() / "shared.nds";
    testnds::write_file(image, testsaves::image_with_places({u"Accumula Town", u"Route 2"}, "IRBO"));
    std::vector<saves::Places> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = saves::place_names(files::Reader{}, image); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) {
        ASSERT_TRUE(g);
        EXPECT_EQ(*g, (std::vector<std::string>{"Accumula Town", "Route 2"}));
    }
    // Once the dust settles every caller gets the one cached list.
    EXPECT_EQ(saves::place_names(files::Reader{}, image).get(), saves::place_names(files::Reader{}, image).get());
}

}  // namespace

}  // namespace orvex::saves
