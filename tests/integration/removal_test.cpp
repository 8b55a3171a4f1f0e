// Every removal of a user's item against a file that cannot be removed: the answer
// is the system's error, and what was not removed stays listed under its own name,
// with nothing hidden beside it for each listing to try again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/commands.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "mods/commands.hpp"
#include "mods/mods.hpp"
#include "orvex/files.hpp"
#include "unremovable.hpp"
#include "versions/commands.hpp"
#include "versions/install.hpp"
#include "versions/versions.hpp"

namespace orvex::integration {

namespace fs = std::filesystem;

namespace {

using core::commands::answer;

TEST(Removal, WhatCannotBeRemovedStaysListed) {
    struct Row {
        const char* command;
        nlohmann::json args;
        fs::path item;    // below the data root
        fs::path pinned;  // below the item: the file that cannot be removed
        // Lists as the page's next look does (clearing first); true when the item is there.
        std::function<bool(testcore::Harness&)> listed;
    };
    const Row rows[] = {
        {"delete_profile",
         {{"name", "Alice"}},
         "profiles/Alice",
         "saves/slot1.sav",
         [](testcore::Harness& h) {
             core::profile::clear_leftovers(h.app.layout);
             auto all = core::profile::list(h.app.services.files, h.app.layout);
             return all && std::ranges::any_of(*all, [](const core::Profile& p) { return p.name == "Alice"; });
         }},
        {"mods_remove",
         {{"profile", "Alice"}, {"folder", "Shiny"}},
         "profiles/Alice/mods/Shiny",
         "art/icon.png",
         [](testcore::Harness& h) {
             auto rows = h.call("mods_list", {{"profile", "Alice"}});
             return rows && nlohmann::json::parse(*rows).dump().find(R"("folder":"Shiny")") != std::string::npos;
         }},
        {"remove_version",
         {{"id", "0.2.9"}},
         "versions/0.2.9",
         "orvex",
         [](testcore::Harness& h) {
             versions::install::clear_leftovers(h.app.services.claims, h.app.layout.root);
             return versions::installed(h.app.layout) == std::vector<std::string>{"0.2.9"};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        testcore::Harness h({
            {"delete_profile", answer(core::cmd::delete_profile, "name")},
            {"mods_list", answer(mods::cmd::list, "profile")},
            {"mods_remove", answer(mods::cmd::remove, "profile", "folder")},
            {"remove_version", answer(versions::cmd::remove_version, "id")},
        });
        ASSERT_TRUE(core::cmd::create_profile(h.app, "Alice", ""));
        const fs::path item = h.root.path() / row.item;
        for (const char* name : {"a", "b", "c"}) h.root.write(row.item / "more" / name, name);
        h.root.write(row.item / row.pinned, "keep");
        auto pin = testtempdir::Unremovable::make(item / row.pinned);
        if (!pin) GTEST_SKIP() << "no file here can be made one that cannot be removed";

        const auto refused = h.call(row.command, row.args);
        EXPECT_EQ(refused ? "removed" : refused.error(), pin->error());
        EXPECT_FALSE(testcore::holds_temporary(item.parent_path()));
        EXPECT_TRUE(row.listed(h));
        EXPECT_EQ(files::Reader{}.read(item / row.pinned), "keep");

        // Once it can go, it goes.
        pin->undo();
        EXPECT_EQ(h.call(row.command, row.args), "null");
        EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
        EXPECT_FALSE(row.listed(h));
    }
}

}  // namespace

}  // namespace orvex::integration
