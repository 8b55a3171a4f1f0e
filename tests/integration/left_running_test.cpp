// Every command that a run of the game program refuses in its own launcher, against
// such a run that a killed launcher left going (a real process, the launcher made
// anew over the same data root): the next launcher refuses it the same way, with
// the same text, until that very process ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "catalog/commands.hpp"
#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/core_commands.hpp"
#include "core/saves_run.hpp"
#include "core_testsupport.hpp"
#include "datamove/commands.hpp"
#include "launch/launch.hpp"
#include "mods/commands.hpp"
#include "orvex/files.hpp"
#include "rom/rom.hpp"
#include "saves/commands.hpp"
#include "stubgame_record.hpp"

namespace orvex::integration {

namespace fs = std::filesystem;

namespace {

// Lets the run of the game program started for the profile folder `dir` end, even
// when a command removed or renamed that folder: the program looks for its end by name.
void let_end(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    stubgame::let_end(dir);
}

using core::commands::answer;
using testcore::eventually;
using Answer = std::expected<std::string, std::string>;

constexpr rom::Known kKnown[] = {{"IRBO", "1111111111111111111111111111111111111111", "Black EN"}};

const std::string TESS = "Tess";

// Every command that asks whether a profile's game runs (`App::is_running`) or
// whether a run holds its saves (`hold_saves`, the holds of the saves runs).
core::commands::Table guarded_commands() {
    return testcore::table_of({
        {"play", answer(launch::cmd::play, "name", "join", "layout")},
        {"duplicate_profile", answer(core::cmd::duplicate_profile, "name")},
        {"set_profile_language", answer(core::cmd::set_profile_language, "name", "language")},
        {"set_profile_data_root", answer(core::cmd::set_profile_data_root, "name", "path")},
        {"set_profile_game", answer(core::cmd::set_profile_game, "name", "game")},
        {"set_current_save", answer(saves::cmd::set_current_save, "profile", "slot")},
        {"move_profile_data", answer(datamove::cmd::move_profile_data, "name", "to")},
        {"mods_add", answer(mods::cmd::add, "profile", "path")},
        {"mods_set_enabled", answer(mods::cmd::set_enabled, "profile", "folder", "enabled")},
        {"mods_remove", answer(mods::cmd::remove, "profile", "folder")},
        {"catalog_install", answer(catalog::cmd::install, "profile", "index", "id")},
        {"import_old_saves", answer(saves::cmd::import_old_saves)},
        {"tidy_saves", answer(saves::cmd::tidy_saves)},
        {"delete_profile", answer(core::cmd::delete_profile, "name")},
        {"rename_profile", answer(core::cmd::rename_profile, "from", "to")},
    });
}

// A data root with the stub game program installed, an image for Black, old saves
// waiting to be imported and the profile Tess; the game's home is that root too.
struct World {
    testcore::TempRoot tmp;
    fs::path root = tmp.path() / "orvex";
    fs::path tess = root / "profiles" / TESS;
    rom::KnownOverride known{kKnown};
    core::Settings settings;
    core::commands::Table table = guarded_commands();
    std::optional<std::string> old_xdg;

    World() {
        if (const char* v = ::getenv("XDG_DATA_HOME")) old_xdg = v;
        ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        core::RomEntry image;
        image.path = tmp.write("roms/black.nds", "image");
        image.code = "IRBO";
        image.sha1 = std::string(kKnown[0].sha1);
        image.size = 5;
        settings.roms = {image};
        // Nothing past loopback: a catalogue install that gets past its guards
        // finds no catalogue there.
        settings.index_url = "http://127.0.0.1:9/index.json";
        stubgame::install(root / "versions" / "0.2.9");
        tmp.write("orvex/saves/games/g1", "x");
        core::App app(core::layout::Layout{root}, settings);
        if (auto made = core::cmd::create_profile(app, TESS, "latest"); !made) throw std::runtime_error(made.error());
    }
    ~World() {
        if (old_xdg)
            ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
};

// One launcher over the world's data root, as a start makes it.
struct Launcher {
    explicit Launcher(World& w)
        : app(core::layout::Layout{w.root}, w.settings), dispatcher(app, host, executor, w.table) {}
    // Lets the games it started end whatever an assertion did, and waits until none
    // uses its host.
    ~Launcher() {
        while (!app.running->settled()) {
            for (const auto& [name, pid] : app.running->snapshot()) let_end(app.layout.profile(name));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Answer call(std::string_view name, const nlohmann::json& args) {
        std::optional<Answer> reply;
        if (!dispatcher.dispatch(name, args, [&](Answer r) { reply = std::move(r); }))
            return std::unexpected("unknown command");
        return reply.value_or(std::unexpected("no reply"));
    }
    // Waits until the waiter of a game this launcher started has sent its end.
    bool game_ended(std::size_t events_before) {
        return eventually([&] { return host.events().size() > events_before; });
    }

    core::App app;
    testcore::RecordingHost host;
    testcore::InlineExecutor executor;
    core::commands::Dispatcher dispatcher;
};

// An answer as a failure message shows it.
std::string shown(const Answer& a) { return a ? "answered " + *a : "refused: " + a.error(); }

std::string import_while_playing(std::string_view profile) {
    return "The old saves cannot be imported while " + std::string(profile) +
           " runs. Close the game, and they are imported at the next start.";
}

TEST(LeftRunning, ARunAKilledLauncherLeftIsRefusedAsInItsOwnLauncher) {
    const Answer running = std::unexpected(core::running_text(TESS));
    const Answer tidying = std::unexpected(core::tidying_text(TESS));
    const Answer none_tidied = std::string("[]");
    struct Row {
        const char* command;
        nlohmann::json args;
        // What the next launcher answers while the run goes on; none: the run's
        // own launcher does not refuse it either.
        std::optional<Answer> game, tidy;
    };
    const Row rows[] = {
        {"play", {{"name", TESS}, {"join", nullptr}, {"layout", nullptr}}, running, tidying},
        {"duplicate_profile", {{"name", TESS}}, running, tidying},
        {"set_profile_language", {{"name", TESS}, {"language", "fr"}}, running, std::nullopt},
        {"set_profile_data_root", {{"name", TESS}, {"path", ""}}, running, std::nullopt},
        {"set_profile_game", {{"name", TESS}, {"game", "white"}}, running, std::nullopt},
        {"set_current_save", {{"profile", TESS}, {"slot", 1}}, running, tidying},
        {"move_profile_data", {{"name", TESS}, {"to", "/nowhere/else"}}, running, tidying},
        {"mods_add", {{"profile", TESS}, {"path", "/nowhere/Shiny"}}, running, std::nullopt},
        {"mods_set_enabled", {{"profile", TESS}, {"folder", "Shiny"}, {"enabled", false}}, running, std::nullopt},
        {"mods_remove", {{"profile", TESS}, {"folder", "Shiny"}}, running, std::nullopt},
        {"catalog_install", {{"profile", TESS}, {"index", 0}, {"id", nullptr}}, running, std::nullopt},
        // The import and the tidy leave the run alone.
        {"import_old_saves", {}, std::unexpected(import_while_playing(TESS)), tidying},
        {"tidy_saves", {}, none_tidied, none_tidied},
        {"delete_profile", {{"name", TESS}}, running, tidying},
        {"rename_profile", {{"from", TESS}, {"to", "Tessa"}}, running, tidying},
    };
    for (const char* kind : {"game", "tidy"}) {
        SCOPED_TRACE(kind);
        const bool game = std::string_view(kind) == "game";
        World w;
        // The killed launcher: its run goes on, nothing else of it is left.
        Launcher killed(w);
        std::optional<std::thread> tidying_thread;
        struct Join {
            World& w;
            std::optional<std::thread>& thread;
            ~Join() {  // ends the tidy whatever an assertion did
                if (!thread) return;
                let_end(w.tess);
                thread->join();
            }
        } join{w, tidying_thread};
        const std::size_t events_before = killed.host.events().size();
        if (game) {
            ASSERT_TRUE(killed.call("play", rows[0].args));
        } else {
            stubgame::hold_tidy(w.tess);
            tidying_thread.emplace([&] { (void)killed.call("tidy_saves", {}); });
        }
        const auto* const kind_of_run = game ? &core::saves_claims::game : &core::saves_claims::tidy;
        ASSERT_TRUE(eventually([&] { return core::saves_run::live(files::Reader{}, w.tess) == kind_of_run; }));
        const auto record = files::Reader{}.read(w.tess / core::saves_run::FILE_NAME);
        ASSERT_TRUE(record);

        Launcher next(w);
        for (const Row& row : rows) {
            const std::optional<Answer>& want = game ? row.game : row.tidy;
            if (!want) continue;
            EXPECT_EQ(shown(next.call(row.command, row.args)), shown(*want)) << row.command;
            // In its own launcher the import and the tidy wait for the tidy instead.
            const bool own_waits = !game && (std::string_view(row.command) == "import_old_saves" ||
                                             std::string_view(row.command) == "tidy_saves");
            if (!own_waits) {
                EXPECT_EQ(shown(killed.call(row.command, row.args)), shown(*want)) << row.command << " in its own";
            }
        }
        // Nothing was started over the run, nor moved from under it.
        EXPECT_EQ(files::Reader{}.read(w.tess / core::saves_run::FILE_NAME).value_or("none"), *record);
        EXPECT_TRUE(fs::is_directory(w.tess / "saves"));

        // The run ends: every command goes on to its own work.
        if (game) {
            let_end(w.tess);
            ASSERT_TRUE(killed.game_ended(events_before));
        } else {
            stubgame::hold_tidy(w.tess, false);
            let_end(w.tess);
            tidying_thread->join();
            tidying_thread.reset();
        }
        const std::string refusals[] = {core::running_text(TESS), core::tidying_text(TESS), core::importing_text(),
                                        import_while_playing(TESS)};
        for (const Row& row : rows) {
            const std::size_t before = next.host.events().size();
            const Answer got = next.call(row.command, row.args);
            if (std::string_view(row.command) == "play") {
                // A game of its own, which ends before the next command.
                ASSERT_TRUE(got) << got.error();
                let_end(w.tess);
                ASSERT_TRUE(next.game_ended(before));
                continue;
            }
            for (const std::string& refused : refusals)
                EXPECT_NE(shown(got), shown(std::unexpected(refused))) << row.command;
        }
        EXPECT_FALSE(fs::exists(w.tess));
        EXPECT_TRUE(fs::is_directory(w.root / "profiles" / "Tess copy"));
    }
}

}  // namespace

}  // namespace orvex::integration
