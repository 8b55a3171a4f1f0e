// Fitting profiles to the images at hand, the images of one edition, saving the
// list and the game program's "rom=" line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core/saves_run.hpp"
#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "nds_test/writers.hpp"
#include "orvex/files.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "rom_fixtures.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using core::RomEntry;
using testrom::cart;

namespace {

// Gives the file's text, or a marker that cannot match any expected content.
std::string slurp(const fs::path& p) { return files::Reader{}.read(p).value_or("<unreadable>"); }

// Image files under a temporary folder; records made without digesting them.
class Images {
public:
    explicit Images(const fs::path& dir) : dir_(dir) {}
    // Writes a cart with the given code and capacity. The record gets the real size, time 1 and a
    // digest that matches nothing. Capacity 11 is used below for images that count as damaged.
    RomEntry make(const std::string& name, const std::string& code, std::uint8_t capacity = 14) {
        const fs::path p = dir_ / name;
        testnds::write_file(p, cart(code, capacity));
        return RomEntry{p, fs::file_size(p), 1, "not-a-known-digest", code};
    }

private:
    fs::path dir_;
};

// The code's third letter gives the edition (B Black, A White) and the last letter the language: O
// en, D de, S es, F fr. fit_in answers a Fit to switch to, or nothing.
TEST(FitIn, SwitchesOnlyWhenOneChoiceIsLeft) {
    testcore::TempRoot root;
    Images img(root.path());
    const RomEntry bo = img.make("bo.nds", "IRBO"), bo2 = img.make("bo2.nds", "IRBO"), bd = img.make("bd.nds", "IRBD"),
                   bs = img.make("bs.nds", "IRBS"), bf = img.make("bf.nds", "IRBF"), af = img.make("af.nds", "IRAF"),
                   bj = img.make("bj.nds", "IRBJ"), bo_damaged = img.make("bod.nds", "IRBO", 11);
    using F = std::optional<rom::Fit>;
    const struct {
        const char* what;
        std::vector<RomEntry> list;
        std::string game, language;
        bool strict;
        F want;
    } cases[] = {
        {"one code of its edition", {bo, af}, "black", "fr", true, rom::Fit{"black", "en"}},
        {"two codes of its edition", {bo, bd, af}, "black", "fr", true, F{}},
        {"only the other edition, free", {bs}, "white", "", false, rom::Fit{"black", "es"}},
        {"only the other edition, strict", {bs}, "white", "", true, F{}},
        {"language without a code", {bd}, "", "ja-kanji", true, rom::Fit{"black", "de"}},
        {"copies count once", {bo, bo2}, "", "fr", true, rom::Fit{"black", "en"}},
        {"already playable", {bf, bo}, "", "fr", true, F{}},
        {"damaged and unsupported do not count", {bo_damaged, bj}, "", "fr", false, F{}},
        {"two codes in all, none of its edition", {bo, bd}, "white", "", false, F{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rom::fit_in(files::Reader{}, c.list, c.game, c.language, c.strict), c.want) << c.what;
}

// Like RomCommands, with the default profiles made first. Black is one of them, since a later
// check deletes it.
class WithApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
        ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
        ASSERT_TRUE(core::profile::ensure_default(h.app.services.files, h.app.layout.root));
    }
    void TearDown() override {
        if (old_xdg_)
            ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // Replaces the recorded list in the settings.
    void set_roms(std::vector<RomEntry> list) {
        h.app.with_settings([&](core::Settings& s) { s.roms = std::move(list); });
    }
    // The data root's orvex folder, where config.txt is written.
    fs::path home() const { return xdg.path() / "orvex"; }

    testcore::TempRoot xdg;
    testcore::Harness h;
    Images img{h.root.path()};

private:
    std::optional<std::string> old_xdg_;
};

// Mine is a White profile, and the only image is Spanish Black.
TEST_F(WithApp, FitProfileRewritesTheProfile) {
    ASSERT_TRUE(core::profile::write_file(h.app.layout.profile("Mine"), core::ProfileFile{"latest", "", "", "white"}));
    set_roms({img.make("bs.nds", "IRBS")});

    // Strict for White: with no White image, its game and empty language stay.
    fit_profile(h.app, "White");  // strict: keeps its edition
    auto white = core::profile::get(h.app.services.files, h.app.layout, "White");
    EXPECT_EQ(white->game, "white");
    EXPECT_EQ(white->language, "");

    // A profile marked as running is not fitted.
    h.app.running->insert("Mine", 42);
    fit_profile(h.app, "Mine");
    EXPECT_EQ(core::profile::get(h.app.services.files, h.app.layout, "Mine")->game, "white")
        << "a running game is left alone";
    h.app.running->erase("Mine");
    // As is one a killed launcher left: this very process, recorded as its game.
    const fs::path record = h.app.layout.profile("Mine") / core::saves_run::FILE_NAME;
    const auto game = core::saves_run::record(files::Reader{}, core::saves_claims::game, ::getpid());
    ASSERT_TRUE(game);
    ASSERT_TRUE(files::write_atomic(record, *game));
    fit_profile(h.app, "Mine");
    EXPECT_EQ(core::profile::get(h.app.services.files, h.app.layout, "Mine")->game, "white")
        << "a game a killed launcher left is left alone";
    ASSERT_TRUE(files::remove_tree(record));

    // With the record removed, Mine is free to change and becomes Spanish Black.
    fit_profile(h.app, "Mine");
    auto mine = core::profile::get(h.app.services.files, h.app.layout, "Mine");
    EXPECT_NE(mine->game, "white");
    EXPECT_EQ(mine->language, "es");

    // An unknown profile is not created.
    fit_profile(h.app, "Nobody");
    EXPECT_FALSE(fs::exists(h.app.layout.profile("Nobody")));
}

// The fit looks the profile up as every command does and writes through the setters:
// a Black deleted by hand is made again and fitted, and a damaged file is kept.
TEST_F(WithApp, FitProfileGoesThroughTheProfileModule) {
    set_roms({img.make("bf.nds", "IRBF")});
    ASSERT_TRUE(files::remove_tree(h.app.layout.profile("Black")));
    fit_profile(h.app, "Black");
    auto black = core::profile::get(h.app.services.files, h.app.layout, "Black");
    ASSERT_TRUE(black) << black.error();
    EXPECT_EQ(black->language, "fr");

    // A trailing comma makes the profile file unparsable.
    const std::string damaged = R"({"version": "0.2.8", "language": "de",})";
    const auto file = h.root.write("profiles/Mine/profile.json", damaged);
    fit_profile(h.app, "Mine");
    EXPECT_EQ(core::profile::get(h.app.services.files, h.app.layout, "Mine")->language, "fr");
    // The unparsable file is kept beside the profile as profile.json.bad.
    EXPECT_EQ(files::Reader{}.read(file.string() + ".bad").value_or(""), damaged);
}

// gone points at no file, short_code has a three-letter code with an existing path, and damaged
// has capacity 11.
TEST_F(WithApp, RomsOfOneEditionExistingFilesLanguageFirst) {
    const RomEntry ao = img.make("ao.nds", "IRAO"), af = img.make("af.nds", "IRAF"), bf = img.make("bf.nds", "IRBF"),
                   damaged = img.make("ad.nds", "IRAD", 11);
    RomEntry gone = ao;
    gone.path = h.root.path() / "gone.nds";
    RomEntry short_code = ao;
    short_code.code = "IRA";
    set_roms({ao, gone, af, bf, damaged, short_code});

    using P = std::vector<fs::path>;
    // roms_of keeps only existing files of the edition, damaged ones included, and puts the given
    // language letter first. Otherwise the list order holds. gone is dropped, and short_code is
    // still listed under ao's path.
    EXPECT_EQ(roms_of(h.app, "white", 'F'), (P{af.path, ao.path, damaged.path, ao.path}));
    EXPECT_EQ(roms_of(h.app, "white"), (P{ao.path, af.path, damaged.path, ao.path}));
    // Only exactly "white" means White, so "White" gives the Black images.
    EXPECT_EQ(roms_of(h.app, "White"), (P{bf.path})) << "only exactly \"white\" means White";
    // There is no English Black image, so the other Black images come in list order.
    EXPECT_EQ(roms_of(h.app, "black", 'O'), (P{bf.path}));
}

// remember drops each line that is rom= after leading white space, including Unicode spaces. It
// keeps "ROM=" and "rom =", ends lines with a bare line feed and appends the new rom= line. A file
// left with no lines gets the header again.
TEST(Remember, RewritesOnlyTheRomLine) {
    const struct {
        const char* what;
        std::optional<std::string> old;
        std::optional<std::string> image;
        std::optional<std::string> want;  // none: no file
    } cases[] = {
        {"new file", {}, "/g/b.nds", "# orvex: where the game data is and which ROM it came from.\nrom=/g/b.nds\n"},
        {"new file, no image", {}, {}, {}},
        {"game lines kept, old rom lines dropped", "data=/x\n  rom=/old\nROM=keep\nrom =keep\n", "/new",
         "data=/x\nROM=keep\nrom =keep\nrom=/new\n"},
        {"carriage returns and no final line feed", "a\r\nrom=/old\r\nb", "/n", "a\nb\nrom=/n\n"},
        {"no image removes the line", "a\nrom=/old\n", {}, "a\n"},
        {"only rom lines: header again", "rom=/old\n", "/n",
         "# orvex: where the game data is and which ROM it came from.\nrom=/n\n"},
        {"Unicode white space before rom=", "\u3000\trom=/old\nk\n", "/n", "k\nrom=/n\n"},
        {"bytes that are not UTF-8 kept", "\xff\xfe=1\n\xc0rom=/x\n", "/n", "\xff\xfe=1\n\xc0rom=/x\nrom=/n\n"},
    };
    for (const auto& c : cases) {
        testcore::TempRoot home;
        const fs::path file = home.path() / "config.txt";
        if (c.old) home.write("config.txt", *c.old);
        // What killed rewrites left: the older fixed temporary name and one of its own.
        home.write("config.tmp", "stale");
        home.write(".orvex-0123456789abcdef", "half");
        std::optional<fs::path> image;
        if (c.image) image = *c.image;
        auto r = rom::remember(files::Reader{}, home.path(), image);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        if (c.want) {
            EXPECT_EQ(slurp(file), *c.want) << c.what;
            // A rewrite clears them and leaves nothing of its own.
            EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1) << c.what;
        } else {
            // With no old file and no image, no file is made.
            EXPECT_FALSE(fs::exists(file)) << c.what;
        }
    }
}

TEST(Remember, UnchangedFileIsNotWritten) {
    testcore::TempRoot home;
    const fs::path file = home.path() / "sub" / "config.txt";
    // The first call creates the sub folder and the file.
    ASSERT_TRUE(rom::remember(files::Reader{}, home.path() / "sub", fs::path("/g/b.nds"))) << "creates the folder";
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    // The content is the same, so the time set to 1000 must survive, showing the file was not
    // rewritten.
    ASSERT_TRUE(rom::remember(files::Reader{}, home.path() / "sub", fs::path("/g/b.nds")));
    EXPECT_EQ(fs::last_write_time(file).time_since_epoch(),
              fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1000)).time_since_epoch());
}

// Such a path cannot be one line of the file: the old line goes and none is written.
TEST(Remember, PathWithALineBreakWritesNoLine) {
    testcore::TempRoot home;
    // A line feed or a carriage return in the path both count.
    for (const char* p : {"/g/a\nrom=/evil", "/g/a\r.nds"}) {
        home.write("config.txt", "data=/x\nrom=/old\n");
        ASSERT_TRUE(rom::remember(files::Reader{}, home.path(), fs::path(p))) << p;
        EXPECT_EQ(slurp(home.path() / "config.txt"), "data=/x\n") << p;
    }
}

// A config.txt that is a pipe is refused, not opened: opening it would wait for a
// writer for ever. A call still waiting after two seconds fails; a writer opened and
// closed then lets it end.
TEST(Remember, PipeIsRefusedNotRead) {
    // config.txt is made a named pipe.
    testcore::TempRoot home;
    const fs::path file = home.path() / "config.txt";
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    std::promise<std::expected<void, std::string>> done;
    auto result = done.get_future();
    // remember runs on its own thread so that a blocking open cannot hang the caller.
    std::thread writer([&] { done.set_value(rom::remember(files::Reader{}, home.path(), fs::path("/g/b.nds"))); });
    const bool finished = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Opening the pipe for reading and writing without blocking, then closing it, frees a remember
    // that blocked in open, so join returns.
    if (const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    writer.join();
    EXPECT_TRUE(finished);
    auto r = result.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "config.txt is not a regular file");
    // The pipe is left in place, not replaced.
    EXPECT_TRUE(fs::is_fifo(file));
}

// ao is listed first, but the rom= line names bo, the English Black image.
TEST_F(WithApp, SaveRomsWritesSettingsThenConfig) {
    const RomEntry bo = img.make("bo.nds", "IRBO"), ao = img.make("ao.nds", "IRAO");
    core::Settings s;
    s.roms = {ao, bo};
    ASSERT_TRUE(save_roms(h.app, s));
    EXPECT_EQ(core::Settings::load(files::Reader{}, h.app.layout.settings_file()).roms, s.roms);
    EXPECT_EQ(slurp(home() / "config.txt"),
              "# orvex: where the game data is and which ROM it came from.\nrom=" + bo.path.string() + "\n");

    // No English Black image: the line goes.
    s.roms = {ao};
    ASSERT_TRUE(save_roms(h.app, s));
    EXPECT_EQ(slurp(home() / "config.txt"), "# orvex: where the game data is and which ROM it came from.\n");
}

// The image in use has a line break in its path: the list is saved, and the game is
// given no image rather than the one it had before.
TEST_F(WithApp, SaveRomsWithALineBreakInTheImagePath) {
    core::Settings s;
    s.roms = {img.make("bo.nds", "IRBO")};
    ASSERT_TRUE(save_roms(h.app, s));
    s.roms = {img.make("b\no.nds", "IRBO")};
    auto r = save_roms(h.app, s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(core::Settings::load(files::Reader{}, h.app.layout.settings_file()).roms, s.roms);
    // The list is saved with the new path, but the old rom= line is removed and none replaces it.
    EXPECT_EQ(slurp(home() / "config.txt"), "# orvex: where the game data is and which ROM it came from.\n");
}

// Each failure below names its step through the error's prefix.
TEST_F(WithApp, SaveRomsFailures) {
    core::Settings s;
    s.roms = {img.make("bo.nds", "IRBO")};

    // config.txt cannot be replaced: it is a folder.
    fs::create_directories(home() / "config.txt");
    // config.txt is a folder, so it cannot be replaced.
    auto r = save_roms(h.app, s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not give the ROM to the game: ")) << r.error();
    fs::remove(home() / "config.txt");

    // settings.json cannot be written: "launcher" is a file. config.txt stays alone.
    fs::remove_all(h.root.path() / "launcher");
    h.root.write("launcher", "x");
    r = save_roms(h.app, s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not save the settings: ")) << r.error();
    // The settings are written before config.txt, so their failure leaves config.txt unwritten.
    EXPECT_FALSE(fs::exists(home() / "config.txt"));

    // A path that is not UTF-8 cannot go into settings.json.
    fs::remove(h.root.path() / "launcher");
    // A path containing the byte \xff cannot be written to settings.json.
    s.roms[0].path = h.root.path() / "bad\xff.nds";
    r = save_roms(h.app, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not save the settings: path contains invalid UTF-8 characters");
}

}  // namespace

}  // namespace orvex::rom
