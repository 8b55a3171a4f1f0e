// The launcher's command table as the page relies on it: every name, and where it runs.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core_testsupport.hpp"
#include "main/commands_table.hpp"

namespace orvex::main {

namespace {

using core::commands::RunsOn;

TEST(LauncherTable, HoldsEveryPageCommandWhereItRuns) {
    const std::map<std::string, RunsOn> expected = {
        {"play", RunsOn::ui},
        {"overview", RunsOn::ui},
        {"create_profile", RunsOn::ui},
        {"rename_profile", RunsOn::ui},
        {"duplicate_profile", RunsOn::ui},
        {"delete_profile", RunsOn::ui},
        {"set_profile_version", RunsOn::ui},
        {"set_profile_data_root", RunsOn::ui},
        {"set_profile_language", RunsOn::ui},
        {"set_profile_game", RunsOn::ui},
        {"rom_library", RunsOn::task},
        {"add_roms", RunsOn::task},
        {"remove_rom", RunsOn::ui},
        {"locate_rom", RunsOn::task},
        {"cover_art", RunsOn::task},
        {"species_art", RunsOn::task},
        {"item_art", RunsOn::task},
        {"badge_art", RunsOn::task},
        {"player_art", RunsOn::task},
        {"saves", RunsOn::task},
        {"set_current_save", RunsOn::ui},
        {"old_saves_pending", RunsOn::ui},
        {"import_old_saves", RunsOn::task},
        {"tidy_saves", RunsOn::task},
        {"list_remote", RunsOn::pool},
        {"install_version", RunsOn::pool},
        {"remove_version", RunsOn::ui},
        {"move_profile_data", RunsOn::pool},
        {"open_folder", RunsOn::ui},
        {"get_settings", RunsOn::ui},
        {"save_settings", RunsOn::ui},
        {"get_auto_update", RunsOn::ui},
        {"set_auto_update", RunsOn::ui},
        {"get_pre_releases", RunsOn::ui},
        {"set_pre_releases", RunsOn::ui},
        {"take_pending_join", RunsOn::ui},
        {"mods_list", RunsOn::ui},
        {"mods_set_enabled", RunsOn::ui},
        {"mods_remove", RunsOn::ui},
        {"mods_inspect", RunsOn::ui},
        {"mods_add", RunsOn::ui},
        {"catalog_list", RunsOn::pool},
        {"catalog_install", RunsOn::pool},
    };
    ASSERT_EQ(expected.size(), 43u);
    const auto& table = main::table();
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [name, where] : expected) {
        const auto* c = table.find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->runs_on, where) << name;
    }
    EXPECT_EQ(table.find("Overview"), nullptr);
}

TEST(LauncherTable, RegistersEveryNameOnce) {
    auto made = main::make_table();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->size(), main::table().size());
}

// A NUL would cut a path short in every system call ("cut.bw\0.txt" would name
// "cut.bw"): every argument that becomes a path refuses it before the command runs.
TEST(LauncherTable, PathArgumentsRefuseANul) {
    testcore::Harness h;
    const std::string cut = (h.root.path() / "cut.bw").string() + std::string(1, '\0') + ".txt";
    const std::string shown = nlohmann::json(cut).dump();
    const struct Case {
        const char* command;
        const char* key;
        nlohmann::json args;
    } cases[] = {
        {"mods_add", "path", {{"profile", "Black"}, {"path", cut}}},
        {"mods_inspect", "path", {{"path", cut}}},
        {"add_roms", "paths", {{"paths", {"/tmp", cut}}}},
        {"locate_rom", "path", {{"path", cut}, {"to", "/tmp/game.nds"}}},
        {"locate_rom", "to", {{"path", "/tmp/game.nds"}, {"to", cut}}},
        {"remove_rom", "path", {{"path", cut}}},
        {"set_profile_data_root", "path", {{"name", "Black"}, {"path", cut}}},
        {"move_profile_data", "to", {{"name", "Black"}, {"to", cut}}},
        {"save_settings", "localBuild", {{"repo", ""}, {"token", nullptr}, {"indexUrl", ""}, {"localBuild", cut}}},
    };
    for (const auto& c : cases) {
        auto r = h.call(c.command, c.args);
        ASSERT_FALSE(r) << c.command;
        EXPECT_EQ(r.error(), std::string("invalid args `") + c.key + "` for command `" + c.command +
                                 "`: invalid value: string " + shown + ", expected a path without a NUL character")
            << c.command;
    }
    EXPECT_FALSE(std::filesystem::exists(h.root.layout().settings_file()));
}

}  // namespace

}  // namespace orvex::main
