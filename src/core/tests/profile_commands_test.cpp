/*
 * Tests the profile commands through Harness and by direct calls. A case table checks each
 * command's reply text and the profile names left afterwards, including name trimming,
 * case-insensitive clashes and the running guards. Further tests show the following. A held saves
 * claim blocks rename, copy and delete until it is released. Create fits the new profile and makes
 * its folders. Copies and creates are staged under hidden names and renamed in only when whole.
 * Leftover staging is cleared at the next listing or copy. Racing creates of one name have a
 * single winner. Version text is stored as sent. Delete removes a profile without touching data it
 * links to.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testcore::Harness;

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    // Each row names the JSON keys that answer binds, in order, to the command's parameters.
    return {
        {"create_profile", commands::answer(cmd::create_profile, "name", "version")},
        {"rename_profile", commands::answer(cmd::rename_profile, "from", "to")},
        {"duplicate_profile", commands::answer(cmd::duplicate_profile, "name")},
        {"delete_profile", commands::answer(cmd::delete_profile, "name")},
        {"set_profile_version", commands::answer(cmd::set_profile_version, "name", "version")},
        {"set_profile_data_root", commands::answer(cmd::set_profile_data_root, "name", "path")},
        {"set_profile_language", commands::answer(cmd::set_profile_language, "name", "language")},
        {"set_profile_game", commands::answer(cmd::set_profile_game, "name", "game")},
        {"overview", commands::answer(cmd::overview)},
    };
}

// A missing or unreadable file yields a marker string, so the comparison fails readably instead of
// throwing.
std::string slurp(const fs::path& p) {
    auto r = files::Reader{}.read(p);
    return r ? *r : std::string("<unreadable>");
}

// .value() throws if the listing fails, which fails the test.
std::vector<std::string> names(const layout::Layout& l) {
    std::vector<std::string> out;
    const auto all = profile::list(files::Reader{}, l);
    for (const auto& p : all.value()) out.push_back(p.name);
    return out;
}

using Names = std::vector<std::string>;
std::expected<std::string, std::string> err(std::string s) { return std::unexpected(std::move(s)); }

// duplicate appends " copy" (5 characters): 35 + 5 = 40 fits the limit, while 36 + 5 = 41 exceeds
// it.
const std::string name36(36, 'n');
const std::string name35(35, 'n');

// create trims the name ("  Alice " becomes Alice), allows an empty version, and refuses any case
// variant of an existing name, Black included. A running entry for a name not yet made does not
// block its creation. rename may change only the case of a name, and a name that trims to itself
// is a no-op answering null.
TEST(ProfileCommands, ChecksTextsAndEffects) {
    struct Case {
        Names profiles;  // made before the call, besides Black and White
        Names running;   // profile names whose game runs
        const char* command;
        json args;
        std::expected<std::string, std::string> want;
        Names after;  // the profiles afterwards
    };
    // duplicate takes the first free "copy N", checked case-insensitively, so with "alice copy"
    // and "Alice Copy 2" taken it picks 3. A separate "black" profile can be deleted though Black
    // cannot. The running check compares names exactly, so running "Alice" does not block deleting
    // "alice". set_profile_version has no running guard and stores "../../x" as text; the other
    // setters are guarded.
    const Case cases[] = {
        // create_profile
        {{},
         {},
         "create_profile",
         {{"name", "  Alice "}, {"version", "0.2.9"}},
         R"({"name":"Alice","version":"0.2.9","dataRoot":"","language":"","game":""})",
         {"Black", "White", "Alice"}},
        {{},
         {},
         "create_profile",
         {{"name", "Bob"}, {"version", ""}},
         R"({"name":"Bob","version":"","dataRoot":"","language":"","game":""})",
         {"Black", "White", "Bob"}},
        {{},
         {},
         "create_profile",
         {{"name", "black"}, {"version", "latest"}},
         err("A profile named black exists."),
         {"Black", "White"}},
        {{"alice"},
         {},
         "create_profile",
         {{"name", "ALICE"}, {"version", "latest"}},
         err("A profile named ALICE exists."),
         {"Black", "White", "alice"}},
        {{},
         {},
         "create_profile",
         {{"name", "a/b"}, {"version", "latest"}},
         err("The name has a character a folder name cannot have."),
         {"Black", "White"}},
        {{},
         {"New"},
         "create_profile",
         {{"name", "New"}, {"version", "latest"}},
         R"({"name":"New","version":"latest","dataRoot":"","language":"","game":""})",
         {"Black", "White", "New"}},
        {{},
         {},
         "create_profile",
         {{"name", "x"}},
         err("invalid args `version` for command `create_profile`: "
             "command create_profile missing required key version"),
         {"Black", "White"}},
        // rename_profile
        {{"alice"}, {}, "rename_profile", {{"from", "alice"}, {"to", "ALICE"}}, "null", {"Black", "White", "ALICE"}},
        {{"alice"}, {}, "rename_profile", {{"from", "alice"}, {"to", " alice "}}, "null", {"Black", "White", "alice"}},
        {{"alice", "bob"},
         {},
         "rename_profile",
         {{"from", "alice"}, {"to", "Bob"}},
         err("A profile named Bob exists."),
         {"Black", "White", "alice", "bob"}},
        {{"alice"}, {}, "rename_profile", {{"from", "alice"}, {"to", "Carol"}}, "null", {"Black", "White", "Carol"}},
        {{},
         {},
         "rename_profile",
         {{"from", "Black"}, {"to", "Coal"}},
         err("The Black profile keeps its name."),
         {"Black", "White"}},
        {{},
         {"Black"},
         "rename_profile",
         {{"from", "Black"}, {"to", "Coal"}},
         err("Black is running. Close the game first."),
         {"Black", "White"}},
        {{"alice"},
         {"alice"},
         "rename_profile",
         {{"from", "alice"}, {"to", "b"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {},
         "rename_profile",
         {{"from", "Alice"}, {"to", "b"}},
         err("There is no profile named Alice."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {},
         "rename_profile",
         {{"from", "alice"}, {"to", " "}},
         err("The name is empty."),
         {"Black", "White", "alice"}},
        // duplicate_profile
        {{"alice", "alice copy", "Alice Copy 2"},
         {},
         "duplicate_profile",
         {{"name", "alice"}},
         R"({"name":"alice copy 3","version":"latest","dataRoot":"","language":"","game":""})",
         {"Black", "White", "alice", "alice copy", "Alice Copy 2", "alice copy 3"}},
        {{},
         {},
         "duplicate_profile",
         {{"name", "Black"}},
         R"({"name":"Black copy","version":"latest","dataRoot":"","language":"","game":""})",
         {"Black", "White", "Black copy"}},
        {{name36},
         {},
         "duplicate_profile",
         {{"name", name36}},
         err("The name is longer than 40 characters."),
         {"Black", "White", name36}},
        {{name35},
         {},
         "duplicate_profile",
         {{"name", name35}},
         R"({"name":")" + name35 + R"( copy","version":"latest","dataRoot":"","language":"","game":""})",
         {"Black", "White", name35, name35 + " copy"}},
        {{"alice"},
         {"alice"},
         "duplicate_profile",
         {{"name", "alice"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{},
         {},
         "duplicate_profile",
         {{"name", "nobody"}},
         err("There is no profile named nobody."),
         {"Black", "White"}},
        // delete_profile
        {{"black"}, {}, "delete_profile", {{"name", "black"}}, "null", {"Black", "White"}},
        {{},
         {},
         "delete_profile",
         {{"name", "Black"}},
         err("The Black profile cannot be deleted."),
         {"Black", "White"}},
        {{},
         {},
         "delete_profile",
         {{"name", "White"}},
         err("The White profile cannot be deleted."),
         {"Black", "White"}},
        {{"alice"},
         {},
         "delete_profile",
         {{"name", "Alice"}},
         err("There is no profile named Alice."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {"alice"},
         "delete_profile",
         {{"name", "alice"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{"alice"}, {"Alice"}, "delete_profile", {{"name", "alice"}}, "null", {"Black", "White"}},
        // setters and their running guards
        {{"alice"},
         {"alice"},
         "set_profile_version",
         {{"name", "alice"}, {"version", "../../x"}},
         "null",
         {"Black", "White", "alice"}},
        {{"alice"},
         {"alice"},
         "set_profile_game",
         {{"name", "alice"}, {"game", "white"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {"alice"},
         "set_profile_language",
         {{"name", "alice"}, {"language", "fr"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {"alice"},
         "set_profile_data_root",
         {{"name", "alice"}, {"path", "/d"}},
         err("alice is running. Close the game first."),
         {"Black", "White", "alice"}},
        {{},
         {},
         "set_profile_version",
         {{"name", "nobody"}, {"version", "latest"}},
         err("There is no profile named nobody."),
         {"Black", "White"}},
        {{"alice"},
         {},
         "set_profile_game",
         {{"name", "alice"}, {"game", "red"}},
         err("That game is not known."),
         {"Black", "White", "alice"}},
        {{},
         {},
         "set_profile_game",
         {{"name", "White"}, {"game", "black"}},
         err("The White profile plays Kelvari White."),
         {"Black", "White"}},
        {{"alice"},
         {},
         "set_profile_language",
         {{"name", "alice"}, {"language", "xx"}},
         err("That language is not known."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {},
         "set_profile_data_root",
         {{"name", "alice"}, {"path", "rel"}},
         err("The folder must be a full path."),
         {"Black", "White", "alice"}},
        {{"alice"},
         {},
         "set_profile_data_root",
         {{"name", "alice"}, {"path", nullptr}},
         err("invalid args `path` for command `set_profile_data_root`: invalid type: null, expected a string"),
         {"Black", "White", "alice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // A fresh harness per case, so no case sees another's profiles or running games.
        Harness h{rows()};
        auto l = h.app.layout;
        for (const auto& n : c.profiles)
            h.root.write(fs::path("profiles") / n / "profile.json", R"({"version": "latest"})");
        for (const auto& n : c.running) h.app.running->insert(n, 42);
        EXPECT_EQ(h.call(c.command, c.args), c.want);
        // The listing is checked even when the call fails, proving a refusal changed nothing.
        EXPECT_EQ(names(l), c.after);
    }
}

// While a run of the game program puts a profile's saves in order (a tidy, the
// import), the commands that rename, remove or copy them are refused with that
// run's text and change nothing; once it has ended they go ahead.
TEST(ProfileCommands, RefusedWhileARunPutsTheSavesInOrder) {
    // Pairs a claim kind with the refusal text its holder causes.
    struct Run {
        const claims::Kind& kind;
        std::string text;
    };
    const Run runs[] = {{saves_claims::tidy, tidying_text("alice")}, {saves_claims::import, importing_text()}};
    struct Case {
        const char* command;
        json args;
        Names after;  // once the run has ended
    } cases[] = {
        {"rename_profile", {{"from", "alice"}, {"to", "bob"}}, {"Black", "White", "bob"}},
        {"duplicate_profile", {{"name", "alice"}}, {"Black", "White", "alice", "alice copy"}},
        {"delete_profile", {{"name", "alice"}}, {"Black", "White"}},
    };
    for (const auto& run : runs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.command) + " during " + std::string(run.kind.id));
            Harness h{rows()};
            h.root.write("profiles/alice/profile.json", R"({"version": "latest"})");
            h.root.write("profiles/alice/saves/slot.txt", "2");
            {
                // The claim is held until the end of this block. take yields something truthy when
                // the claim was granted.
                auto held = h.app.services.claims.take(run.kind, "alice");
                ASSERT_TRUE(held);
                // The refusal carries the run's own text, and alice is still listed untouched.
                EXPECT_EQ(h.call(c.command, c.args), err(run.text));
                EXPECT_EQ(names(h.app.layout), (Names{"Black", "White", "alice"}));
            }
            // Once the claim is released at block exit, the same command succeeds.
            EXPECT_TRUE(h.call(c.command, c.args));
            EXPECT_EQ(names(h.app.layout), c.after);
        }
    }
}

TEST(ProfileCommands, CreateMakesTheFoldersAndFitsTheNewProfile) {
    Harness h{rows()};
    std::vector<std::string> fitted;
    // Because the hook's change of game appears in the reply, the reply is built after fitting.
    h.app.services.features.fit_profile = [&](App&, std::string_view name) {
        fitted.emplace_back(name);
        (void)profile::set_game(h.app.services.files, h.app.layout, name, "white");
    };
    auto r = h.call("create_profile", {{"name", "Alice"}, {"version", "latest"}});
    EXPECT_EQ(r, R"({"name":"Alice","version":"latest","dataRoot":"","language":"","game":"white"})");
    EXPECT_EQ(fitted, std::vector<std::string>{"Alice"});
    // create also makes the mods and saves folders.
    for (const char* sub : {"mods", "saves"}) EXPECT_TRUE(fs::is_directory(h.app.layout.profile("Alice") / sub));
}

// All but the record of the last run on the saves: that run wrote the original's.
TEST(ProfileCommands, DuplicateCopiesEverythingAndRenameMovesIt) {
    Harness h{rows()};
    h.root.write("profiles/alice/profile.json", R"({"version": "0.2.8", "language": "fr", "game": "white"})");
    h.root.write("profiles/alice/saves/slot.txt", "2");
    h.root.write("profiles/alice/mods/m/a.txt", "m");
    const std::string run = "game 0b8e4d6c-1f2a-4c3b-9d8e-7f6a5b4c3d2e 4242 1234\n";
    h.root.write("profiles/alice/.saves.run", run);
    // duplicate names the copy "alice copy".
    ASSERT_TRUE(h.call("duplicate_profile", {{"name", "alice"}}).has_value());
    const auto copy = h.app.layout.profile("alice copy");
    EXPECT_EQ(slurp(copy / "saves/slot.txt"), "2");
    EXPECT_EQ(slurp(copy / "mods/m/a.txt"), "m");
    EXPECT_EQ(slurp(copy / "profile.json"), R"({"version": "0.2.8", "language": "fr", "game": "white"})");
    // symlink_status is used so that even a dangling link at that name counts as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / ".saves.run")));
    // The original's record is left as it was.
    EXPECT_EQ(slurp(h.app.layout.profile("alice") / ".saves.run"), run);

    // rename moves the whole folder, so the copy's old path is gone.
    ASSERT_EQ(h.call("rename_profile", {{"from", "alice copy"}, {"to", "bob"}}), "null");
    EXPECT_EQ(slurp(h.app.layout.profile("bob") / "saves/slot.txt"), "2");
    EXPECT_FALSE(fs::exists(copy));
}

// A copy is made under a hidden name and renamed in when whole: a failed or killed
// copy never shows as a profile, and what a kill left goes at the next listing or copy.
TEST(ProfileCommands, DuplicateIsStagedAndLeftoversAreCleared) {
    // Runs once for each command expected to clear leftovers.
    for (const char* next : {"overview", "duplicate_profile"}) {
        Harness h{rows()};
        h.root.write("profiles/alice/profile.json", R"({"version": "0.2.8"})");
        h.root.write("profiles/alice/saves/slot.txt", "2");
        const fs::path profiles = h.app.layout.root / "profiles";
        auto leave_leftovers = [&] {
            // A hidden staging folder under profiles and a hidden file inside alice, the names a
            // killed copy would leave.
            h.root.write("profiles/.orvex-0123456789abcdef/saves/half", "h");
            h.root.write("profiles/alice/.orvex-0123456789abcdef", "{");
        };
        leave_leftovers();
        // Leftovers are never listed as profiles.
        EXPECT_EQ(names(h.app.layout), (Names{"Black", "White", "alice"})) << next;

        // A copy that fails midway leaves nothing behind.
        const files::Reader system = h.app.services.files;
        // Reading slot.txt fails, so the copy fails midway with the system's text.
        h.app.services.files = testcore::failing_on(h.app.layout.profile("alice") / "saves/slot.txt");
        EXPECT_EQ(h.call("duplicate_profile", {{"name", "alice"}}), err("Permission denied (os error 13)")) << next;
        // Restores the real reader for the rest of the test.
        h.app.services.files = system;
        EXPECT_EQ(names(h.app.layout), (Names{"Black", "White", "alice"})) << next;

        // What a kill leaves now goes at the next listing or copy.
        leave_leftovers();
        ASSERT_TRUE(h.call(next, next == std::string("overview") ? json::object() : json{{"name", "alice"}})) << next;
        // No hidden entry remains under profiles after the next overview or duplicate.
        for (const auto& e : fs::directory_iterator(profiles))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << next << ": " << e.path();
        EXPECT_FALSE(fs::exists(h.app.layout.profile("alice") / ".orvex-0123456789abcdef")) << next;
    }
}

// Files cannot grow while it lives, as on a full disk; folders can still be made.
class NoFileGrowth {
public:
    NoFileGrowth() {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        old_signal_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
        rlimit none = old_;
        // Only the soft limit drops to 0. The hard limit is kept, so the destructor can restore
        // the old value.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrowth() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_signal_);
    }

private:
    rlimit old_{};
    sighandler_t old_signal_{};
};

// A profile is built under a hidden name and renamed in whole: a create that fails
// part-way leaves nothing listed, and the name can be created afterwards.
TEST(ProfileCommands, CreateThatFailsLeavesNoHalfProfile) {
    Harness h{rows()};
    // The defaults are made before the limit applies, so only the create itself meets it.
    ASSERT_TRUE(profile::ensure_default(h.app.services.files, h.app.layout.root));
    {
        NoFileGrowth full;
        // Error 27 is the system's "File too large", which is what the command reports.
        EXPECT_EQ(h.call("create_profile", {{"name", "Alice"}, {"version", "latest"}}),
                  err("File too large (os error 27)"));
    }
    EXPECT_EQ(names(h.app.layout), (Names{"Black", "White"}));
    std::vector<std::string> left;
    // Not even a hidden staging entry is left on disk.
    for (const auto& e : fs::directory_iterator(h.app.layout.root / "profiles"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"Black", "White"}));
    // The name is free again after the failure.
    EXPECT_TRUE(h.call("create_profile", {{"name", "Alice"}, {"version", "latest"}}));
}

// Making the folder is the claim: of launchers creating one name at once, one wins.
TEST(ProfileCommands, CreateOfOneNameAtOnceHasOneWinner) {
    Harness h{rows()};
    for (int round = 0; round < 10; ++round) {
        // A new name each round so earlier winners cannot interfere.
        const std::string name = "Racer " + std::to_string(round);
        std::atomic<int> won{0}, taken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                // Calls the command directly, not through the dispatcher, so all four threads run
                // it at once.
                auto r = cmd::create_profile(h.app, name, "latest");
                if (r)
                    ++won;
                else if (r.error() == "A profile named " + name + " exists.")
                    ++taken;
            });
        for (auto& t : threads) t.join();
        // A failure with any other text counts toward neither total, so the taken count of 3 also
        // checks the wording.
        EXPECT_EQ(won.load(), 1) << name;
        EXPECT_EQ(taken.load(), 3) << name;
    }
}

TEST(ProfileCommands, SetProfileVersionStoresTheTextAsSent) {
    Harness h{rows()};
    h.root.write("profiles/alice/profile.json", R"({"language": "fr", "version": "latest"})");
    // Unlike profile names, the version is stored untrimmed.
    ASSERT_EQ(h.call("set_profile_version", {{"name", "alice"}, {"version", " 0.2.9 "}}), "null");
    // The rewrite pretty-prints with two-space indent and a final newline and puts version before
    // language, though the file had them the other way round.
    EXPECT_EQ(slurp(h.app.layout.profile("alice") / "profile.json"),
              "{\n  \"version\": \" 0.2.9 \",\n  \"language\": \"fr\"\n}\n");
}

TEST(ProfileCommands, DeleteLeavesTheGameDataAlone) {
    Harness h{rows()};
    auto data = h.root.write("elsewhere/save.dat", "d");
    // The profile's data root points outside the profile, and a folder link inside it also leads
    // there.
    h.root.write("profiles/alice/profile.json", R"({"data_root": ")" + data.parent_path().string() + R"("})");
    fs::create_directory_symlink(data.parent_path(), h.app.layout.profile("alice") / "link");
    ASSERT_EQ(h.call("delete_profile", {{"name", "alice"}}), "null");
    EXPECT_FALSE(fs::exists(h.app.layout.profile("alice")));
    // Only the profile folder and the link went; the file they pointed at is intact.
    EXPECT_EQ(slurp(data), "d");
}

}  // namespace

}  // namespace orvex::core
