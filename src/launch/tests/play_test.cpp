/*
 * Drives the `play` command end to end through a real command dispatcher, with a stub game program
 * that writes a record of its arguments, program path, working folder, pid and open descriptors
 * into the profile folder. `World` builds a launcher on a temporary data root and points
 * XDG_DATA_HOME at it. On destruction it lets every started stub end and waits for all waiters, so
 * none touches the host afterwards. The tests cover the arguments passed, the order in which
 * refusals are checked, and clashes with data moves and save holds. They also cover start failures
 * and how each game's end is reported once.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "datamove/datamove.hpp"
#include "launch/launch.hpp"
#include "rom/rom.hpp"
#include "saves/hold.hpp"
#include "stubgame_record.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;
using testcore::eventually;
using testcore::RecordingHost;

namespace {

// Synthetic "known dumps": an image counts as verified by its recorded digest alone.
constexpr rom::Known kKnown[] = {
    {"IRBO", "1111111111111111111111111111111111111111", "Black EN"},
    {"IRAO", "2222222222222222222222222222222222222222", "White EN"},
    {"IRBF", "3333333333333333333333333333333333333333", "Black FR"},
    {"IRAD", "4444444444444444444444444444444444444444", "White DE"},
};

// A file that cannot be opened yields empty text, so a later find on it simply fails.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A launcher on a fresh data root `<tmp>/orvex`, with XDG_DATA_HOME pointing at
// `<tmp>` so the game program's home folder is that same root.
struct World {
    testcore::TempRoot tmp;
    // Declared after tmp and before app: members initialise in declaration order, and each of
    // these uses the one before it.
    fs::path root = tmp.path() / "orvex";
    core::App app{core::layout::Layout{root}, core::Settings{}};
    RecordingHost host;
    testcore::InlineExecutor executor;
    // The command as the launcher's table answers it.
    core::commands::Table table =
        testcore::table_of({{"play", core::commands::answer(cmd::play, "name", "join", "layout")}});
    // Declared after app, host, executor and table, which it is built from, so all four exist when
    // it is initialised.
    core::commands::Dispatcher dispatcher{app, host, executor, table};
    rom::KnownOverride known{kKnown};
    // The caller's XDG_DATA_HOME, put back by the destructor; nullopt means it was unset and is
    // unset again.
    std::optional<std::string> old_xdg;
    // Profile folders of the games that successful calls started; the destructor lets each of them
    // end.
    std::vector<fs::path> started;

    World() {
        // Read before setenv overwrites it.
        if (const char* v = ::getenv("XDG_DATA_HOME")) old_xdg = v;
        ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        // A failure throws, so no test runs on a half-made world.
        if (auto r = core::profile::ensure_default(files::Reader{}, root); !r) throw std::runtime_error(r.error());
    }

    // Lets every game this world started end, and waits until each waiter has sent
    // its event: none uses the host after that.
    ~World() {
        // A game that is still running would keep its waiter blocked, so each one is told to end
        // before the wait below.
        for (const auto& dir : started) stubgame::let_end(dir);
        // Returns once every waiter has called waiter_done, which each does after its last use of
        // host; host is destroyed with this World.
        app.running->wait_settled();
        if (old_xdg)
            ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    fs::path profile_dir(const std::string& name) const { return root / "profiles" / name; }

    // Places the stub at versions/<id>/orvex. With executable false the start fails, which
    // ProgramThatCannotStartLeavesTheProfileFree relies on.
    fs::path install(const std::string& id = "1.0.0", bool executable = true) {
        return stubgame::install(root / "versions" / id, "orvex", executable);
    }

    // Adds images of these codes (with files) to the settings, in order.
    std::vector<core::RomEntry> add_roms(const std::vector<std::string>& codes) {
        std::vector<core::RomEntry> entries;
        for (const auto& code : codes) {
            core::RomEntry e;
            // The running count in the file name keeps two images of one code apart, for example
            // roms/IRBO-0.nds and roms/IRBO-1.nds.
            e.path = tmp.write("roms/" + code + "-" + std::to_string(entries.size()) + ".nds", "image");
            e.code = code;
            // Copies the digest recorded for this code in kKnown, so the image counts as verified.
            for (const auto& k : kKnown)
                if (k.code == code) e.sha1 = std::string(k.sha1);
            // 5 is the length of the text "image" written above.
            e.size = 5;
            entries.push_back(e);
        }
        // Appended after any images already set, so earlier images keep their place and order.
        app.with_settings([&](core::Settings& s) { s.roms.insert(s.roms.end(), entries.begin(), entries.end()); });
        return entries;
    }

    void set_profile(const std::string& name, core::ProfileFile f) {
        // The folder is created first so that write_file has somewhere to write.
        fs::create_directories(profile_dir(name));
        if (auto r = core::profile::write_file(profile_dir(name), f); !r) throw std::runtime_error(r.error());
    }

    std::expected<std::string, std::string> play(const std::string& name, nlohmann::json join = nullptr,
                                                 nlohmann::json layout = nullptr) {
        // Absent join or layout arguments are sent as JSON null, which the rows below use to mean
        // no value.
        return call({{"name", name}, {"join", join}, {"layout", layout}});
    }

    std::expected<std::string, std::string> call(const nlohmann::json& args) {
        std::optional<std::expected<std::string, std::string>> reply;
        // dispatch returns false for an unknown command name. The callback fills reply; if it has
        // not run by the time dispatch returns, the call also counts as "no reply".
        const bool known_name =
            dispatcher.dispatch("play", args, [&](std::expected<std::string, std::string> r) { reply = std::move(r); });
        if (!known_name || !reply) return std::unexpected("no reply");
        // Only started games are recorded, so the destructor lets just those end.
        if (*reply && args.contains("name")) started.push_back(profile_dir(args["name"].get<std::string>()));
        return std::move(*reply);
    }

    // Lets the game of `name` end and waits for its waiter to report it.
    bool end_game(const std::string& name) {
        // Counting events before the stub is told to end means an event that came earlier cannot
        // be taken for this game's.
        const std::size_t before = host.events().size();
        stubgame::let_end(profile_dir(name));
        return eventually([&] { return host.events().size() > before; });
    }
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // Searching again past the inserted text, not the found one, keeps a replacement that contains
    // `from` from being replaced again. For example, replacing {P} with /d/{P} stops after one
    // pass.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(Play, StartsTheProgramWithItsArguments) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<core::ProfileFile> profile;
        std::vector<std::string> roms;
        nlohmann::json join;
        nlohmann::json layout;
        std::vector<std::string> want;  // {P}: the profile's folder, {H}: the home folder
        std::string image;              // the code of the image named in config.txt
    };
    // The trailing-slash and white-space rows show the join code trimmed to "abc-1" and "Xy_9"
    // before it enters the link. The French row shows the profile being fitted before it is read:
    // Black with only IRBF plays French.
    const std::vector<Case> cases = {
        {"English Black: no data root",
         "Black",
         std::nullopt,
         {"IRBO"},
         nullptr,
         nullptr,
         {"--profile-dir", "{P}", "--window", "--two-screens"},
         "IRBO"},
        {"English White: extract-IRAO in the home folder",
         "White",
         std::nullopt,
         {"IRBO", "IRAO"},
         nullptr,
         nullptr,
         {"--profile-dir", "{P}", "--window", "--data-root", "{H}/extract-IRAO", "--two-screens"},
         "IRAO"},
        {"the profile's own data root",
         "Black",
         core::ProfileFile{"latest", "/games/kel", "", ""},
         {"IRBO"},
         nullptr,
         "classic",
         {"--profile-dir", "{P}", "--window", "--data-root", "/games/kel", "--two-screens"},
         "IRBO"},
        {"one screen and a join code with trailing slashes",
         "Black",
         std::nullopt,
         {"IRBO"},
         "abc-1//",
         "one",
         {"--profile-dir", "{P}", "--window", "--layout", "one", "orvex://join/abc-1"},
         "IRBO"},
        {"join code with trailing white space, classic layout",
         "Black",
         std::nullopt,
         {"IRBO"},
         "Xy_9/ \n",
         "classic",
         {"--profile-dir", "{P}", "--window", "--two-screens", "orvex://join/Xy_9"},
         "IRBO"},
        {"fitted first: Black with only a French image plays French",
         "Black",
         std::nullopt,
         {"IRBF"},
         nullptr,
         nullptr,
         {"--profile-dir", "{P}", "--window", "--data-root", "{H}/extract-IRBF", "--two-screens"},
         "IRBF"},
        {"another profile, named version, German White",
         "Team A",
         core::ProfileFile{"0.9.0", "", "de", "white"},
         {"IRBO", "IRAD"},
         nullptr,
         nullptr,
         {"--profile-dir", "{P}", "--window", "--data-root", "{H}/extract-IRAD", "--two-screens"},
         "IRAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh World for each row, so profiles, images and running games never carry over
        // between rows.
        World w;
        // Both versions are installed: "latest" must pick 1.0.0, and the profile naming 0.9.0 must
        // get that one.
        w.install("0.9.0");
        const fs::path exe = w.install("1.0.0");
        if (c.profile) w.set_profile(c.name, *c.profile);
        const auto entries = w.add_roms(c.roms);

        auto reply = w.play(c.name, c.join, c.layout);
        ASSERT_TRUE(reply) << reply.error();
        const std::string version = c.profile ? c.profile->version : "latest";
        // "latest" answers with the resolved id; a named version answers with itself.
        EXPECT_EQ(*reply, version == "latest" ? R"({"version":"1.0.0"})" : R"({"version":")" + version + "\"}");

        auto rec = stubgame::wait_record(w.profile_dir(c.name));
        ASSERT_TRUE(rec);
        std::vector<std::string> want;
        for (const auto& a : c.want)
            want.push_back(replace_all(replace_all(a, "{P}", w.profile_dir(c.name).native()), "{H}", w.root.native()));
        EXPECT_EQ(rec->args, want);
        const fs::path program = version == "latest" ? exe : w.root / "versions" / version / "orvex";
        EXPECT_EQ(rec->argv0, program.native());
        // Both sides are made canonical, so a symlinked temporary folder cannot make equal folders
        // compare unequal.
        EXPECT_EQ(fs::canonical(rec->cwd), fs::canonical(program.parent_path()));
        // The map holds the stub's own pid, which is the id its waiter waits for.
        EXPECT_EQ(w.app.running->snapshot().at(c.name), rec->pid);

        for (const auto& e : entries) {
            if (e.code != c.image) continue;
            // Only the image of the played code is checked: config.txt in the home folder must
            // name its path on a line of its own.
            EXPECT_NE(read_text(w.root / "config.txt").find("rom=" + e.path.native() + "\n"), std::string::npos);
        }

        // The waiter erases the map entry before it emits, so once the event has arrived,
        // is_running must already be false.
        ASSERT_TRUE(w.end_game(c.name));
        EXPECT_FALSE(w.app.is_running(c.name));
    }
}

TEST(Play, RefusalsInTheirOrder) {
    struct Case {
        const char* what;
        std::function<void(World&)> setup;
        nlohmann::json args;
        std::string want;
    };
    // Every row but the first two has a program and an English Black image.
    const auto ready = [](World& w) {
        w.install();
        w.add_roms({"IRBO"});
    };
    // Most rows set up two faults, and the expected text shows which check comes first: running
    // before a bad join, profile before version, version before join code, and join code before
    // layout.
    const std::vector<Case> cases = {
        {"running, before anything else",
         [](World& w) { w.app.running->insert("Black", 1); },
         {{"name", "Black"}, {"join", "?"}},
         "Black is running. Close the game first."},
        {"missing profile before the version",
         [](World&) {},
         {{"name", "Nobody"}},
         "There is no profile named Nobody."},
        {"no version installed before the join code",
         [](World& w) { w.add_roms({"IRBO"}); },
         {{"name", "Black"}, {"join", "a?"}},
         "No orvex version is installed. Install one on the Versions page."},
        {"local without a folder",
         [&](World& w) {
             ready(w);
             // A "local" version with no local_build folder set in the settings.
             w.set_profile("Black", {"local", "", "", ""});
         },
         {{"name", "Black"}},
         "No local build folder is set."},
        {"local folder without the program",
         [&](World& w) {
             ready(w);
             w.set_profile("Black", {"local", "", "", ""});
             // The folder exists but holds no program.
             fs::create_directories(w.tmp.path() / "build");
             w.app.with_settings([&](core::Settings& s) { s.local_build = w.tmp.path() / "build"; });
         },
         {{"name", "Black"}},
         "The local build folder has no orvex program."},
        {"version not installed",
         [&](World& w) {
             ready(w);
             w.set_profile("Black", {"9.9", "", "", ""});
         },
         {{"name", "Black"}},
         "Version 9.9 is not installed."},
        {"a version that is a path names no program",
         [&](World& w) {
             ready(w);
             // A path, even one that reaches an installed version, is not accepted as a version
             // id.
             w.set_profile("Black", {"../versions/1.0.0", "", "", ""});
         },
         {{"name", "Black"}},
         "Version ../versions/1.0.0 is not installed."},
        {"a version with its v names no program",
         [&](World& w) {
             ready(w);
             w.set_profile("Black", {"v1.0.0", "", "", ""});
         },
         {{"name", "Black"}},
         "Version v1.0.0 is not installed."},
        {"join code with ?, before the layout",
         ready,
         {{"name", "Black"}, {"join", "ab?c"}, {"layout", "x"}},
         "That join code is not valid."},
        {"empty join code", ready, {{"name", "Black"}, {"join", ""}}, "That join code is not valid."},
        {"join code with a slash inside", ready, {{"name", "Black"}, {"join", "a/b"}}, "That join code is not valid."},
        {"Classic with a capital",
         ready,
         {{"name", "Black"}, {"layout", "Classic"}},
         "That screen layout is not known."},
        {"empty layout", ready, {{"name", "Black"}, {"layout", ""}}, "That screen layout is not known."},
        {"language without a game code, images present",
         [](World& w) {
             w.install();
             w.add_roms({"IRBO", "IRBF"});
             // ja-kana has no game code, so the profile is refused even though images of both
             // languages are present.
             w.set_profile("Black", {"latest", "", "ja-kana", ""});
         },
         {{"name", "Black"}},
         "orvex does not play that language yet."},
        {"White with two English Black images",
         [](World& w) {
             w.install();
             // Two equal images show the list of available ROMs joined with "; " in settings
             // order.
             w.add_roms({"IRBO", "IRBO"});
         },
         {{"name", "White"}},
         "This profile plays White, English, and your ROMs are Black, English; Black, English. Change the "
         "profile's game or language in Profiles, or add that ROM in Settings, ROMs."},
        {"no image at all",
         [](World& w) { w.install(); },
         {{"name", "Black"}},
         "This profile plays Black, English, and there is no ROM yet. Add one in Settings, ROMs."},
        {"an image whose file is gone is no ROM",
         [](World& w) {
             w.install();
             // The entry stays in the settings but its file is removed, so it does not count as a
             // ROM.
             fs::remove(w.add_roms({"IRBO"}).front().path);
         },
         {{"name", "Black"}},
         "This profile plays Black, English, and there is no ROM yet. Add one in Settings, ROMs."},
        {"missing name", ready, nlohmann::json::object(),
         "invalid args `name` for command `play`: command play missing required key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.setup(w);
        auto reply = w.call(c.args);
        ASSERT_FALSE(reply) << *reply;
        EXPECT_EQ(reply.error(), c.want);
        // Nothing started, nothing recorded for the game program.
        EXPECT_FALSE(fs::exists(w.profile_dir("Black") / "stubgame.record"));
        // config.txt is written only after an image is found, so no refusal may leave it behind.
        EXPECT_FALSE(fs::exists(w.root / "config.txt"));
        // No waiter was ever started, so no event may arrive.
        EXPECT_TRUE(w.host.events().empty());
        const auto running = w.app.running->snapshot();
        // Only the first row put an entry in the map, with the pid 1 it chose; the refusal must
        // keep that entry and add none.
        EXPECT_EQ(running.size(), c.want.find(" is running.") != std::string::npos ? 1u : 0u);
    }
}

TEST(Play, RefusedWhileTheProfilesDataMoves) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    w.tmp.write("orvex/extract/orvex_manifest.json", "{}");

    // Plays the profile from inside its move, once the data lies at the target.
    std::optional<std::expected<std::string, std::string>> during;
    datamove::Probes probes;
    // before_save runs while the move is still under way, so play meets the refusal from
    // hold_for_start.
    probes.before_save = [&](const fs::path&) { during = w.play("Black"); };
    auto moved = datamove::move_profile_data(w.app.services.claims, w.app.services.files, w.app.layout, "Black",
                                             (w.tmp.path() / "moved").native(), {}, probes);
    ASSERT_TRUE(moved) << moved.error();

    ASSERT_TRUE(during);
    ASSERT_FALSE(*during);
    // The refusal text is the data move's own.
    EXPECT_EQ(during->error(), datamove::moving_text("Black"));
    EXPECT_FALSE(w.app.is_running("Black"));
    EXPECT_FALSE(fs::exists(w.profile_dir("Black") / "stubgame.record"));

    // The move over, the profile plays, from its new folder.
    ASSERT_TRUE(w.play("Black"));
    auto rec = stubgame::wait_record(w.profile_dir("Black"));
    ASSERT_TRUE(rec);
    // Index 4 is the data root, which now names the folder the move took the data to.
    EXPECT_EQ(rec->args.at(4), (w.tmp.path() / "moved").native());
}

TEST(Play, MistypedArgumentsAreTheDispatchersText) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    // A number for join, a boolean for layout and a number for name are each refused while the
    // arguments are read, before play runs.
    for (const auto& args : {nlohmann::json{{"name", "Black"}, {"join", 5}},
                             nlohmann::json{{"name", "Black"}, {"layout", true}}, nlohmann::json{{"name", 1}}}) {
        auto reply = w.call(args);
        ASSERT_FALSE(reply) << args.dump();
        EXPECT_TRUE(reply.error().starts_with("invalid args `")) << reply.error();
        EXPECT_FALSE(w.app.is_running("Black"));
    }
}

TEST(Play, ProgramThatCannotStartLeavesTheProfileFree) {
    World w;
    // The stub is not executable, so spawn fails. play returns before it inserts into the running
    // map or starts a waiter.
    w.install("1.0.0", false);
    w.add_roms({"IRBO"});
    auto reply = w.play("Black");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not start orvex: Permission denied (os error 13)");
    EXPECT_FALSE(w.app.is_running("Black"));
    EXPECT_TRUE(w.host.events().empty());
}

// The game starts through the App's starter, and its waiter waits through it too.
TEST(Play, StartsAndWaitsThroughTheAppsStarter) {
    World w;
    const fs::path exe = w.install();
    w.add_roms({"IRBO"});
    // Replacing the App's starter changes the one used by both spawn and the waiter, since play
    // passes app.services.processes to each.
    auto starter = std::make_shared<testcore::RecordingStarter>();
    w.app.services.processes = starter;

    EXPECT_EQ(w.play("Black"), R"({"version":"1.0.0"})");
    ASSERT_EQ(starter->starts().size(), 1u);
    process::Options in_its_folder;
    in_its_folder.folder = exe.parent_path();
    const std::vector<std::string> args = {"--profile-dir", w.profile_dir("Black").native(), "--window",
                                           "--two-screens"};
    const std::vector<testcore::RecordingStarter::Start> want = {{exe, args, in_its_folder}};
    EXPECT_EQ(starter->starts(), want);
    // The event is sent only after the wait returns, so its arrival shows that the waiter has
    // waited.
    ASSERT_TRUE(eventually([&] { return !w.host.events().empty(); }));
    // The waiter waited for exactly the pid that this recording starter handed out first.
    EXPECT_EQ(starter->waited(), std::vector{testcore::RecordingStarter::first_pid});
    EXPECT_FALSE(w.app.is_running("Black"));

    // This starter fails its start with the given text, which play returns after "Could not start
    // orvex: ".
    w.app.services.processes =
        std::make_shared<testcore::RecordingStarter>("Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(w.play("Black"),
              std::unexpected("Could not start orvex: Resource temporarily unavailable (os error 11)"));
    EXPECT_FALSE(w.app.is_running("Black"));
    // Still only the first game's event; the failed start added none.
    EXPECT_EQ(w.host.events().size(), 1u);
}

TEST(Play, GuardsWhileRunningAndReportsEachEndOnce) {
    World w;
    w.install();
    w.add_roms({"IRBO", "IRAO"});

    ASSERT_TRUE(w.play("Black"));
    auto black = stubgame::wait_record(w.profile_dir("Black"));
    ASSERT_TRUE(black);
    // Refused while Black runs, by name.
    auto again = w.play("Black");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Black is running. Close the game first.");
    // The guard is for that exact name only.
    ASSERT_TRUE(w.play("White"));
    auto white = stubgame::wait_record(w.profile_dir("White"));
    ASSERT_TRUE(white);
    EXPECT_EQ(w.app.running->snapshot(),
              (std::map<std::string, std::uint32_t, std::less<>>{{"Black", black->pid}, {"White", white->pid}}));

    // Each waiter waits for its own game only.
    ASSERT_TRUE(w.end_game("White"));
    EXPECT_TRUE(w.app.is_running("Black"));
    EXPECT_FALSE(w.app.is_running("White"));
    // The pause gives a Black waiter that woke wrongly time to emit, so a second event would be
    // seen here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(w.host.events().size(), 1u);

    ASSERT_TRUE(w.end_game("Black"));
    EXPECT_TRUE(w.app.running->snapshot().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(w.host.events(),
              (std::vector<RecordingHost::Event>{{"running-changed", "null"}, {"running-changed", "null"}}));

    // Once ended, the profile plays again.
    stubgame::forget(w.profile_dir("Black"));
    ASSERT_TRUE(w.play("Black"));
    ASSERT_TRUE(stubgame::wait_record(w.profile_dir("Black")));
}

TEST(Play, GameGetsOnlyTheStandardStreams) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    ASSERT_TRUE(w.play("Black"));
    auto rec = stubgame::wait_record(w.profile_dir("Black"));
    ASSERT_TRUE(rec);
    std::vector<int> open;
    for (const auto& [fd, target] : rec->fds) open.push_back(fd);
    // The stub lists the descriptors it has open; any beyond 0, 1 and 2 would be one the launcher
    // passed on.
    EXPECT_EQ(open, (std::vector<int>{0, 1, 2}));
}

// A game that leaves a helper behind has ended all the same: the profile plays and
// is tidied again, in this launcher and in a later one, while the helper lives on.
TEST(Play, WhatAnEndedGameLeftRunningDoesNotHoldItsProfile) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    ::setenv("STUBGAME_HELPER", "1", 1);
    auto first = w.play("Black");
    ::unsetenv("STUBGAME_HELPER");
    ASSERT_TRUE(first) << first.error();
    auto rec = stubgame::wait_record(w.profile_dir("Black"));
    ASSERT_TRUE(rec);
    ASSERT_NE(rec->helper, 0u);
    struct Helper {
        fs::path dir;
        // The destructor also runs when an ASSERT returns early, so the helper does not outlive
        // the test.
        ~Helper() { stubgame::let_helper_end(dir); }
    } helper{w.profile_dir("Black")};

    ASSERT_TRUE(w.end_game("Black"));
    // Signal 0 only checks that the process still exists.
    ASSERT_EQ(::kill(static_cast<pid_t>(rec->helper), 0), 0);  // still there
    // A fresh Registry plays the part of a later launcher; both it and the current one may tidy,
    // so the helper holds nothing.
    claims::Registry later;
    EXPECT_TRUE(saves::Hold::tidy(w.app.services.claims, files::Reader{}, w.app.layout, "Black"));
    EXPECT_TRUE(saves::Hold::tidy(later, files::Reader{}, w.app.layout, "Black"));
    stubgame::forget(w.profile_dir("Black"));
    auto again = w.play("Black");
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(stubgame::wait_record(w.profile_dir("Black")));
}

// The game of a launcher that was killed keeps the next launcher from starting or
// tidying that profile for as long as that game lives, and not a moment longer.
TEST(Play, AGameAKilledLauncherLeftHoldsItsProfileWhileItLives) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    testcore::Sleeper left;
    // A live child process whose pid is recorded below as the game of the killed launcher.
    const pid_t orphan = left.pid();
    {
        // The registry and the hold are dropped at the closing brace, as when a launcher dies;
        // only the recorded pid remains to refuse.
        claims::Registry killed;  // the killed launcher's
        auto hold = saves::Hold::game(killed, files::Reader{}, w.app.layout, "Black");
        ASSERT_TRUE(hold) << hold.error();
        hold->started(orphan);
    }

    EXPECT_EQ(w.play("Black"), std::unexpected(std::string("Black is running. Close the game first.")));
    EXPECT_FALSE(saves::Hold::tidy(w.app.services.claims, files::Reader{}, w.app.layout, "Black"));
    EXPECT_FALSE(fs::exists(w.profile_dir("Black") / "stubgame.record"));

    // Ended, though not reaped yet: it holds nothing any more.
    ASSERT_EQ(::kill(orphan, SIGKILL), 0);
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped: it has ended but its pid still exists, and the hold must
    // already count as gone.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(orphan), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(saves::Hold::tidy(w.app.services.claims, files::Reader{}, w.app.layout, "Black"));
    auto reply = w.play("Black");
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_TRUE(stubgame::wait_record(w.profile_dir("Black")));
}

// A game does not start on saves that the import or a tidy is writing; while it
// runs, neither this launcher nor a later one starts a tidy of them.
TEST(Play, SavesHeldByAnotherRunAreRefusedAndTheGameHoldsThem) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    {
        // Inside this block a tidy hold on Black and then an import hold naming White each refuse
        // play, each with its own text.
        auto tidy = saves::Hold::tidy(w.app.services.claims, files::Reader{}, w.app.layout, "Black");
        ASSERT_TRUE(tidy);
        EXPECT_EQ(w.play("Black"), std::unexpected(core::tidying_text("Black")));
        auto import = saves::Hold::import(w.app.services.claims, files::Reader{}, w.app.layout, {"White"});
        ASSERT_TRUE(import);
        EXPECT_EQ(w.play("White"), std::unexpected(core::importing_text()));
    }
    // Neither refusal started a game.
    EXPECT_FALSE(w.app.is_running("Black"));
    EXPECT_FALSE(fs::exists(w.profile_dir("Black") / "stubgame.record"));

    ASSERT_TRUE(w.play("Black"));
    ASSERT_TRUE(stubgame::wait_record(w.profile_dir("Black")));
    claims::Registry later;
    // While the game runs, neither this launcher's registry nor a fresh one may start a tidy.
    EXPECT_FALSE(saves::Hold::tidy(w.app.services.claims, files::Reader{}, w.app.layout, "Black"));
    EXPECT_FALSE(saves::Hold::tidy(later, files::Reader{}, w.app.layout, "Black"));
    ASSERT_TRUE(w.end_game("Black"));
    // Once the game has ended, the later registry may tidy again.
    EXPECT_TRUE(saves::Hold::tidy(later, files::Reader{}, w.app.layout, "Black"));
}

TEST(Play, UnwritableConfigDoesNotStopTheStart) {
    World w;
    w.install();
    w.add_roms({"IRBO"});
    // A folder at the path of config.txt makes remembering the image fail; play ignores that
    // result and starts anyway.
    fs::create_directories(w.root / "config.txt");  // a folder where the file belongs
    ASSERT_TRUE(w.play("Black"));
    EXPECT_TRUE(stubgame::wait_record(w.profile_dir("Black")));
    EXPECT_TRUE(w.app.is_running("Black"));
}

TEST(Play, RelativeFoldersReachTheGameAbsolute) {
    World w;
    const fs::path before = fs::current_path();
    // With tmp as the working folder, "orvex", "build" and "games/kel" below are all relative to
    // it.
    fs::current_path(w.tmp.path());
    {
        // The same data root, named relative to the launcher's working folder.
        core::App app{core::layout::Layout{"orvex"}, core::Settings{}};
        core::commands::Dispatcher dispatcher{app, w.host, w.executor, w.table};
        stubgame::install(w.tmp.path() / "build");
        w.set_profile("Black", {"local", "games/kel", "", ""});
        w.add_roms({"IRBO"});
        app.with_settings([&](core::Settings& s) {
            s.local_build = "build";
            // Copies the images set on w.app, whose paths are already absolute.
            s.roms = w.app.settings().roms;
        });

        std::optional<std::expected<std::string, std::string>> reply;
        dispatcher.dispatch("play", {{"name", "Black"}}, [&](auto r) { reply = std::move(r); });
        // Restored right after dispatch, so the absolute paths the game received must have been
        // made while tmp was the working folder.
        fs::current_path(before);
        // Added so that World's destructor also lets this game end if an ASSERT below returns
        // early.
        w.started.push_back(w.profile_dir("Black"));
        ASSERT_TRUE(reply && *reply) << (reply ? reply->error() : "no reply");
        EXPECT_EQ(**reply, R"({"version":"local"})");

        auto rec = stubgame::wait_record(w.profile_dir("Black"));
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->argv0, (w.tmp.path() / "build" / "orvex").native());
        EXPECT_EQ(rec->args,
                  (std::vector<std::string>{"--profile-dir", w.profile_dir("Black").native(), "--window", "--data-root",
                                            (w.tmp.path() / "games/kel").native(), "--two-screens"}));
        stubgame::let_end(w.profile_dir("Black"));
        // This App's own waiter must settle here, before app is destroyed at the end of the block.
        app.running->wait_settled();
        EXPECT_TRUE(app.running->snapshot().empty());
        // The waiter reports to w.host, which this App shares.
        EXPECT_EQ(w.host.events().size(), 1u);
    }
}

}  // namespace

}  // namespace orvex::launch
