/*
 * Exercises the settings commands through a test Harness that dispatches a command name with JSON
 * arguments to a fresh App, checking both the JSON answer and what ends up in the settings file.
 * Every test builds its own Harness from rows(), so no state carries between tests; some seed the
 * in-memory settings with with_settings before calling. The tests cover defaults without a file,
 * trimming and token handling in save_settings, removal of leftovers from killed saves, the exact
 * bytes and mode of a written file, and a change that stays in memory after a failed write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/core_commands.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testcore::Harness;

// Gives a marker that no settings JSON can equal when the read fails, so a missing file shows up
// as a plain mismatch instead of stopping the test.
std::string slurp(const fs::path& p) {
    auto r = files::Reader{}.read(p);
    return r ? *r : std::string("<missing>");
}

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    // The strings after each handler are the JSON argument keys its parameters take, in order, as
    // the save_settings and set_* calls below use them.
    return {
        {"get_settings", commands::answer(cmd::get_settings)},
        {"save_settings", commands::answer(cmd::save_settings, "repo", "token", "indexUrl", "localBuild")},
        {"get_auto_update", commands::answer(cmd::get_auto_update)},
        {"set_auto_update", commands::answer(cmd::set_auto_update, "on")},
        {"get_pre_releases", commands::answer(cmd::get_pre_releases)},
        {"set_pre_releases", commands::answer(cmd::set_pre_releases, "on")},
        {"overview", commands::answer(cmd::overview)},
    };
}

// With no settings file, each getter answers from the built-in defaults, and reading them does not
// create the file.
TEST(SettingsCommands, DefaultsWithoutAFile) {
    Harness h{rows()};
    EXPECT_EQ(h.call("get_settings"),
              R"({"repo":"Project-Dunel/orvex","tokenSet":false,"indexUrl":"","localBuild":null})");
    EXPECT_EQ(h.call("get_auto_update"), "true");
    EXPECT_EQ(h.call("get_pre_releases"), "false");
    EXPECT_FALSE(fs::exists(h.app.layout.settings_file()));
}

// Each case starts from a stored token "old" and local build "/was", so the expected token and
// local_build show whether save_settings kept, replaced or cleared them.
TEST(SettingsCommands, SaveSettingsTrimsAndKeepsTheTokenPrivate) {
    struct Case {
        json args;
        const char* want;   // the answer
        const char* token;  // the stored token afterwards
        std::optional<std::string> local_build;
    };
    // A blank repo falls back to the default and other strings are trimmed. An absent or null
    // token keeps the stored one, while an empty or blank token clears it. A localBuild that is
    // absent, null or blank ends as none, even though "/was" was stored.
    const Case cases[] = {
        {{{"repo", "   "}, {"indexUrl", ""}},
         R"({"repo":"Project-Dunel/orvex","tokenSet":true,"indexUrl":"","localBuild":null})",
         "old",
         std::nullopt},
        {{{"repo", " me/fork "}, {"token", nullptr}, {"indexUrl", " https://i/x.json\n"}, {"localBuild", nullptr}},
         R"({"repo":"me/fork","tokenSet":true,"indexUrl":"https://i/x.json","localBuild":null})",
         "old",
         std::nullopt},
        {{{"repo", "r"}, {"token", ""}, {"indexUrl", ""}},
         R"({"repo":"r","tokenSet":false,"indexUrl":"","localBuild":null})",
         "",
         std::nullopt},
        {{{"repo", "r"}, {"token", " \t "}, {"indexUrl", ""}, {"localBuild", "  "}},
         R"({"repo":"r","tokenSet":false,"indexUrl":"","localBuild":null})",
         "",
         std::nullopt},
        {{{"repo", "r"}, {"token", " new-secret "}, {"indexUrl", ""}, {"localBuild", " /b "}},
         R"({"repo":"r","tokenSet":true,"indexUrl":"","localBuild":"/b"})",
         "new-secret",
         "/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Harness h{rows()};
        h.app.with_settings([](Settings& s) {
            s.token = "old";
            s.local_build = "/was";
        });
        auto r = h.call("save_settings", c.args);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, c.want);
        // get_settings afterwards gives the same text, so save_settings answers with the view of
        // what it stored.
        EXPECT_EQ(h.call("get_settings"), c.want);
        const Settings s = h.app.settings();
        EXPECT_EQ(s.token, c.token);
        EXPECT_EQ(s.local_build, c.local_build);
        const std::string file = slurp(h.app.layout.settings_file());
        // The file holds exactly the serialized in-memory settings, so disk and memory agree after
        // every case.
        EXPECT_EQ(file, s.serialize().value());
        // For a non-empty token, the answer must not contain it; only tokenSet tells whether one
        // is stored.
        if (*c.token) {
            EXPECT_EQ(r->find(c.token), std::string::npos);
        }
    }
}

// What killed saves left (the older fixed settings.tmp among them) goes at the next
// save or listing; the temporary file of another launcher's save under way stays.
TEST(SettingsCommands, KilledSavesLeftoversGoAtTheNextSaveOrListing) {
    // Both a write and the read-only listing run the cleanup, so each is tried on a fresh Harness.
    for (const char* next : {"set_auto_update", "overview"}) {
        Harness h{rows()};
        const fs::path file = h.app.layout.settings_file();
        const fs::path old_tmp = h.root.write("launcher/settings.tmp", "stale");
        // A name shaped like a save's temporary file, left behind as if its writer had been
        // killed.
        const fs::path killed = h.root.write("launcher/.orvex-0123456789abcdef", "half");
        // An open AtomicFile stands for another launcher's save still in progress; its temporary
        // file must survive the cleanup.
        auto live = files::AtomicFile::create(file, 0600);
        ASSERT_TRUE(live);
        // overview takes no arguments, while set_auto_update needs "on".
        ASSERT_TRUE(h.call(next, next == std::string("overview") ? json::object() : json{{"on", false}})) << next;
        EXPECT_FALSE(fs::exists(old_tmp)) << next;
        EXPECT_FALSE(fs::exists(killed)) << next;
        EXPECT_TRUE(fs::exists(live->temp_path())) << next;
    }
}

TEST(SettingsCommands, SwitchesWriteTheFile) {
    Harness h{rows()};
    h.root.write("launcher/settings.json", R"({"pre_releases": true, "unknown": 1})");
    // Loading the file into memory first means the next save keeps pre_releases true, drops the
    // unknown key and writes every default field in fixed order.
    h.app.with_settings([&](Settings& s) { s = Settings::load(files::Reader{}, h.app.layout.settings_file()); });
    ASSERT_EQ(h.call("set_auto_update", {{"on", false}}), "null");
    EXPECT_EQ(slurp(h.app.layout.settings_file()),
              "{\n"
              "  \"repo\": \"Project-Dunel/orvex\",\n"
              "  \"token\": \"\",\n"
              "  \"index_url\": \"\",\n"
              "  \"local_build\": null,\n"
              "  \"roms\": [],\n"
              "  \"auto_update\": false,\n"
              "  \"pre_releases\": true\n"
              "}\n");
    // The rewritten file must be readable and writable by the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(h.app.layout.settings_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(h.call("get_auto_update"), "false");
    ASSERT_EQ(h.call("set_pre_releases", {{"on", false}}), "null");
    EXPECT_EQ(h.call("get_pre_releases"), "false");
    // A string where a boolean belongs is refused with an error naming the argument key and the
    // command.
    EXPECT_EQ(
        h.call("set_pre_releases", {{"on", "no"}}),
        std::unexpected(std::string(
            "invalid args `on` for command `set_pre_releases`: invalid type: string \"no\", expected a boolean")));
}

TEST(SettingsCommands, AFailedSaveKeepsTheChangeInMemory) {
    Harness h{rows()};
    // A regular file where the launcher folder belongs makes every save fail.
    h.root.write("launcher", "a file in the way");
    for (const char* cmd : {"set_pre_releases", "set_auto_update"}) {
        auto r = h.call(cmd, {{"on", true}});
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().starts_with("Could not save the settings: ")) << r.error();
        // The error carries the system's own text and error number after the fixed prefix.
        EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
    }
    // The failed write did not undo set_pre_releases true in memory.
    EXPECT_EQ(h.call("get_pre_releases"), "true");
    auto r = h.call("save_settings", {{"repo", "x/y"}, {"indexUrl", ""}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Could not save the settings: "));
    // save_settings also applies the new repo in memory before its write fails.
    EXPECT_EQ(h.app.settings().repo, "x/y");
}

}  // namespace

}  // namespace orvex::core
