/*
 * Tests for parse_mod_json, built around a record with only the eleven required keys. Each test
 * edits that record as JSON or splices raw text into it. They cover the defaults of optional keys,
 * unknown keys ignored at every level, the language maps kept sorted by code, a repeated key
 * inside a map against a repeated top-level key, every icon form, a table of refused records
 * checked by error prefix, and the 21-value positional array form.
 */
#include "catalogformat/mod_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace orvex::catalogformat {

namespace {

using Json = nlohmann::ordered_json;
using catalogformat::IconRef;
using catalogformat::parse_mod_json;

// The eleven required keys.
Json minimal() {
    // ordered_json keeps insertion order, so dump() writes the keys in exactly this order.
    return Json{{"format", 1},
                {"id", "quillane/shiny"},
                {"name", "Shiny"},
                {"version", "1.2.3"},
                {"author", "Ann"},
                {"description", "Makes things shine"},
                {"repo", "Project-Dunel/quillane"},
                {"games", {"black"}},
                {"has_code", false},
                {"rules", 3},
                {"package", {{"file", "mod.bw"}, {"sha256", "ab"}, {"size", 10}, {"files", 2}, {"unpacked", 20}}}};
}

// Same helper as the index tests: it checks that the position suffix is there, then cuts it off
// before comparing.
std::string without_position(const std::string& error) {
    static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
    EXPECT_TRUE(std::regex_search(error, suffix)) << error;
    return std::regex_replace(error, suffix, "");
}

// Absent optional text reads as an empty string (path, game_code), absent flags as false, absent
// icon and api as empty optionals, and absent collections as empty.
TEST(ModJsonRead, RequiredKeysAloneTakeDefaults) {
    auto m = parse_mod_json(minimal().dump());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->format, 1u);
    EXPECT_EQ(m->id, "quillane/shiny");
    EXPECT_EQ(m->games, std::vector<std::string>{"black"});
    EXPECT_TRUE(m->names.empty());
    EXPECT_TRUE(m->descriptions.empty());
    EXPECT_EQ(m->path, "");
    EXPECT_EQ(m->game_code, "");
    EXPECT_FALSE(m->official);
    EXPECT_FALSE(m->multiplayer);
    EXPECT_FALSE(m->icon);
    EXPECT_FALSE(m->api);
    EXPECT_TRUE(m->tags.empty());
    EXPECT_TRUE(m->links.empty());
    EXPECT_EQ(m->rules, 3u);
    EXPECT_EQ(m->package.file, "mod.bw");
    EXPECT_EQ(m->package.size, 10u);
    EXPECT_EQ(m->package.files, 2u);
    EXPECT_EQ(m->package.unpacked, 20u);
}

// multiplayer takes a number. api set to null reads as absent. A non-https link URL is accepted by
// this reader. The unknown keys sit at the top, inside a link and inside package, and none of them
// may make the read fail.
TEST(ModJsonRead, OptionalKeysAndUnknownKeysAtEveryLevel) {
    Json j = minimal();
    j["names"] = {{"fr", "Brillant"}, {"de", "Glanz"}};
    j["descriptions"] = {{"fr", "x"}};
    j["path"] = "mods/shiny";
    j["official"] = true;
    j["multiplayer"] = 0;
    j["api"] = nullptr;
    j["tags"] = {"qol", "art"};
    j["links"] = {{{"text", "Home"}, {"url", "ftp://not-https"}, {"extra", 1}}};
    j["game_code"] = "IRBO";
    j["unknown"] = {{"deep", {1, 2, 3}}};
    j["package"]["extra"] = {{"x", nullptr}};
    auto m = parse_mod_json(j.dump());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->names.size(), 2u);
    // The names map is ordered by key, so "de" comes first although "fr" was written first.
    EXPECT_EQ(m->names.begin()->first, "de");  // sorted by code
    EXPECT_EQ(m->descriptions.at("fr"), "x");
    EXPECT_EQ(m->multiplayer, 0u);
    EXPECT_FALSE(m->api);
    // tags keep their written order, unlike the language maps.
    EXPECT_EQ(m->tags, (std::vector<std::string>{"qol", "art"}));
    ASSERT_EQ(m->links.size(), 1u);
    EXPECT_EQ(m->links[0].url, "ftp://not-https");
    EXPECT_EQ(m->game_code, "IRBO");
}

TEST(ModJsonRead, RepeatedLanguageKeepsLaterText) {
    std::string text = minimal().dump();
    // The insert goes just before the closing brace of the dump, which adds a repeated key that a
    // Json object could not hold.
    text.insert(text.size() - 1, R"(,"names":{"fr":"a","fr":"b"})");
    auto m = parse_mod_json(text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->names.at("fr"), "b");
}

// An icon is an object with a single key naming its kind. For item and species the value is the
// number; for file it is the name. Unused members are 0 or "".
TEST(ModJsonRead, Icons) {
    struct Case {
        const char* icon;
        std::optional<IconRef> want;
    };
    // "other.png" reads fine, because the icon's file name is not checked by this reader. 65535 is
    // the largest item number shown to read; 70000 is refused below.
    const Case cases[] = {
        {"null", std::nullopt},
        {R"({"item":5})", IconRef{IconRef::Kind::item, 5, ""}},
        {R"({"species":649})", IconRef{IconRef::Kind::species, 649, ""}},
        {R"({"file":"icon.png"})", IconRef{IconRef::Kind::file, 0, "icon.png"}},
        {R"({"file":"other.png"})", IconRef{IconRef::Kind::file, 0, "other.png"}},
        {R"({"item":65535})", IconRef{IconRef::Kind::item, 65535, ""}},
    };
    for (const auto& c : cases) {
        std::string text = minimal().dump();
        text.insert(text.size() - 1, std::string(R"(,"icon":)") + c.icon);
        auto m = parse_mod_json(text);
        ASSERT_TRUE(m) << c.icon << ": " << m.error();
        EXPECT_EQ(m->icon, c.want) << c.icon;
    }
}

// Each case edits a fresh minimal record and expects one error prefix, with the position already
// removed.
TEST(ModJsonRead, RefusedRecords) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;  // on the minimal record
        const char* error;                  // prefix, without the position
    };
    const Case cases[] = {
        {"missing id", [](Json& j) { j.erase("id"); }, "missing field `id`"},
        {"first missing in declared order",
         [](Json& j) {
             // The removal order does not matter: author is the first of the three in the declared
             // field order, so it is the one reported.
             j.erase("package");
             j.erase("games");
             j.erase("author");
         },
         "missing field `author`"},
        {"missing has_code before rules",
         [](Json& j) {
             // has_code is declared before rules, so it is reported even though both are missing.
             j.erase("rules");
             j.erase("has_code");
         },
         "missing field `has_code`"},
        {"package without unpacked", [](Json& j) { j["package"].erase("unpacked"); }, "missing field `unpacked`"},
        {"link without url",
         [](Json& j) {
             // Each link needs url as well as text.
             j["links"] = {{{"text", "t"}}};
         },
         "missing field `url`"},
        {"rules as 1.0", [](Json& j) { j["rules"] = 1.0; }, "invalid type: floating point `"},
        {"api negative", [](Json& j) { j["api"] = -1; }, "invalid value: integer `-1`, expected "},
        {"multiplayer too wide", [](Json& j) { j["multiplayer"] = 4294967296ull; },
         "invalid value: integer `4294967296`, expected "},
        {"path null", [](Json& j) { j["path"] = nullptr; }, "invalid type: null, expected "},
        {"tags null", [](Json& j) { j["tags"] = nullptr; }, "invalid type: null, expected "},
        {"names null", [](Json& j) { j["names"] = nullptr; }, "invalid type: null, expected "},
        {"names value null",
         [](Json& j) {
             // Null is refused for a value inside the names map, as well as for the map itself.
             j["names"] = {{"fr", nullptr}};
         },
         "invalid type: null, expected "},
        {"games holds a number",
         [](Json& j) {
             // Every games element must be text.
             j["games"] = {"black", 1};
         },
         "invalid type: integer `1`, expected "},
        {"official null", [](Json& j) { j["official"] = nullptr; }, "invalid type: null, expected "},
        {"icon bare item", [](Json& j) { j["icon"] = "item"; }, "invalid type: "},
        {"icon bare other", [](Json& j) { j["icon"] = "star"; },
         "unknown variant `star`, expected one of `item`, `species`, `file`"},
        {"icon two keys",
         [](Json& j) {
             // Two keys, an empty object and a bare number all give the same "expected value"
             // error, because none of them is an object with exactly one key.
             j["icon"] = {{"item", 1}, {"species", 2}};
         },
         "expected value"},
        {"icon empty object", [](Json& j) { j["icon"] = Json::object(); }, "expected value"},
        {"icon number", [](Json& j) { j["icon"] = 3; }, "expected value"},
        {"icon unknown form",
         [](Json& j) {
             // An unknown kind name lists the three accepted ones, the same message as a bare
             // "star" string.
             j["icon"] = {{"emoji", 1}};
         },
         "unknown variant `emoji`, expected one of `item`, `species`, `file`"},
        {"icon item too wide",
         [](Json& j) {
             // 70000 is above 65535, the largest item number shown to read.
             j["icon"] = {{"item", 70000}};
         },
         "invalid value: integer `70000`, expected "},
        {"icon item fraction",
         [](Json& j) {
             j["icon"] = {{"item", 1.5}};
         },
         "invalid type: floating point `"},
        {"icon file number",
         [](Json& j) {
             // A file icon needs text, not a number.
             j["icon"] = {{"file", 1}};
         },
         "invalid type: integer `1`, expected "},
        {"package as text", [](Json& j) { j["package"] = "mod.bw"; }, "invalid type: string \"mod.bw\", expected "},
    };
    // c.change edits a copy, so the cases do not leak into one another.
    for (const auto& c : cases) {
        Json j = minimal();
        c.change(j);
        auto m = parse_mod_json(j.dump());
        ASSERT_FALSE(m) << c.name;
        std::string got = without_position(m.error());
        EXPECT_TRUE(got.starts_with(c.error)) << c.name << "\n got: " << got << "\n want: " << c.error;
    }
}

// Unlike a repeated language inside names, a repeated top-level key is refused, and the full error
// is pinned.
TEST(ModJsonRead, RepeatedTopLevelKeyIsRefused) {
    std::string text = minimal().dump();
    text.insert(text.size() - 1, R"(,"names":{},"names":{})");
    auto m = parse_mod_json(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(without_position(m.error()), "duplicate field `names`");
}

TEST(ModJsonRead, ArrayFormInDeclaredOrder) {
    // 21 values in declared order; the record's own array form.
    std::string text =
        R"([1,"a/b","N","1.0.0","A","D",{},{},"a/b","",false,null,{"item":3},["white"],"",[],[["t","https://x"]],)"
        R"(null,true,0,["mod.bw","00",1,1,1]])";
    // In order, the values are format, id, name, version, author, description, the two language
    // maps, repo, path, official, then the remaining fields. links and package use their own
    // positional forms: [text, url] and [file, sha256, size, files, unpacked].
    auto m = parse_mod_json(text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->repo, "a/b");
    EXPECT_TRUE(m->has_code);
    ASSERT_TRUE(m->icon);
    // The icon stays an object even inside the array form.
    EXPECT_EQ(m->icon->number, 3);
    ASSERT_EQ(m->links.size(), 1u);
    EXPECT_EQ(m->links[0].text, "t");
    EXPECT_EQ(m->package.sha256, "00");
}

}  // namespace

}  // namespace orvex::catalogformat
