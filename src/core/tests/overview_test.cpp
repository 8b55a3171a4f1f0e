/*
 * Tests the overview command's JSON reply: the profile list, installed versions, the local build
 * and whether its program exists, running games, the launcher version and the data root. The
 * feature hooks (find_exe, fit_profile, installed, finish_move) are replaced with lambdas. Those
 * lambdas record calls and change profiles, showing that each profile is finished and then fitted
 * before anything is listed. The reply's key order, its handling of a non-UTF-8 root, and its
 * failure when profiles cannot be read are checked separately.
 */
#include <gtest/gtest.h>

#include "core/profile.hpp"
#include "core/core_commands.hpp"
#include "core_testsupport.hpp"
#include "orvex/cat.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testcore::Harness;

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    // Only overview is needed here.
    return {
        {"overview", commands::answer(cmd::overview)},
    };
}

TEST(Overview, AnEmptyInstall) {
    // Even with nothing on disk, the reply lists Black and White; White alone has game "white".
    Harness h{rows()};
    auto r = h.call("overview");
    ASSERT_TRUE(r.has_value()) << r.error();
    // json equality ignores key order, so the text checks below pin the order separately.
    EXPECT_EQ(
        json::parse(*r),
        json({{"profiles",
               {{{"name", "Black"}, {"version", "latest"}, {"dataRoot", ""}, {"language", ""}, {"game", ""}},
                {{"name", "White"}, {"version", "latest"}, {"dataRoot", ""}, {"language", ""}, {"game", "white"}}}},
              {"installed", json::array()},
              {"localBuild", nullptr},
              {"localOk", false},
              {"running", json::array()},
              {"launcherVersion", "0.2.9"},
              {"root", h.app.layout.root.string()}}));
    // Keys come in the page's order.
    EXPECT_TRUE(r->starts_with(R"({"profiles":[{"name":"Black")"));
    EXPECT_NE(
        r->find(R"(],"installed":[],"localBuild":null,"localOk":false,"running":[],"launcherVersion":"0.2.9","root":)"),
        std::string::npos);
}

TEST(Overview, LocalBuildAndRunningGames) {
    struct Case {
        std::optional<std::string> local;  // relative to the data root
        bool has_program;
        std::vector<std::string> running;
        json want_local;
        bool want_ok;
        json want_running;
    };
    // No local build gives null and false. A folder without the program gives its path but localOk
    // false; with the program, true. running is sorted by byte value, so "Alpha" precedes "zed"
    // and "Zed" precedes "alpha".
    const Case cases[] = {
        {std::nullopt, false, {}, nullptr, false, json::array()},
        {"empty", false, {"White", "Black"}, "empty", false, {"Black", "White"}},
        {"built", true, {"zed", "Alpha"}, "built", true, {"Alpha", "zed"}},
        {"built", true, {"alpha", "Zed"}, "built", true, {"Zed", "alpha"}},
    };
    for (const auto& c : cases) {
        Harness h{rows()};
        // The program counts as found only when folder/orvex exists. "built" has it and "empty"
        // does not.
        h.app.services.features.find_exe = [](const fs::path& folder) -> std::optional<fs::path> {
            if (fs::exists(folder / "orvex")) return folder / "orvex";
            return std::nullopt;
        };
        fs::create_directories(h.root.path() / "empty");
        h.root.write("built/orvex", "");
        // The stored setting is absolute, and localBuild echoes it unchanged.
        if (c.local) h.app.with_settings([&](Settings& s) { s.local_build = (h.root.path() / *c.local).string(); });
        // Running names need not be profiles; they are reported as given.
        for (const auto& n : c.running) h.app.running->insert(n, 7);
        auto j = json::parse(h.call("overview").value());
        if (c.want_local.is_null())
            EXPECT_TRUE(j["localBuild"].is_null());
        else
            EXPECT_EQ(j["localBuild"], (h.root.path() / c.want_local.get<std::string>()).string());
        EXPECT_EQ(j["localOk"], c.want_ok);
        EXPECT_EQ(j["running"], c.want_running);
    }
}

TEST(Overview, FitsEveryProfileBeforeListing) {
    Harness h{rows()};
    h.root.write("profiles/alice/profile.json", R"({"version": "0.2.9"})");
    std::vector<std::string> fitted;
    // Setting alice's game inside the hook shows up in the reply, so the listing is read after
    // fitting.
    h.app.services.features.fit_profile = [&](App& app, std::string_view name) {
        fitted.emplace_back(name);
        if (name == "alice") (void)profile::set_game(app.services.files, app.layout, name, "white");
    };
    // The installed list is reported in the hook's order, not re-sorted.
    h.app.services.features.installed = [](const layout::Layout&) {
        return std::vector<std::string>{"0.2.10", "0.2.9"};
    };
    auto j = json::parse(h.call("overview").value());
    // Fitted in listing order, the defaults first.
    EXPECT_EQ(fitted, (std::vector<std::string>{"Black", "White", "alice"}));
    EXPECT_EQ(j["profiles"][2]["game"], "white");
    EXPECT_EQ(j["installed"], json({"0.2.10", "0.2.9"}));
}

// A move a killed launcher left half done is finished before the profile is fitted
// and listed, so the page sees where the data is.
TEST(Overview, FinishesMovesBeforeFittingAndListing) {
    Harness h{rows()};
    std::vector<std::string> calls;
    h.app.services.features.finish_move = [&](App& app, std::string_view name) {
        calls.push_back(text::cat("finish ", name));
        // Moving White's data root here shows in dataRoot, so the listing is read after every
        // finish.
        if (name == "White") (void)profile::set_data_root(app.services.files, app.layout, name, "/moved");
    };
    h.app.services.features.fit_profile = [&](App&, std::string_view name) {
        calls.push_back(text::cat("fit ", name));
    };
    auto j = json::parse(h.call("overview").value());
    // Finish and fit interleave per profile rather than running as two passes.
    EXPECT_EQ(calls, (std::vector<std::string>{"finish Black", "fit Black", "finish White", "fit White"}));
    EXPECT_EQ(j["profiles"][1]["dataRoot"], "/moved");
}

TEST(Overview, ShowsRootBytesThatAreNotUtf8AsReplacement) {
    testcore::TempRoot parent;
    // The root's last component holds a byte that is not UTF-8.
    App app(layout::Layout{parent.path() / "r\xff"}, Settings{});
    testcore::RecordingHost host;
    testcore::InlineExecutor ex;
    const auto table = testcore::table_of(rows());
    commands::Dispatcher d(app, host, ex, table);
    std::expected<std::string, std::string> reply;
    d.dispatch("overview", json::object(), [&](auto r) { reply = r; });
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The bad byte appears as U+FFFD in the reply's root, while the rest of the path is unchanged.
    EXPECT_EQ(json::parse(*reply)["root"], parent.path().string() + "/r\xEF\xBF\xBD");
}

TEST(Overview, FailsWithTheSystemTextWhenProfilesCannotBeRead) {
    Harness h{rows()};
    // A file named profiles makes the listing fail, and the error keeps the system's "(os error
    // N)" text.
    h.root.write("profiles", "a file");
    auto r = h.call("overview");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

}  // namespace

}  // namespace orvex::core
