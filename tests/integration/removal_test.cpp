// Every removal of a user's item against a file that cannot be removed: the answer
// is the system's error, and what was not removed stays listed under its own name,
// as it was (what makes it the item goes last), with nothing hidden beside it for each
// listing to try again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
#include "zip_writer.hpp"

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
        // What makes the item what it is: gone only after everything else.
        std::vector<std::pair<fs::path, std::string>> own;
        // The item as the page's next look shows it (clearing first); empty when absent.
        std::function<std::string(testcore::Harness&)> listed;
    };
    const Row rows[] = {
        {"delete_profile",
         {{"name", "Alice"}},
         "profiles/Alice",
         "saves/slot1.sav",
         {},  // profile.json, written by the profile commands
         [](testcore::Harness& h) {
             core::profile::clear_leftovers(h.app.layout);
             auto all = core::profile::list(h.app.services.files, h.app.layout);
             for (const core::Profile& p : all.value_or(std::vector<core::Profile>{}))
                 if (p.name == "Alice") return core::to_json(p).dump();
             return std::string();
         }},
        {"mods_remove",
         {{"profile", "Alice"}, {"folder", "Shiny"}},
         "profiles/Alice/mods/Shiny",
         "sounds/chime.wav",
         {{"orvex_mod.txt", "name = Shiny Things\nversion = 1.2\ngame = white\nicon = art/icon.png\n"},
          {"quillane.json", R"({"id": "shiny-things", "version": "1.3"})"},
          {"art/icon.png", testzip::png_header(32, 32)}},
         [](testcore::Harness& h) {
             auto rows = h.call("mods_list", {{"profile", "Alice"}});
             for (const auto& row : nlohmann::json::parse(rows.value_or("[]")))
                 if (row["folder"] == "Shiny") return row.dump();
             return std::string();
         }},
        {"remove_version",
         {{"id", "0.2.9"}},
         "versions/0.2.9",
         "bin/data.pak",  // beside the program, in the folder that leads to it
         {{"bin/orvex", "#!/bin/sh\n"}},
         [](testcore::Harness& h) {
             versions::install::clear_leftovers(h.app.services.claims, h.app.layout.root);
             if (versions::installed(h.app.layout) != std::vector<std::string>{"0.2.9"}) return std::string();
             return versions::find_exe(h.app.layout.version("0.2.9")).value_or("none").string();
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
        testcore::TempRoot games;
        ASSERT_TRUE(core::cmd::create_profile(h.app, "Alice", ""));
        ASSERT_TRUE(core::profile::set_data_root(h.app.services.files, h.app.layout, "Alice", games.path().string()));
        ASSERT_TRUE(core::profile::set_version(h.app.services.files, h.app.layout, "Alice", "0.3.0"));
        const fs::path item = h.root.path() / row.item;
        for (const char* name : {"a", "b", "c"}) h.root.write(row.item / "more" / name, name);
        for (const auto& [path, bytes] : row.own) h.root.write(row.item / path, bytes);
        h.root.write(row.item / row.pinned, "keep");
        const std::string before = row.listed(h);
        ASSERT_NE(before, "");
        auto pin = testtempdir::Unremovable::make(item / row.pinned);
        if (!pin) GTEST_SKIP() << "no file here can be made one that cannot be removed";

        const auto refused = h.call(row.command, row.args);
        EXPECT_EQ(refused ? "removed" : refused.error(), pin->error());
        EXPECT_FALSE(testcore::holds_temporary(item.parent_path()));
        EXPECT_EQ(row.listed(h), before);
        EXPECT_EQ(files::Reader{}.read(item / row.pinned), "keep");

        // Once it can go, it goes.
        pin->undo();
        EXPECT_EQ(h.call(row.command, row.args), "null");
        EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
        EXPECT_EQ(row.listed(h), "");
    }
}

}  // namespace

}  // namespace orvex::integration
