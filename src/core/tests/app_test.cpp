#include <gtest/gtest.h>

#include "core/app.hpp"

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
