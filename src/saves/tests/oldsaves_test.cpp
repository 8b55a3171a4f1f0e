/*
 * Tests the old-saves upkeep. It covers spotting an old saves folder that still needs importing,
 * running the game program with --import-old-saves or --tidy-saves, and picking one result line
 * out of its output. It also covers the holds, kept in a registry and in a record on disk, that
 * keep a tidy, the import and a game off the same profile's saves at once. The OldSaves fixture
 * copies the scripted program SCRIPTED_GAME into folders. A run reads the script named by its key
 * from SCRIPTED_GAME_DIR and appends its arguments to calls.log, which calls() reads back.
 */
#include "oldsaves.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"
#include "saves/hold.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;
using testcore::eventually;

namespace {

// An App on a temporary root, with the scripted game program at hand.
class OldSaves : public ::testing::Test {
protected:
    // Points the scripted program at a script folder under this test's temporary root. setenv with
    // overwrite 1 replaces any value an earlier test left, and TearDown unsets it so later tests
    // see none.
    void SetUp() override {
        script_dir = h.root.path() / "script";
        fs::create_directories(script_dir);
        ::setenv("SCRIPTED_GAME_DIR", script_dir.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SCRIPTED_GAME_DIR"); }

    // The folder is made first because copy_file does not create parents; overwrite_existing lets
    // a test install into the same folder twice.
    fs::path install(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(SCRIPTED_GAME, folder / "orvex", fs::copy_options::overwrite_existing);
        return folder / "orvex";
    }
    // Installs the program as the version named id, under versions/id; the importer tests then see
    // it by that name.
    fs::path install_version(const std::string& id) { return install(h.root.path() / "versions" / id); }
    // Replaces any earlier script of that key. In these tests import runs use the key "import" and
    // tidy runs use the profile's name.
    void script(const std::string& key, const std::string& lines) {
        std::ofstream(script_dir / (key + ".script")) << lines;
    }
    // Gives one entry per run in run order; a missing log gives an empty list, so tests remove the
    // log to count afresh.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream log(script_dir / "calls.log");
        for (std::string line; std::getline(log, line);) out.push_back(line);
        return out;
    }
    fs::path saves_of(const std::string& name) { return h.app.layout.profile(name) / "saves"; }

    testcore::Harness h;
    fs::path script_dir;
    // The maintenance runs read a real process's output.
    process::SystemStarter system;
};

// The refusal of a hold, or "held".
std::string refusal(const std::expected<Hold, std::string>& hold) { return hold ? "held" : hold.error(); }

// has_entries is true only for an existing folder with at least one entry, and a hidden file
// counts. An empty folder, a missing path and a plain file are all false.
TEST(HasEntries, Table) {
    testcore::TempRoot root;
    root.write("full/.hidden", "");
    fs::create_directories(root.path() / "empty");
    root.write("file", "x");
    EXPECT_TRUE(oldsaves::has_entries(root.path() / "full"));
    EXPECT_FALSE(oldsaves::has_entries(root.path() / "empty"));
    EXPECT_FALSE(oldsaves::has_entries(root.path() / "missing"));
    EXPECT_FALSE(oldsaves::has_entries(root.path() / "file"));
}

// pending is true when a file sits at slot 1's name or anything lies inside slots, games or
// multiplayer; empty folders and a folder at slot 1's name do not count. A marker named
// copied-to-profiles.txt, file or folder, stops it, but a dangling symlink there does not, so the
// marker must resolve to something that exists.
TEST(Pending, OldFolderStates) {
    struct Case {
        const char* name;
        std::function<void(const testcore::TempRoot&)> make;
        bool want;
    } cases[] = {
        {"no saves folder", [](auto&) {}, false},
        {"empty slots only", [](auto& r) { fs::create_directories(r.path() / "saves/slots"); }, false},
        {"slot 1 file", [](auto& r) { r.write("saves/zidadivov.sav", "x"); }, true},
        {"slot 1 is a folder", [](auto& r) { fs::create_directories(r.path() / "saves/zidadivov.sav/x"); }, false},
        {"a slot file", [](auto& r) { r.write("saves/slots/save2.sav", "x"); }, true},
        {"a file in games", [](auto& r) { r.write("saves/games/a", "x"); }, true},
        {"a hidden file in multiplayer", [](auto& r) { r.write("saves/multiplayer/.x", ""); }, true},
        {"imported already",
         [](auto& r) {
             r.write("saves/games/a", "x");
             r.write("saves/copied-to-profiles.txt", "");
         },
         false},
        {"marker is a folder",
         [](auto& r) {
             r.write("saves/games/a", "x");
             fs::create_directories(r.path() / "saves/copied-to-profiles.txt");
         },
         false},
        {"marker is a dangling link",
         [](auto& r) {
             r.write("saves/games/a", "x");
             fs::create_symlink("nowhere", r.path() / "saves/copied-to-profiles.txt");
         },
         true},
    };
    // Each case gets a fresh root so nothing one case made leaks into the next.
    for (const auto& c : cases) {
        testcore::TempRoot root;
        c.make(root);
        EXPECT_EQ(oldsaves::pending(root.path()), c.want) << c.name;
    }
}

// result_text takes the first line that, after trimming blanks and a carriage return, starts with
// exactly "orvex: " and then one of the given starts. Invalid UTF-8 becomes U+FFFD. In "orvex:
// starting\norvex: no old saves to copy" the first line fails to match, so the whole rest of the
// second is returned.
TEST(ResultText, WhichLinesCount) {
    static constexpr std::string_view import_starts[] = {"The saves in ", "no old saves"};
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> want;
    } cases[] = {
        {"plain", "orvex: no old saves\n", "no old saves"},
        {"blanks and carriage return", "  \torvex: The saves in /x were copied.  \r\n", "The saves in /x were copied."},
        {"capital prefix", "Orvex: no old saves\n", std::nullopt},
        {"no blank after colon", "orvex:no old saves\n", std::nullopt},
        {"other result skipped", "orvex: starting\norvex: no old saves to copy\n", "no old saves to copy"},
        {"first counting line", "orvex: The saves in a\norvex: no old saves\n", "The saves in a"},
        {"last line without line feed", "noise\norvex: no old saves", "no old saves"},
        {"invalid bytes", "\xff\xfe\norvex: The saves in \xff moved\n", "The saves in \xef\xbf\xbd moved"},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(oldsaves::result_text(c.output, import_starts), c.want) << c.name;
}

// The script writes 1 MiB to standard error before anything on standard output, so a run that read
// one stream to its end before the other could stall on a full pipe. Both streams must be drained
// together.
TEST_F(OldSaves, RunReadsBothStreamsAndTellsHowItEnded) {
    const fs::path exe = install(h.root.path() / "bin");
    // A MiB on standard error before anything on standard output must not stall.
    script("import", "errfill 1048576\noutfill 1048576\nout done\nexit 3\n");
    auto r = oldsaves::run(system, exe, {"--import-old-saves"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->err.size(), 1048576u);
    // 1048576 bytes of fill plus the 5 bytes of "done\n".
    EXPECT_EQ(r->out.size(), 1048576u + 5);
    EXPECT_TRUE(r->out.ends_with("done\n"));
    EXPECT_EQ(r->code, 3);
    EXPECT_FALSE(r->signal);
    // ok() is false for a nonzero exit even though the run itself succeeded.
    EXPECT_FALSE(r->ok());

    // A signal sets signal and leaves code empty, and output written before it is kept.
    script("import", "out partial\nsignal 9\n");
    r = oldsaves::run(system, exe, {"--import-old-saves"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "partial\n");
    EXPECT_EQ(r->signal, SIGKILL);
    EXPECT_FALSE(r->code);
    EXPECT_FALSE(r->ok());

    // An empty script ends normally, which is the only case here where ok() is true.
    script("import", "");
    r = oldsaves::run(system, exe, {"--import-old-saves"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok());
    EXPECT_EQ(calls().back(), "--import-old-saves");

    // A program that cannot be started gives an error rather than a result, carrying the system's
    // message and error number.
    r = oldsaves::run(system, h.root.path() / "no-such-program", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// linger leaves a process behind until the release file exists. run returns when the started
// process ends, so anything the leftover writes later is not in the result.
TEST_F(OldSaves, RunEndsWithTheProcessNotWithWhatItLeftBehind) {
    const fs::path exe = install(h.root.path() / "bin");
    script("import", "err orvex: no old saves\nlinger\nout done\n");
    auto r = oldsaves::run(system, exe, {"--import-old-saves"});
    // Lets the lingering process end so it does not outlive the test.
    std::ofstream(script_dir / "release") << "";
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->ok());
    EXPECT_EQ(r->out, "done\n");  // no "late": the left-behind child was not waited for
    EXPECT_EQ(r->err, "orvex: no old saves\n");

    script("import", "err orvex: no old saves\nlinger\n");
    // Removing release makes the next leftover linger again, so import is checked under the same
    // condition.
    fs::remove(script_dir / "release");
    // import returns the line even though a leftover process is still alive.
    EXPECT_EQ(oldsaves::import(system, exe), "no old saves");
    std::ofstream(script_dir / "release") << "";
}

// import looks at standard error first and falls back to standard output. It returns the first
// line starting "The saves in " or "no old saves", or an empty text when there is none. A nonzero
// exit or a signal gives the fixed failure text even if a result line was printed.
TEST_F(OldSaves, Import) {
    const fs::path exe = install(h.root.path() / "bin");
    struct Case {
        const char* name;
        std::string script;
        std::expected<std::string, std::string> want;
    } cases[] = {
        {"standard error first", "out orvex: The saves in /old were copied.\nerr orvex: no old saves\n",
         "no old saves"},
        {"on standard output", "out orvex: The saves in /old were copied.\n", "The saves in /old were copied."},
        {"no counting line", "out orvex: hello\nerr something\n", ""},
        {"exit 2 with a result line", "err orvex: no old saves\nexit 2\n",
         std::unexpected("orvex could not import the old saves.")},
        {"killed", "signal 15\n", std::unexpected("orvex could not import the old saves.")},
        {"not UTF-8", "errhex ff0a\nerrhex 6f727665783a206e6f206f6c6420736176657320ff0a\n",
         "no old saves \xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        script("import", c.script);
        EXPECT_EQ(oldsaves::import(system, exe), c.want) << c.name;
    }
    // A start failure is prefixed with what was being started.
    auto r = oldsaves::import(system, h.root.path() / "missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not start orvex to import the old saves: No such file or directory (os error 2)");
}

// tidy reads standard error only. A "were put in order" line is returned, while the
// in-order-already line, output only on standard output, or silence all give an empty text. On
// failure any error line becomes the error, whatever it says, and the fixed text is used only when
// there is none.
TEST_F(OldSaves, Tidy) {
    const fs::path exe = install(h.root.path() / "bin");
    const fs::path saves = h.root.path() / "profiles" / "Tess" / "saves";
    fs::create_directories(saves);
    struct Case {
        const char* name;
        std::string script;
        std::expected<std::string, std::string> want;
    } cases[] = {
        {"did something", "err orvex: The saves were put in order.\n", "The saves were put in order."},
        {"in order already", "err orvex: The saves are in order already.\n", ""},
        {"only on standard output", "out orvex: The saves were put in order.\n", ""},
        {"nothing said", "", ""},
        {"failed without a line", "exit 1\n", std::unexpected("orvex could not put the saves in order.")},
        {"failed with a line", "err orvex: The saves could not be read.\nexit 1\n",
         std::unexpected("The saves could not be read.")},
        {"failed, line says in order", "err orvex: The saves are in order already.\nsignal 9\n",
         std::unexpected("The saves are in order already.")},
    };
    for (const auto& c : cases) {
        script("Tess", c.script);
        EXPECT_EQ(oldsaves::tidy(system, exe, saves), c.want) << c.name;
    }
    // The log joins the two arguments with a tab: --tidy-saves and then the saves folder.
    EXPECT_EQ(calls().back(), "--tidy-saves\t" + saves.string());

    auto r = oldsaves::tidy(system, h.root.path() / "missing", saves);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not start orvex to put the saves in order: No such file or directory (os error 2)");

    // No saves folder (missing, or a file): nothing runs.
    const std::size_t before = calls().size();
    // tidy checks for a saves folder before starting anything, so a missing path or a plain file
    // returns empty without a run, as the unchanged call count shows.
    EXPECT_EQ(oldsaves::tidy(system, exe, h.root.path() / "nowhere"), "");
    h.root.write("a-file", "x");
    EXPECT_EQ(oldsaves::tidy(system, exe, h.root.path() / "a-file"), "");
    EXPECT_EQ(calls().size(), before);
}

// An importer is found only while old saves are pending, and only among installed versions from
// 0.2.7 on. 0.2.6 and 0.2.7-rc1 are passed over. Without one, import_old_saves runs nothing and
// returns empty.
TEST_F(OldSaves, ImporterNeedsPendingSavesAndAnAbleProgram) {
    EXPECT_FALSE(old_saves_importer(h.app));  // nothing pending, nothing installed
    h.root.write("saves/games/g1", "x");
    EXPECT_FALSE(old_saves_importer(h.app));  // nothing installed
    EXPECT_EQ(cmd::import_old_saves(h.app), "");

    install_version("0.2.6");
    EXPECT_FALSE(old_saves_importer(h.app));
    install_version("0.2.7-rc1");  // below 0.2.7
    EXPECT_FALSE(old_saves_importer(h.app));
    install_version("0.2.7");
    auto p = old_saves_importer(h.app);
    // Of the three installed versions only 0.2.7 qualifies, so it is chosen.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "0.2.7");

    script("import", "err orvex: The saves in old were copied.\n");
    EXPECT_EQ(cmd::import_old_saves(h.app), "The saves in old were copied.");

    // Once the marker exists nothing is pending, so there is neither an importer nor a run.
    h.root.write("saves/copied-to-profiles.txt", "");
    EXPECT_FALSE(old_saves_importer(h.app));
    EXPECT_EQ(cmd::import_old_saves(h.app), "");
}

// A local build set in the settings is used as the importer, named "local", as soon as it holds an
// orvex program; no version is asked of it.
TEST_F(OldSaves, LocalBuildAlwaysPasses) {
    h.root.write("saves/zidadivov.sav", "x");
    const fs::path local = h.root.path() / "local-build";
    h.app.with_settings([&](core::Settings& s) { s.local_build = local; });
    EXPECT_FALSE(old_saves_importer(h.app));  // no program in it
    install(local);
    auto p = old_saves_importer(h.app);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "local");
    // With no script each tidy prints nothing, so the result is an empty list rather than an
    // error.
    EXPECT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{});  // ran, nothing to say
    EXPECT_EQ(calls().size(), 2u);                                  // Black and White
}

// A 0.2.7 install runs no tidy at all, while 0.2.8 does. The tidy visits Black, White and Eve in
// that order and skips Dora, who has no saves folder, and Carol, who is entered as running. Only
// non-empty texts are collected, so White's in-order-already line adds nothing.
TEST_F(OldSaves, TidySavesEveryProfile) {
    fs::create_directories(saves_of("Carol"));
    fs::create_directories(h.app.layout.profile("Dora"));  // no saves folder
    fs::create_directories(saves_of("Eve"));

    install_version("0.2.7");
    EXPECT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{});
    EXPECT_TRUE(calls().empty());

    install_version("0.2.8");
    script("Black", "err orvex: The saves of Black were put in order.\n");
    script("White", "err orvex: The saves are in order already.\n");
    script("Eve", "err orvex: The saves of Eve were put in order.\n");
    // Entering Carol in the running table makes the tidy leave her saves alone.
    h.app.running->insert("Carol", 7);
    auto r = cmd::tidy_saves(h.app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(
        *r, (std::vector<std::string>{"The saves of Black were put in order.", "The saves of Eve were put in order."}));
    const std::vector<std::string> want_calls = {"--tidy-saves\t" + saves_of("Black").string(),
                                                 "--tidy-saves\t" + saves_of("White").string(),
                                                 "--tidy-saves\t" + saves_of("Eve").string()};
    EXPECT_EQ(calls(), want_calls);

    // The first failure ends it: texts so far are dropped, later profiles not run.
    fs::remove(script_dir / "calls.log");
    // Black runs, White fails and Eve never starts, so the log holds two runs and Black's text is
    // dropped with the error.
    script("White", "exit 1\n");
    r = cmd::tidy_saves(h.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "orvex could not put the saves in order.");
    EXPECT_EQ(calls().size(), 2u);
}

// Runs go through the app's process-starter service. This RecordingStarter refuses each start with
// the given text, and the command's error is its context prefix plus that text. The recorded start
// shows the program path, the arguments, a null standard input and descriptors for both outputs.
// The real program never runs, so calls.log stays empty.
TEST_F(OldSaves, TheAppsStarterRunsThemAndItsFailureIsTheError) {
    const std::string refused = "Resource temporarily unavailable (os error 11)";
    h.root.write("saves/games/g1", "x");
    const fs::path exe = install_version("0.2.8");
    fs::create_directories(saves_of("Black"));
    struct Case {
        const char* name;
        std::function<std::string()> error;  // of the command; empty when it succeeded
        std::vector<std::string> args;
        std::string want;
    };
    const Case cases[] = {
        {"import",
         [&] {
             auto r = cmd::import_old_saves(h.app);
             return r ? std::string() : r.error();
         },
         {"--import-old-saves"},
         "Could not start orvex to import the old saves: " + refused},
        {"tidy",
         [&] {
             auto r = cmd::tidy_saves(h.app);
             return r ? std::string() : r.error();
         },
         {"--tidy-saves", saves_of("Black")},
         "Could not start orvex to put the saves in order: " + refused},
    };
    for (const auto& c : cases) {
        // A new starter for each case so starts() holds only this command's attempts.
        auto starter = std::make_shared<testcore::RecordingStarter>(refused);
        h.app.services.processes = starter;
        EXPECT_EQ(c.error(), c.want) << c.name;
        const auto starts = starter->starts();
        // A tidy stops at its first start failure, so even it records one start.
        ASSERT_EQ(starts.size(), 1u) << c.name;  // the first failure ends a tidy
        EXPECT_EQ(starts[0].program, exe) << c.name;
        EXPECT_EQ(starts[0].args, c.args) << c.name;
        EXPECT_EQ(starts[0].options.in, process::Options::null) << c.name;
        EXPECT_GE(starts[0].options.out, 0) << c.name;
        EXPECT_GE(starts[0].options.err, 0) << c.name;
    }
    EXPECT_TRUE(calls().empty());
}

// Two tidies at once: the second waits for the first's run on a profile before
// its own; meanwhile a game of that profile is refused with the tidy's text.
TEST_F(OldSaves, TidiesOfOneProfileRunOneAfterTheOther) {
    install_version("0.2.8");
    // Black's run waits for the go file, which keeps the first tidy inside that run while the test
    // probes the holds.
    script("Black", "waitfor go\nerr orvex: The saves of Black were put in order.\n");
    const std::string black = "--tidy-saves\t" + saves_of("Black").string();
    // Counts only Black's runs in the log.
    auto black_runs = [&] { return std::ranges::count(calls(), black); };

    std::expected<std::vector<std::string>, std::string> first, second;
    // Writing go and joining in the destructor releases the waiting runs even when an ASSERT
    // returns early. A std::thread destroyed while joinable would terminate the process.
    struct Threads {
        fs::path go;
        std::vector<std::thread> all;
        ~Threads() {  // ends the runs whatever an assertion did
            std::ofstream{go};
            for (auto& t : all) t.join();
        }
    } threads{script_dir / "go", {}};
    threads.all.emplace_back([&] { first = cmd::tidy_saves(h.app); });
    // Probing starts only once the first tidy's run on Black has begun.
    ASSERT_TRUE(eventually([&] { return black_runs() == 1; }));

    // While the run lasts, this app's own claims refuse a game of Black with the tidying text.
    EXPECT_EQ(refusal(Hold::game(h.app.services.claims, files::Reader{}, h.app.layout, "Black")),
              core::tidying_text("Black"));
    // A launcher started after this one was killed finds the run's record (written
    // once the run's process has started).
    claims::Registry later;
    // later is an empty registry, as a new launcher would have, so it learns of the run only from
    // the record on disk. eventually allows for the record being written only after the process
    // starts.
    EXPECT_TRUE(eventually([&] {
        return refusal(Hold::game(later, files::Reader{}, h.app.layout, "Black")) == core::tidying_text("Black");
    }));
    threads.all.emplace_back([&] { second = cmd::tidy_saves(h.app); });
    // Room for the second to reach Black; were it not held, its run would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After 200 ms the second tidy has had time to reach Black, and a single run shows it is
    // waiting.
    EXPECT_EQ(black_runs(), 1);

    // Releasing go lets both runs finish, and each tidy then reports Black's text once.
    std::ofstream{script_dir / "go"};
    for (auto& t : threads.all) t.join();
    // The joined threads are cleared so the destructor does not join them again, which would
    // throw.
    threads.all.clear();
    EXPECT_EQ(black_runs(), 2);
    const std::vector<std::string> said = {"The saves of Black were put in order."};
    EXPECT_EQ(first, said);
    EXPECT_EQ(second, said);
    // With both runs over, Black can be held both in this registry and in a fresh one.
    EXPECT_TRUE(Hold::game(h.app.services.claims, files::Reader{}, h.app.layout, "Black"));
    EXPECT_TRUE(Hold::game(later, files::Reader{}, h.app.layout, "Black"));
}

// A launcher that was killed left a run going, recorded as holding the saves: this
// launcher's tidy leaves those saves alone, the import and a game are refused with
// a text that names the run, and all is free again once the run has ended.
TEST_F(OldSaves, ARunAKilledLauncherLeftIsNotRaced) {
    // Creates the default profiles; the cases expect this launcher's tidy to reach White.
    ASSERT_TRUE(core::profile::ensure_default(files::Reader{}, h.root.path()));
    install_version("0.2.8");
    h.root.write("saves/games/g1", "x");
    const std::string white = "--tidy-saves\t" + saves_of("White").string();
    using Take = std::function<std::optional<Hold>(claims::Registry&)>;
    const core::layout::Layout& layout = h.app.layout;
    // run is what the killed launcher held; the remaining fields are what this launcher sees while
    // that record stands.
    struct Case {
        const char* run;
        Take take;
        std::vector<std::string> tidied;  // by this launcher meanwhile
        std::string game_refused, import_refused;
    } cases[] = {
        {"tidy",
         [&](auto& c) { return Hold::tidy(c, files::Reader{}, layout, "Black"); },
         {white},
         core::tidying_text("Black"),
         core::tidying_text("Black")},
        {"game",
         [&](auto& c) { return std::optional(Hold::game(c, files::Reader{}, layout, "Black").value()); },
         {white},
         "Black is running. Close the game first.",
         "The old saves cannot be imported while Black runs. Close the game, and they are imported at the next start."},
        {"import",
         [&](auto& c) {
             // The import holds both Black and White, so this launcher's tidy runs nothing
             // meanwhile.
             return std::optional(Hold::import(c, files::Reader{}, layout, {"Black", "White"}).value());
         },
         {},
         core::importing_text(),
         core::importing_text()},
    };
    for (const auto& c : cases) {
        fs::remove(script_dir / "calls.log");
        // orphan is a live process whose id the record names, so the hold counts as still running.
        testcore::Sleeper orphan;
        {
            // The registry is gone at the block's end, but the record written by started stays on
            // disk, as a killed launcher would leave it.
            claims::Registry killed;  // the killed launcher's
            std::optional<Hold> hold = c.take(killed);
            ASSERT_TRUE(hold) << c.run;
            hold->started(orphan.pid());
        }

        // The tidy skips a profile held by another launcher's run instead of waiting, and still
        // returns an empty list.
        EXPECT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{}) << c.run;
        EXPECT_EQ(calls(), c.tidied) << c.run;
        EXPECT_EQ(refusal(Hold::game(h.app.services.claims, files::Reader{}, layout, "Black")), c.game_refused)
            << c.run;
        EXPECT_EQ(cmd::import_old_saves(h.app), std::unexpected(c.import_refused)) << c.run;

        // Once the orphan has ended everything is free: a game can be held and a tidy runs both
        // profiles.
        ASSERT_TRUE(orphan.end());
        EXPECT_TRUE(Hold::game(h.app.services.claims, files::Reader{}, layout, "Black")) << c.run;
        fs::remove(script_dir / "calls.log");
        EXPECT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{}) << c.run;
        EXPECT_EQ(calls().size(), 2u) << c.run;
    }
}

// A tidy run that leaves a process behind has ended all the same: the next tidy
// puts those saves in order again, and a game of that profile starts, here and in
// a later launcher.
TEST_F(OldSaves, WhatAnEndedRunLeftRunningDoesNotHoldTheSaves) {
    install_version("0.2.8");
    const std::string black = "--tidy-saves\t" + saves_of("Black").string();
    // linger leaves a process behind. Release writes the release file when the test's scope ends,
    // so that process ends even after an early ASSERT return.
    script("Black", "linger\n");
    struct Release {
        fs::path file;
        ~Release() { std::ofstream{file}; }
    } release{script_dir / "release"};

    // The first tidy returns even though the run left a process alive.
    ASSERT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{});
    ASSERT_EQ(std::ranges::count(calls(), black), 1);
    script("Black", "");
    // The second tidy runs Black again rather than take the leftover process as holding the saves.
    EXPECT_EQ(cmd::tidy_saves(h.app), std::vector<std::string>{});
    EXPECT_EQ(std::ranges::count(calls(), black), 2);
    claims::Registry later;
    EXPECT_TRUE(Hold::game(h.app.services.claims, files::Reader{}, h.app.layout, "Black"));
    EXPECT_TRUE(Hold::game(later, files::Reader{}, h.app.layout, "Black"));
}

// A command that changes a profile's saves holds them for its few moments; a tidy
// that reaches that profile meanwhile waits for it rather than skip it.
TEST_F(OldSaves, TidyWaitsForACommandThatChangesTheSaves) {
    install_version("0.2.8");
    std::optional<claims::Claim> changing;
    {
        // hold_saves takes the claim a command that changes the saves holds. It is moved into an
        // optional so reset() can release it at a chosen moment.
        auto held = core::hold_saves(h.app, "Black");
        ASSERT_TRUE(held) << held.error();
        changing.emplace(std::move(*held));
    }
    std::expected<std::vector<std::string>, std::string> tidied;
    std::thread tidy([&] { tidied = cmd::tidy_saves(h.app); });
    // Resets the claim before joining: the tidy thread waits for that claim, so joining first
    // would never return.
    struct Join {
        std::optional<claims::Claim>& changing;
        std::thread& thread;
        ~Join() {  // lets the tidy go on whatever an assertion did
            changing.reset();
            if (thread.joinable()) thread.join();
        }
    } join{changing, tidy};
    // Room for the tidy to reach Black, the first profile; were it not waiting,
    // its run would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // No run yet, because the tidy is waiting at Black, the first profile.
    EXPECT_TRUE(calls().empty());
    // Releasing the claim lets the tidy run Black and then White.
    changing.reset();
    tidy.join();
    EXPECT_EQ(tidied, std::vector<std::string>{});
    EXPECT_EQ(calls(), (std::vector<std::string>{"--tidy-saves\t" + saves_of("Black").string(),
                                                 "--tidy-saves\t" + saves_of("White").string()}));
}

// Only the process a record names, while it lives, holds the saves: not a process
// that got its id later, not one of another boot, not one that has ended, and not
// a record that is damaged.
TEST(HoldRecord, OnlyTheRecordedProcessHoldsTheSaves) {
    testcore::TempRoot root;
    const core::layout::Layout layout{root.path()};
    fs::create_directories(layout.profile("Black"));
    // A hold's record lives in the profile folder under the name .saves.run.
    const fs::path record = layout.profile("Black") / ".saves.run";
    {
        // This test's own process, recorded as a game of Black.
        claims::Registry killed;
        auto hold = Hold::game(killed, files::Reader{}, layout, "Black");
        ASSERT_TRUE(hold) << hold.error();
        // Records this test's own process id, so the record names a live process.
        hold->started(::getpid());
    }
    const std::string own = files::Reader{}.read(record).value();
    // "game <boot id> <process id> <start time>"
    std::vector<std::string> f;
    // Splits the record, without its final line feed, into fields at single blanks. gap is clamped
    // to the size so the last field is taken whole and remove_prefix never goes past the end;
    // "game b 42 s" gives four fields.
    for (std::string_view rest = std::string_view(own).substr(0, own.size() - 1); !rest.empty();) {
        const std::size_t gap = std::min(rest.find(' '), rest.size());
        f.emplace_back(rest.substr(0, gap));
        rest.remove_prefix(std::min(gap + 1, rest.size()));
    }
    ASSERT_EQ(f.size(), 4u) << own;
    ASSERT_EQ(f[0], "game");
    ASSERT_EQ(f[2], std::to_string(::getpid()));
    // gone holds the id of a process that has already ended and been waited for.
    process::SystemStarter system;
    auto gone = system.start("/bin/true", {}, {});
    ASSERT_TRUE(gone);
    ASSERT_TRUE(system.wait(*gone));
    auto line = [&](const std::string& word, const std::string& boot, const std::string& pid,
                    const std::string& start) { return word + " " + boot + " " + pid + " " + start + "\n"; };
    // Flipping the first character of the boot id between 0 and 1 gives an id of a different boot.
    std::string other_boot = f[1];
    other_boot[0] = other_boot[0] == '0' ? '1' : '0';

    const std::string running = core::running_text("Black");
    // A record refuses only when its word is game, tidy or import and its boot id, process id and
    // start time all match a live process. A changed start time, another boot, an ended process,
    // an unknown word, a missing line feed, an extra field, a signed or zero id, an empty file or
    // a folder all let the game be held.
    struct Case {
        const char* what;
        std::optional<std::string> text;  // none: a folder in its place
        std::string want;                 // the refusal, or "held"
    } cases[] = {
        {"as recorded", own, running},
        {"a tidy", line("tidy", f[1], f[2], f[3]), core::tidying_text("Black")},
        {"the import", line("import", f[1], f[2], f[3]), core::importing_text()},
        {"the id came back for another process", line("game", f[1], f[2], std::to_string(std::stoull(f[3]) + 1)),
         "held"},
        {"another boot", line("game", other_boot, f[2], f[3]), "held"},
        {"a process that has ended", line("game", f[1], std::to_string(*gone), f[3]), "held"},
        {"an unknown word", line("play", f[1], f[2], f[3]), "held"},
        {"no line feed", own.substr(0, own.size() - 1), "held"},
        {"a field more", own.substr(0, own.size() - 1) + " 1\n", "held"},
        {"a signed id", line("game", f[1], "+" + f[2], f[3]), "held"},
        {"id 0", line("game", f[1], "0", f[3]), "held"},
        {"empty", "", "held"},
        {"a folder", std::nullopt, "held"},
    };
    for (const auto& c : cases) {
        // Each case starts with no record, whether the last case left a file or a folder.
        ASSERT_TRUE(files::remove_tree(record));
        if (c.text)
            ASSERT_TRUE(files::write_atomic(record, *c.text));
        else
            fs::create_directories(record);
        // A fresh registry makes the outcome depend only on the record on disk.
        claims::Registry fresh;
        EXPECT_EQ(refusal(Hold::game(fresh, files::Reader{}, layout, "Black")), c.want) << c.what;
    }
}

// While a game of Black runs, the import is refused and runs nothing.
TEST_F(OldSaves, ImportIsRefusedWhileAGameRuns) {
    install_version("0.2.8");
    h.root.write("saves/games/g1", "x");
    {
        // The game hold lasts until the block ends. While it does, the import is refused with
        // Black's name and nothing runs; once it ends, the import runs.
        auto game = Hold::game(h.app.services.claims, files::Reader{}, h.app.layout, "Black");
        ASSERT_TRUE(game);
        EXPECT_EQ(cmd::import_old_saves(h.app),
                  std::unexpected("The old saves cannot be imported while Black runs. Close the game, and they are "
                                  "imported at the next start."));
        EXPECT_TRUE(calls().empty());
    }
    script("import", "err orvex: The saves in old were copied.\n");
    EXPECT_EQ(cmd::import_old_saves(h.app), "The saves in old were copied.");
}

}  // namespace

}  // namespace orvex::saves
