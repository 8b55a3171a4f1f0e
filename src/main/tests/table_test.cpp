// The launcher's command table as the page relies on it: every name, where it
// runs and the keys it reads.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_testsupport.hpp"
#include "main/commands_table.hpp"
#include "orvex/files.hpp"

namespace orvex::main {

namespace {

using core::commands::RunsOn;
using Json = nlohmann::json;

// The test's own record of one command: where it must run and sample arguments. Sample values are
// typed as the handler takes them, e.g. 1 for a number, true for a flag and ["x"] for a list of
// paths.
struct Expected {
    RunsOn where;
    // Every key the command reads, with a value of the type it takes.
    Json args = Json::object();
};

// Kept in a function-local static so every test reads the same map. Its names must equal the
// table's names, which HoldsEveryPageCommandWhereItRuns checks by size and by lookup.
const std::map<std::string, Expected>& expected() {
    static const std::map<std::string, Expected> e = {
        {"play", {RunsOn::ui, {{"name", "x"}, {"join", "x"}, {"layout", "x"}}}},
        {"overview", {RunsOn::ui}},
        {"create_profile", {RunsOn::ui, {{"name", "x"}, {"version", "x"}}}},
        {"rename_profile", {RunsOn::ui, {{"from", "x"}, {"to", "x"}}}},
        {"duplicate_profile", {RunsOn::ui, {{"name", "x"}}}},
        {"delete_profile", {RunsOn::ui, {{"name", "x"}}}},
        {"set_profile_version", {RunsOn::ui, {{"name", "x"}, {"version", "x"}}}},
        {"set_profile_data_root", {RunsOn::ui, {{"name", "x"}, {"path", "x"}}}},
        {"set_profile_language", {RunsOn::ui, {{"name", "x"}, {"language", "x"}}}},
        {"set_profile_game", {RunsOn::ui, {{"name", "x"}, {"game", "x"}}}},
        {"rom_library", {RunsOn::task}},
        {"add_roms", {RunsOn::task, {{"paths", {"x"}}}}},
        {"remove_rom", {RunsOn::ui, {{"path", "x"}}}},
        {"locate_rom", {RunsOn::task, {{"path", "x"}, {"to", "x"}}}},
        {"cover_art", {RunsOn::task, {{"game", "x"}}}},
        {"species_art", {RunsOn::task, {{"species", 1}, {"game", "x"}}}},
        {"item_art", {RunsOn::task, {{"item", 1}}}},
        {"badge_art", {RunsOn::task, {{"game", "x"}}}},
        {"player_art", {RunsOn::task, {{"game", "x"}, {"female", true}}}},
        {"saves", {RunsOn::task, {{"profile", "x"}}}},
        {"set_current_save", {RunsOn::ui, {{"profile", "x"}, {"slot", 1}}}},
        {"old_saves_pending", {RunsOn::ui}},
        {"import_old_saves", {RunsOn::task}},
        {"tidy_saves", {RunsOn::task}},
        {"list_remote", {RunsOn::pool}},
        {"install_version", {RunsOn::pool, {{"tag", "x"}}}},
        {"remove_version", {RunsOn::ui, {{"id", "x"}}}},
        {"move_profile_data", {RunsOn::pool, {{"name", "x"}, {"to", "x"}}}},
        {"open_folder", {RunsOn::ui, {{"what", "x"}, {"profile", "x"}}}},
        {"get_settings", {RunsOn::ui}},
        {"save_settings", {RunsOn::ui, {{"repo", "x"}, {"token", "x"}, {"indexUrl", "x"}, {"localBuild", "x"}}}},
        {"get_auto_update", {RunsOn::ui}},
        {"set_auto_update", {RunsOn::ui, {{"on", true}}}},
        {"get_pre_releases", {RunsOn::ui}},
        {"set_pre_releases", {RunsOn::ui, {{"on", true}}}},
        {"take_pending_join", {RunsOn::ui}},
        {"mods_list", {RunsOn::ui, {{"profile", "x"}}}},
        {"mods_set_enabled", {RunsOn::ui, {{"profile", "x"}, {"folder", "x"}, {"enabled", true}}}},
        {"mods_remove", {RunsOn::ui, {{"profile", "x"}, {"folder", "x"}}}},
        {"mods_inspect", {RunsOn::ui, {{"path", "x"}}}},
        {"mods_add", {RunsOn::ui, {{"profile", "x"}, {"path", "x"}}}},
        {"catalog_list", {RunsOn::pool}},
        {"catalog_install", {RunsOn::pool, {{"profile", "x"}, {"index", 0}, {"id", "x"}}}},
    };
    return e;
}

// Equal sizes and every expected name being found together mean the two name sets match, given no
// duplicate names in the table. The last check shows lookup is case-sensitive: "Overview" must not
// find "overview".
TEST(LauncherTable, HoldsEveryPageCommandWhereItRuns) {
    const auto& table = main::table();
    EXPECT_EQ(table.size(), expected().size());
    for (const auto& [name, e] : expected()) {
        const auto* c = table.find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->runs_on, e.where) << name;
    }
    EXPECT_EQ(table.find("Overview"), nullptr);
}

// One command of the page's map: its name and the keys of its arguments.
struct PageCommand {
    std::string name;
    std::vector<std::string> keys;
};

// The page's map of launcher commands, the object literal
// `LAUNCHER_COMMANDS = { name: ["key", ...], ... }`, in the order written.
std::vector<PageCommand> page_commands() {
    // ORVEX_PAGE_COMMANDS names the page's source file. A failed read is recorded as a failure and
    // yields an empty list, which the caller then fails on as well.
    auto text = files::Reader{}.read(ORVEX_PAGE_COMMANDS);
    if (!text) {
        ADD_FAILURE() << text.error();
        return {};
    }
    const std::string_view all = *text;
    constexpr std::string_view opening = "LAUNCHER_COMMANDS = {";
    auto at = all.find(opening);
    if (at == std::string_view::npos) {
        ADD_FAILURE() << "no `" << opening << "` in " << ORVEX_PAGE_COMMANDS;
        return {};
    }
    // The parser works on at, a single cursor shared by the lambdas below, and each of them
    // advances it past what it consumed.
    at += opening.size();
    const auto blanks = [&] {
        while (at < all.size() && std::isspace(static_cast<unsigned char>(all[at]))) ++at;
    };
    // Skips whitespace, then consumes c only if it is next. Otherwise at is left on that
    // character, so a caller can try it as an optional separator.
    const auto take = [&](char c) {
        blanks();
        if (at >= all.size() || all[at] != c) return false;
        ++at;
        return true;
    };
    // A name is a run of letters, digits and underscores. An empty result means no name stood at
    // the cursor.
    const auto name = [&] {
        blanks();
        const auto from = at;
        while (at < all.size() && (std::isalnum(static_cast<unsigned char>(all[at])) || all[at] == '_')) ++at;
        return std::string(all.substr(from, at - from));
    };
    // A key is the text between two double quotes, with no escape handling, and the cursor ends
    // just after the closing quote. For `"name", "join"` the first call yields name and leaves at
    // on the comma.
    const auto quoted = [&]() -> std::optional<std::string> {
        blanks();
        if (at >= all.size() || all[at] != '"') return std::nullopt;
        const auto close = all.find('"', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string s(all.substr(at + 1, close - at - 1));
        at = close + 1;
        return s;
    };
    std::vector<PageCommand> out;
    // The loop ends at the map's closing brace. Each pass reads `name: [`, then keys until `]`,
    // then an optional comma, so `play: ["name", "join"],` gives {play, {name, join}}.
    while (!take('}')) {
        PageCommand c{name(), {}};
        // read turns false at the first missing piece and stays false. At the end of the text,
        // take('}') fails and name() yields empty, so an unclosed map also fails instead of
        // looping.
        bool read = !c.name.empty() && take(':') && take('[');
        while (read && !take(']')) {
            auto key = quoted();
            read = key.has_value();
            if (read) c.keys.push_back(std::move(*key));
            // Commas between keys are optional, so a trailing comma before `]` is accepted too.
            take(',');
        }
        // Shows up to 40 characters from where parsing stopped, so the message points at the part
        // it could not read.
        if (!read) {
            ADD_FAILURE() << ORVEX_PAGE_COMMANDS << ": the command map is not `name: [\"key\", ...],` at "
                          << all.substr(at, 40);
            return {};
        }
        // The comma after an entry is optional as well, so the last entry may end with or without
        // one.
        take(',');
        out.push_back(std::move(c));
    }
    return out;
}

// Names both ways against the table; keys both ways against the keys the launcher
// reads (the table's, as ReadsTheKeysThePageSends holds them).
TEST(LauncherTable, HoldsTheNamesAndKeysOfThePageCommandMap) {
    // Each key list is turned into a set, and names go into a map, so a repeated key shows as a
    // size difference and a repeated name as a failed emplace.
    const auto listed = page_commands();
    ASSERT_FALSE(listed.empty()) << "no commands found in " << ORVEX_PAGE_COMMANDS;
    std::map<std::string, std::set<std::string>> page;
    for (const auto& c : listed) {
        const std::set<std::string> keys(c.keys.begin(), c.keys.end());
        EXPECT_EQ(keys.size(), c.keys.size()) << c.name << ": the page lists a key twice";
        EXPECT_TRUE(page.emplace(c.name, keys).second) << c.name << ": the page lists it twice";
    }
    const auto names = main::table().names();
    const std::set<std::string> launcher(names.begin(), names.end());
    // Every name the table answers must appear in the page's map.
    for (const auto& name : launcher)
        EXPECT_TRUE(page.contains(name)) << name << ": a command the page's map does not name";
    for (const auto& [name, sent] : page) {
        if (!launcher.contains(name)) {
            ADD_FAILURE() << name << ": the page sends it, no command answers it";
            continue;
        }
        const auto e = expected().find(name);
        // A name the table answers but expected() lacks has no key list to compare, so it is
        // skipped here.
        if (e == expected().end()) continue;  // HoldsEveryPageCommandWhereItRuns names it
        std::set<std::string> read;
        // Only the sample's key names matter here; the values serve ReadsTheKeysThePageSends.
        for (const auto& [key, value] : e->second.args.items()) read.insert(key);
        for (const auto& key : sent)
            EXPECT_TRUE(read.contains(key)) << name << ": the page sends `" << key << "`, the command does not read it";
        for (const auto& key : read)
            EXPECT_TRUE(sent.contains(key)) << name << ": the command reads `" << key << "`, the page does not send it";
    }
}

// Each key in turn holds a value no key accepts while the others are right: the
// answer names that key, so a key read under another name than the page sends
// shows here. No body runs, since a refused key is the answer.
TEST(LauncherTable, ReadsTheKeysThePageSends) {
    // The harness calls the commands through the same table that the launcher uses.
    testcore::Harness h(main::table());
    for (const auto& [name, e] : expected()) {
        for (const auto& [key, value] : e.args.items()) {
            Json args = e.args;
            // An array holding an empty array is not a string, number, bool or list of strings.
            // The reader should refuse exactly this key while the others, copied from the correct
            // sample, still pass.
            args[key] = Json::array({Json::array()});
            auto r = h.call(name, args);
            ASSERT_FALSE(r) << name << " " << key;
            // Only the prefix naming the key and command is fixed; the reason after it comes from
            // the argument reader and is not checked.
            EXPECT_TRUE(r.error().starts_with("invalid args `" + key + "` for command `" + name + "`: "))
                << name << ": " << r.error();
        }
    }
}

// Under the table's rule, a name registered twice would make make_table fail. Matching the cached
// table's size shows a fresh build gives the same count.
TEST(LauncherTable, RegistersEveryNameOnce) {
    auto made = main::make_table();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->size(), main::table().size());
}

// A NUL would cut a path short in every system call ("cut.bw\0.txt" would name
// "cut.bw"): every argument that becomes a path refuses it before the command runs.
TEST(LauncherTable, PathArgumentsRefuseANul) {
    testcore::Harness h(main::table());
    // Built from the harness root, then cut.bw, a NUL byte and .txt. std::string(1, '\0') is
    // needed because a string literal would end at the NUL.
    const std::string cut = (h.root.path() / "cut.bw").string() + std::string(1, '\0') + ".txt";
    // The string's JSON text, with the NUL written as a JSON escape, as the expected error message
    // quotes it.
    const std::string shown = nlohmann::json(cut).dump();
    // The cases include an element inside the add_roms list and each of locate_rom's two path
    // keys.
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
        // The whole message must match, so the NUL is refused by the argument reader with the key
        // and command named in front.
        EXPECT_EQ(r.error(), std::string("invalid args `") + c.key + "` for command `" + c.command +
                                 "`: invalid value: string " + shown + ", expected a path without a NUL character")
            << c.command;
    }
    // save_settings is the case that would write the settings file. Its absence shows the refusal
    // came before any command body ran.
    EXPECT_FALSE(std::filesystem::exists(h.root.layout().settings_file()));
}

}  // namespace

}  // namespace orvex::main
