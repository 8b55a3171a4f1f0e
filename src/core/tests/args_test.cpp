/*
 * Tests how commands::Args decodes each kind of argument and the exact texts of its errors. decode
 * reads one key with the getter chosen by a kind word and flattens the outcome to "ok: <json>" or
 * "error: <text>", so a single table of strings can describe every case. Cases that name a command
 * expect the longer texts that mention that command. A null command builds Args without a name and
 * gets the shell's shorter texts.
 */
#include <gtest/gtest.h>

#include "core/commands.hpp"

namespace orvex::core {

namespace {

using commands::Args;

// Decodes `key` with the reader named by `kind` and returns the value or the error as text.
std::string decode(const Args& a, std::string_view kind, std::string_view key) {
    // show handles both plain and optional results. The requires-check picks the optional branch
    // when the value has has_value, printing "null" for an empty optional and the JSON of the
    // inner value otherwise.
    auto show = [](const auto& r) -> std::string {
        if (!r) return "error: " + r.error();
        if constexpr (requires { r->has_value(); })
            return "ok: " + (*r ? nlohmann::json(**r).dump() : std::string("null"));
        else
            return "ok: " + nlohmann::json(*r).dump();
    };
    // Each kind word maps to one get<T> call. For example, "u32" with {"slot":4294967296} exceeds
    // the range, giving the "invalid value: integer ..., expected u32" text, while {"slot":"5"}
    // gives "invalid type" instead.
    if (kind == "text") return show(a.get<std::string>(key));
    if (kind == "optional_text") return show(a.get<std::optional<std::string>>(key));
    if (kind == "boolean") return show(a.get<bool>(key));
    if (kind == "u16") return show(a.get<std::uint16_t>(key));
    if (kind == "u32") return show(a.get<std::uint32_t>(key));
    // "position" reads a std::size_t, whose errors name the type usize, as the catalog_install
    // cases expect for -1 and null.
    if (kind == "position") return show(a.get<std::size_t>(key));
    if (kind == "paths") return show(a.get<std::vector<std::filesystem::path>>(key));
    // The whole-number result is printed through its value field and not through show. So
    // {"rid":7.0} and {"rid":7} both print "ok: 7", and -0.0 prints "ok: 0".
    if (kind == "whole") {
        auto r = a.get<commands::WholeNumber>(key);
        return r ? "ok: " + std::to_string(r->value) : "error: " + r.error();
    }
    if (kind == "optional_whole") {
        auto r = a.get<std::optional<commands::WholeNumber>>(key);
        if (!r) return "error: " + r.error();
        return *r ? "ok: " + std::to_string((*r)->value) : "ok: null";
    }
    // tree takes the raw JSON subtree and checks it with json::read_record. Its error then goes
    // through a.invalid, so the text gains the key and, when one is set, the command, as the last
    // two cases show.
    if (kind == "tree") {
        auto r = a.get<std::optional<json::Value>>(key);
        if (!r) return "error: " + r.error();
        if (!*r) return "ok: null";
        std::string title;
        auto read = json::read_record(**r, "struct Options", {{"title", true, false, json::into(title)}});
        return read ? "ok: " + title : "error: " + a.invalid(key, read.error());
    }
    // An unknown kind returns a text that no case expects, so a typo in the table fails the
    // comparison instead of passing.
    return "bad kind";
}

// Whole-number cases follow how JavaScript sends numbers. 2^53−1 = 9007199254740991 is accepted,
// while 2^53 = 9007199254740992 is rejected even when written as 9007199254740992.0. Fractions,
// negatives, strings and null all fail with the same text.
TEST(Args, DecodingAndItsTexts) {
    // want holds the full expected string, including the "ok: " or "error: " prefix that decode
    // adds.
    struct Case {
        const char* command;
        const char* args;
        const char* kind;
        const char* key;
        const char* want;
    };
    // A null command stands for the shell's own messages and their shorter texts.
    const Case cases[] = {
        {"play", R"({"name":"Black"})", "text", "name", R"(ok: "Black")"},
        {"play", R"({})", "text", "name",
         "error: invalid args `name` for command `play`: command play missing required key name"},
        {"play", R"({"name":null})", "text", "name",
         "error: invalid args `name` for command `play`: invalid type: null, expected a string"},
        {"play", R"({"name":5})", "text", "name",
         "error: invalid args `name` for command `play`: invalid type: integer `5`, expected a string"},
        {"play", R"({"name":"a","join":null})", "optional_text", "join", "ok: null"},
        {"play", R"({"name":"a"})", "optional_text", "join", "ok: null"},
        {"play", R"({"join":"X"})", "optional_text", "join", R"(ok: "X")"},
        {"play", R"({"join":true})", "optional_text", "join",
         "error: invalid args `join` for command `play`: invalid type: boolean `true`, expected a string"},
        {"set_current_save", R"({"slot":"5"})", "u32", "slot",
         "error: invalid args `slot` for command `set_current_save`: invalid type: string \"5\", expected u32"},
        {"set_current_save", R"({"slot":5})", "u32", "slot", "ok: 5"},
        {"set_current_save", R"({"slot":4294967295})", "u32", "slot", "ok: 4294967295"},
        {"set_current_save", R"({"slot":4294967296})", "u32", "slot",
         "error: invalid args `slot` for command `set_current_save`: invalid value: integer `4294967296`, expected "
         "u32"},
        {"set_current_save", R"({"slot":1.5})", "u32", "slot",
         "error: invalid args `slot` for command `set_current_save`: invalid type: floating point `1.5`, expected u32"},
        {"set_current_save", R"({"slot":2.0})", "u32", "slot",
         "error: invalid args `slot` for command `set_current_save`: invalid type: floating point `2.0`, expected u32"},
        {"catalog_install", R"({"index":-1})", "position", "index",
         "error: invalid args `index` for command `catalog_install`: invalid value: integer `-1`, expected usize"},
        {"catalog_install", R"({"index":0})", "position", "index", "ok: 0"},
        {"catalog_install", R"({"index":null})", "position", "index",
         "error: invalid args `index` for command `catalog_install`: invalid type: null, expected usize"},
        {"species_art", R"({"species":65535})", "u16", "species", "ok: 65535"},
        {"species_art", R"({"species":65536})", "u16", "species",
         "error: invalid args `species` for command `species_art`: invalid value: integer `65536`, expected u16"},
        {"species_art", R"({"species":[1]})", "u16", "species",
         "error: invalid args `species` for command `species_art`: invalid type: sequence, expected u16"},
        {"set_auto_update", R"({"on":false})", "boolean", "on", "ok: false"},
        {"set_auto_update", R"({"on":"true"})", "boolean", "on",
         "error: invalid args `on` for command `set_auto_update`: invalid type: string \"true\", expected a boolean"},
        {"set_auto_update", R"({"on":{}})", "boolean", "on",
         "error: invalid args `on` for command `set_auto_update`: invalid type: map, expected a boolean"},
        {"add_roms", R"({"paths":["a","b"]})", "paths", "paths", R"(ok: ["a","b"])"},
        {"add_roms", R"({"paths":"a"})", "paths", "paths",
         "error: invalid args `paths` for command `add_roms`: invalid type: string \"a\", expected a sequence"},
        {"add_roms", R"({"paths":["a",1]})", "paths", "paths",
         "error: invalid args `paths` for command `add_roms`: invalid type: integer `1`, expected a string"},
        {"add_roms", R"({"paths":[]})", "paths", "paths", "ok: []"},
        // Keys match exactly.
        {"save_settings", R"({"indexurl":"x"})", "text", "indexUrl",
         "error: invalid args `indexUrl` for command `save_settings`: command save_settings missing required key "
         "indexUrl"},
        // Arguments that are not an object have no keys at all.
        {"delete_profile", "null", "text", "name",
         "error: invalid args `name` for command `delete_profile`: command delete_profile missing required key name"},
        // Whole numbers as JavaScript sends them: exact below 2^53, 3.0 as good as 3.
        {nullptr, R"({"rid":7})", "whole", "rid", "ok: 7"},
        {nullptr, R"({"rid":7.0})", "whole", "rid", "ok: 7"},
        {nullptr, R"({"rid":0})", "whole", "rid", "ok: 0"},
        {nullptr, R"({"rid":9007199254740991})", "whole", "rid", "ok: 9007199254740991"},
        {nullptr, R"({"rid":9007199254740992})", "whole", "rid",
         "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({"rid":9007199254740992.0})", "whole", "rid",
         "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({"rid":1.5})", "whole", "rid", "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({"rid":-1})", "whole", "rid", "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({"rid":-0.0})", "whole", "rid", "ok: 0"},
        {nullptr, R"({"rid":"3"})", "whole", "rid", "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({})", "whole", "rid", "error: invalid args `rid`: missing"},
        {nullptr, R"({"rid":null})", "whole", "rid", "error: invalid args `rid`: expected a non-negative whole number"},
        {nullptr, R"({"rid":null})", "optional_whole", "rid", "ok: null"},
        {nullptr, R"({"rid":2})", "optional_whole", "rid", "ok: 2"},
        {"x", R"({"n":1.5})", "whole", "n",
         "error: invalid args `n` for command `x`: invalid value: floating point `1.5`, expected a non-negative whole "
         "number"},
        {nullptr, R"({"event":5})", "text", "event", "error: invalid args `event`: expected a string"},
        // Records go to the one JSON reader; its texts follow the key.
        {nullptr, R"({"options":{"title":"T","x":1}})", "tree", "options", "ok: T"},
        {nullptr, R"({"options":null})", "tree", "options", "ok: null"},
        {nullptr, R"({})", "tree", "options", "ok: null"},
        {nullptr, R"({"options":{}})", "tree", "options",
         "error: invalid args `options`: missing field `title` at line 1 column 2"},
        {"x", R"({"options":{"title":1}})", "tree", "options",
         "error: invalid args `options` for command `x`: invalid type: integer `1`, expected a string at line 1 "
         "column 10"},
    };
    for (const auto& c : cases) {
        // nlohmann::json::parse throws on malformed text. Every args string in the table is valid
        // JSON, including the bare null used for arguments that are not an object.
        auto tree = nlohmann::json::parse(c.args);
        // Args(name, tree) attaches the command name used in error texts. Args(tree) alone gives
        // the shorter shell texts, such as "invalid args `rid`: missing".
        Args a = c.command ? Args(c.command, std::move(tree)) : Args(std::move(tree));
        // The table has no case names, so the command (or "(shell)") and the raw args are streamed
        // to identify a failing case.
        EXPECT_EQ(decode(a, c.kind, c.key), c.want) << (c.command ? c.command : "(shell)") << " " << c.args;
    }
}

}  // namespace

}  // namespace orvex::core
