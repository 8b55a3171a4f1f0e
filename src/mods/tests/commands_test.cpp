/*
 * Tests the mod commands as the page reaches them, through core::commands::Dispatcher and a table
 * that binds each command name to a cmd function and its argument keys. The ModCommands fixture
 * builds an App rooted in a temporary directory, a FakeHost that records emitted events, and an
 * InlineExecutor that runs each job at once on the calling thread, so call can read the reply as
 * soon as dispatch returns. Tests pin exact JSON and error texts and the order in which checks
 * refuse a call. They also check that adds or updates cut short leave no temporary folders behind
 * and no copy that comes back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/host.hpp"
#include "core_testsupport.hpp"
#include "mods/add.hpp"
#include "mods/commands.hpp"
#include "temp_dir.hpp"
#include "zip_writer.hpp"

namespace orvex::mods {

namespace fs = std::filesystem;
using core::commands::Json;
using testtempdir::write;

namespace {

// Records every emitted event so a test can assert that the mod commands emitted none.
class FakeHost : public core::Host {
public:
    void emit(std::string_view event, std::string payload) override { events.emplace_back(event, payload); }
    void raise_main_window() override {}
    void listen(std::string, Listener) override {}
    std::vector<std::pair<std::string, std::string>> events;
};

class InlineExecutor : public core::commands::Executor {
public:
    // The RunsOn hint is ignored and the job runs synchronously, which call relies on to see
    // exactly one reply before it returns.
    void spawn(core::commands::RunsOn, std::function<void()> job) override { job(); }
};

class ModCommands : public ::testing::Test {
protected:
    // Members initialise in declaration order (tmp, host, executor, app, dispatcher), so
    // tmp.path() and the references the dispatcher keeps are valid here; reordering the fields
    // would break this.
    ModCommands()
        : app(core::layout::Layout{tmp.path() / "root"}, core::Settings{}), dispatcher(app, host, executor, table()) {}

    static const core::commands::Table& table() {
        using core::commands::answer;
        // Built once and shared by every test, since the dispatcher keeps a reference to it; each
        // answer binds the command function to its argument keys in order.
        static const auto t = testcore::table_of({
            {"mods_list", answer(cmd::list, "profile")},
            {"mods_set_enabled", answer(cmd::set_enabled, "profile", "folder", "enabled")},
            {"mods_remove", answer(cmd::remove, "profile", "folder")},
            {"mods_inspect", answer(cmd::inspect, "path")},
            {"mods_add", answer(cmd::add, "profile", "path")},
        });
        return t;
    }

    // The reply of one call: the compact JSON text, or the error text.
    std::expected<std::string, std::string> call(std::string_view name, Json args) {
        // An empty optional means the callback never ran; replies catches a command answering
        // twice.
        std::optional<std::expected<std::string, std::string>> reply;
        int replies = 0;
        // known is false when the name is not in the table.
        bool known = dispatcher.dispatch(name, args, [&](std::expected<std::string, std::string> r) {
            reply = std::move(r);
            ++replies;
        });
        EXPECT_TRUE(known) << name;
        EXPECT_EQ(replies, 1) << name;
        return reply.value_or(std::unexpected("no reply"));
    }
    std::string error_of(std::string_view name, Json args) {
        auto r = call(name, std::move(args));
        // A success is folded into "ok: …" text so that comparing against an expected error fails
        // visibly.
        return r ? "ok: " + *r : r.error();
    }

    // Profiles live at <root>/profiles/<name> in the layout the App was built with.
    fs::path profile(std::string_view name) { return tmp.path() / "root" / "profiles" / name; }

    testtempdir::TempDir tmp;
    FakeHost host;
    InlineExecutor executor;
    core::App app;
    core::commands::Dispatcher dispatcher;
};

TEST_F(ModCommands, ListAnswersRowsAndMatchesProfileNamesExactly) {
    // Black answers an empty list before any mod is written. Without a profile language the plain
    // name is shown, the "item 3" icon becomes {"item":3}, and a mod with no game line lists both
    // games.
    ASSERT_EQ(call("mods_list", {{"profile", "Black"}}), "[]");
    write(profile("Black") / "mods/Lamp/orvex_mod.txt", "name = Lantern\nname.fr = Lanterne\nicon = item 3\n");
    EXPECT_EQ(call("mods_list", {{"profile", "Black"}}),
              R"([{"folder":"Lamp","name":"Lantern","order":0,"enabled":true,"hasManifest":true,"catalogId":null,)"
              R"("version":null,"icon":{"item":3},"games":["black","white"],"orvex":""}])");
    // Profile names are matched exactly, so "black" does not find Black.
    EXPECT_EQ(error_of("mods_list", {{"profile", "black"}}), "There is no profile named black.");
}

TEST_F(ModCommands, ListUsesTheProfileLanguage) {
    ASSERT_EQ(call("mods_list", {{"profile", "White"}}), "[]");
    // The profile's language setting picks the name.fr line over the plain name.
    write(profile("White") / "profile.json", "{\n  \"language\": \"fr\"\n}\n");
    write(profile("White") / "mods/Lamp/orvex_mod.txt", "name = Lantern\nname.fr = Lanterne\n");
    auto r = call("mods_list", {{"profile", "White"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find(R"("name":"Lanterne")"), std::string::npos) << *r;
}

TEST_F(ModCommands, RunningGameGuardsChangesButNotReads) {
    ASSERT_TRUE(call("mods_list", {{"profile", "Black"}}));
    write(profile("Black") / "mods/M/orvex_mod.txt", "name = M");
    testzip::write(tmp.path() / "P.bw", {{"orvex_mod.txt", "name = P"}});
    // Marking Black as running makes each changing command refuse, while list and inspect still
    // answer and nothing on disk changes.
    app.running->insert("Black", 4242);

    const std::string running = "Black is running. Close the game first.";
    EXPECT_EQ(error_of("mods_set_enabled", {{"profile", "Black"}, {"folder", "M"}, {"enabled", false}}), running);
    EXPECT_EQ(error_of("mods_remove", {{"profile", "Black"}, {"folder", "M"}}), running);
    EXPECT_EQ(error_of("mods_add", {{"profile", "Black"}, {"path", (tmp.path() / "P.bw").string()}}), running);
    EXPECT_TRUE(fs::exists(profile("Black") / "mods/M/orvex_mod.txt"));
    EXPECT_FALSE(fs::exists(profile("Black") / "mods/P"));

    EXPECT_TRUE(call("mods_list", {{"profile", "Black"}}));
    // The package holds one file, the 8-byte manifest "name = P".
    EXPECT_EQ(call("mods_inspect", {{"path", (tmp.path() / "P.bw").string()}}), R"({"name":"P","files":1,"bytes":8})");

    // The running check comes before the profile lookup.
    app.running->insert("Ghost", 1);
    EXPECT_EQ(error_of("mods_remove", {{"profile", "Ghost"}, {"folder", "M"}}),
              "Ghost is running. Close the game first.");
    app.running->erase("Black");
    // Once the game is no longer marked running, the same remove succeeds and replies JSON null.
    EXPECT_EQ(call("mods_remove", {{"profile", "Black"}, {"folder", "M"}}), "null");
}

// The cases walk the checks in order: a missing profile is reported before a bad folder name, a
// bad name before a missing mod, and missing argument keys are refused by the decoder with its own
// text.
TEST_F(ModCommands, CheckOrder) {
    ASSERT_TRUE(call("mods_list", {{"profile", "Black"}}));
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"mods_remove", {{"profile", "Nobody"}, {"folder", ".."}}, "There is no profile named Nobody."},
        {"mods_remove", {{"profile", "Black"}, {"folder", ".."}}, "That is not a mod folder name."},
        {"mods_remove", {{"profile", "Black"}, {"folder", "none"}}, "There is no mod named none."},
        {"mods_set_enabled",
         {{"profile", "Black"}, {"folder", "none"}, {"enabled", true}},
         "The mod none is not disabled."},
        {"mods_set_enabled",
         {{"profile", "Black"}, {"folder", "M"}},
         "invalid args `enabled` for command `mods_set_enabled`: command mods_set_enabled missing required key "
         "enabled"},
        {"mods_remove",
         {{"folder", "M"}},
         "invalid args `profile` for command `mods_remove`: command mods_remove missing required key profile"},
        {"mods_add", {{"profile", "Nobody"}, {"path", "/nonexistent"}}, "There is no profile named Nobody."},
        {"mods_add",
         {{"profile", "Black"}, {"path", (tmp.path() / "missing.bw").string()}},
         "No such file or directory (os error 2)"},
        {"mods_inspect", {{"path", (tmp.path() / "missing.bw").string()}}, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.name, c.args), c.error) << c.name << " " << c.args.dump();

    // A text where a bool belongs is refused by the decoder before the running check.
    app.running->insert("Black", 7);
    // Even with Black running, a string where a bool belongs fails in the decoder first.
    auto typed = error_of("mods_set_enabled", {{"profile", "Black"}, {"folder", "M"}, {"enabled", "yes"}});
    EXPECT_TRUE(typed.starts_with("invalid args `enabled` for command `mods_set_enabled`: ")) << typed;
}

TEST_F(ModCommands, AddFolderAndPackageThenToggleAndRemove) {
    ASSERT_TRUE(call("mods_list", {{"profile", "White"}}));
    write(tmp.path() / "pick/  .Shiny Mod/orvex_mod.txt", "name = Shiny");
    testzip::write(tmp.path() / "Packed.bw", {{"orvex_mod.txt", "name = From Package"}, {"x/y", "1"}});

    // The picked folder "  .Shiny Mod" is installed as "Shiny Mod" after the name rule trims the
    // spaces and the leading dot.
    EXPECT_EQ(call("mods_add", {{"profile", "White"}, {"path", (tmp.path() / "pick/  .Shiny Mod").string()}}),
              R"("Shiny Mod")");
    EXPECT_EQ(call("mods_add", {{"profile", "White"}, {"path", (tmp.path() / "Packed.bw").string()}}), R"("Packed")");
    EXPECT_EQ(error_of("mods_add", {{"profile", "White"}, {"path", (tmp.path() / "Packed.bw").string()}}),
              "A mod named Packed is already installed.");

    EXPECT_EQ(call("mods_set_enabled", {{"profile", "White"}, {"folder", "Packed"}, {"enabled", false}}), "null");
    auto list = call("mods_list", {{"profile", "White"}});
    ASSERT_TRUE(list) << list.error();
    auto rows = Json::parse(*list);
    // Enabled mods list before disabled ones, so the disabled Packed comes second.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["folder"], "Shiny Mod");
    EXPECT_EQ(rows[1]["folder"], "Packed");
    EXPECT_EQ(rows[1]["name"], "From Package");
    EXPECT_EQ(rows[1]["enabled"], false);

    EXPECT_EQ(call("mods_remove", {{"profile", "White"}, {"folder", "Packed"}}), "null");
    // Removing a disabled mod deletes it from mods-disabled.
    EXPECT_FALSE(fs::exists(profile("White") / "mods-disabled/Packed"));
    // None of these commands emitted a host event.
    EXPECT_TRUE(host.events.empty());
}

// Another launcher deletes or renames the profile while a mod is added to it: the
// add answers with the missing profile's text, no profile of the old name comes
// back, and the renamed one holds nothing of the mod.
TEST_F(ModCommands, AddIntoAProfileGoneMeanwhileLeavesNothing) {
    // Several folders: the copy goes on into the next one after the profile went.
    for (const char* sub : {"a", "b", "c"}) write(tmp.path() / "pick/Shiny" / sub / "f", "f");
    // The package, like the folder, has entries in more than one subfolder, so the unpack goes on
    // after the profile vanished.
    testzip::write(tmp.path() / "Shiny.bw", {{"orvex_mod.txt", ""}, {"a/f", "f"}, {"b/f", "f"}});
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"deleted", [&] { fs::remove_all(profile("Alice")); }},
        {"renamed", [&] { fs::rename(profile("Alice"), profile("Bob")); }},
    };
    for (const Case& c : cases) {
        for (const char* source : {"pick/Shiny", "Shiny.bw"}) {
            const std::string what = std::string(c.what) + ", " + source;
            // Each round starts from a fresh Alice and no Bob.
            fs::remove_all(profile("Bob"));
            write(profile("Alice") / "profile.json", "{}");
            // The first read once the mod's staging folder is there finds the profile gone.
            bool gone = false;
            // The app's reader is swapped for a wrapper that runs the meanwhile action on the
            // first open after a temporary entry shows up in Alice's mods. It then delegates to a
            // default reader, so the profile disappears in the middle of the copy.
            app.services.files = files::Reader([&](const fs::path& p, files::Links links) {
                if (!gone && testcore::holds_temporary(profile("Alice") / "mods")) {
                    gone = true;
                    c.meanwhile();
                }
                return files::Reader{}.open(p, links);
            });
            // The add reports the vanished profile by its own text, not by an OS error from the
            // copy.
            EXPECT_EQ(error_of("mods_add", {{"profile", "Alice"}, {"path", (tmp.path() / source).string()}}),
                      "There is no profile named Alice.")
                << what;
            EXPECT_TRUE(gone) << what;
            // Continuing the copy must not recreate Alice; after a rename, Bob's mods folder must
            // hold nothing of the mod.
            EXPECT_FALSE(fs::exists(profile("Alice"))) << what;
            if (fs::exists(profile("Bob"))) {
                EXPECT_TRUE(fs::is_empty(profile("Bob") / "mods")) << what;
            }
        }
    }
}

// A mod update killed once its new copy is in, where the file system refuses to swap
// folders: removing or disabling the mod before any listing leaves nothing that
// brings the old copy back at the next listing, whole or half removed.
TEST_F(ModCommands, AnUpdateCutShortNeverBringsTheOldCopyBack) {
    // testcore::replace_killed_at stages a new copy whose manifest says version 2 and stops the
    // replace before the named step. The listing is then summarised as "folder enabled version;"
    // per row.
    struct Case {
        const char* kill_at;  // the step of the replace the update dies before
        const char* command;
        std::string rows;  // what mods_list answers afterwards: folder, enabled, version
    };
    // Removing leaves no rows at all; disabling leaves one disabled row showing the new version
    // "2", never the old "1".
    const Case cases[] = {
        {"unrecord", "mods_remove", ""},
        {"remove", "mods_remove", ""},
        {"unrecord", "mods_set_enabled", R"(Shiny false "2";)"},
        {"remove", "mods_set_enabled", R"(Shiny false "2";)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kill_at) + ", " + c.command);
        fs::remove_all(profile("Alice"));
        write(profile("Alice") / "profile.json", "{}");
        const fs::path mods = profile("Alice") / "mods";
        write(mods / "Shiny/orvex_mod.txt", "version = 1");
        for (const char* f : {"a", "b", "c"}) write(mods / "Shiny/data" / f, f);

        // ASSERT so a case that failed to set up the cut-short update does not go on to check a
        // state it never reached.
        ASSERT_TRUE(testcore::replace_killed_at(
            mods / "Shiny", c.kill_at, [](const fs::path& staged) { write(staged / "orvex_mod.txt", "version = 2"); },
            "orvex_mod.txt"));

        const Json args = std::string(c.command) == "mods_remove"
                              ? Json{{"profile", "Alice"}, {"folder", "Shiny"}}
                              : Json{{"profile", "Alice"}, {"folder", "Shiny"}, {"enabled", false}};
        EXPECT_EQ(call(c.command, args), "null");
        auto list = call("mods_list", {{"profile", "Alice"}});
        ASSERT_TRUE(list) << list.error();
        std::string rows;
        for (const auto& row : Json::parse(*list))
            rows += row["folder"].get<std::string>() + " " + row["enabled"].dump() + " " + row["version"].dump() + ";";
        EXPECT_EQ(rows, c.rows);
        // Neither mods nor mods-disabled may still hold a temporary entry once the command and the
        // listing ran.
        EXPECT_FALSE(testcore::holds_temporary(mods));
        EXPECT_FALSE(testcore::holds_temporary(profile("Alice") / "mods-disabled"));
    }
}

}  // namespace

}  // namespace orvex::mods
