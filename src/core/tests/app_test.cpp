#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/app.hpp"
#include "core/saves_run.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

TEST(App, RunningNamesMatchExactly) {
    App app(layout::Layout{"/r"}, Settings{});
    app.running->insert("Black", 10);
    struct Case {
        const char* name;
        bool running;
    };
    const Case cases[] = {{"Black", true}, {"black", false}, {"Black ", false}, {"White", false}};
    for (const auto& c : cases) EXPECT_EQ(app.is_running(c.name), c.running) << c.name;
    app.running->erase("Black");
    EXPECT_FALSE(app.is_running("Black"));
    EXPECT_EQ(running_text("Black"), "Black is running. Close the game first.");
}

// A run a killed launcher left, recorded in its profile's folder, holds that profile
// while its process lives: a game as a game of this launcher does, a tidy or the
// import against the commands that change the saves.
TEST(App, ARunAKilledLauncherLeftHoldsItsProfileWhileItLives) {
    testcore::TempRoot root;
    App app(root.layout(), Settings{});
    std::filesystem::create_directories(app.layout.profile("Tess"));
    const std::filesystem::path record = app.layout.profile("Tess") / saves_run::FILE_NAME;
    testcore::Sleeper left;
    const auto pid = static_cast<std::uint64_t>(left.pid());
    const auto held = [&](std::string_view name) {
        auto claim = hold_saves(app, name);
        return claim ? std::string("held") : claim.error();
    };

    struct Case {
        const claims::Kind& run;
        bool running;
        std::string saves;  // what hold_saves answers: the refusal, or "held"
    } cases[] = {
        {saves_claims::game, true, "held"},
        {saves_claims::tidy, false, tidying_text("Tess")},
        {saves_claims::import, false, importing_text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.id);
        const auto line = saves_run::record(files::Reader{}, c.run, pid);
        ASSERT_TRUE(line);
        ASSERT_TRUE(files::write_atomic(record, *line));
        EXPECT_EQ(app.is_running("Tess"), c.running);
        EXPECT_EQ(held("Tess"), c.saves);
        // Only the profile of that exact name, never a path that leads to its folder.
        for (const char* other : {"tess", "Tess/.", "White"}) {
            EXPECT_FALSE(app.is_running(other)) << other;
            EXPECT_EQ(held(other), "held") << other;
        }
    }

    ASSERT_TRUE(files::write_atomic(record, *saves_run::record(files::Reader{}, saves_claims::game, pid)));
    ASSERT_TRUE(left.end());
    EXPECT_FALSE(app.is_running("Tess"));
    EXPECT_EQ(held("Tess"), "held");
    EXPECT_TRUE(app.running->snapshot().empty());
}

TEST(App, SettingsAreACopy) {
    Settings s;
    s.token = "t";
    App app(layout::Layout{"/r"}, s);
    Settings copy = app.settings();
    copy.token = "changed";
    EXPECT_EQ(app.settings().token, "t");
    app.with_settings([](Settings& live) { live.token = "new"; });
    EXPECT_EQ(app.settings().token, "new");
}

TEST(App, PendingJoinIsTakenOnce) {
    App app(layout::Layout{"/r"}, Settings{});
    EXPECT_FALSE(app.take_pending_join());
    app.set_pending_join("A");
    app.set_pending_join("B");
    EXPECT_EQ(app.take_pending_join(), "B");
    EXPECT_FALSE(app.take_pending_join());
}

}  // namespace

}  // namespace orvex::core
