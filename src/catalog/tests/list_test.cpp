/*
 * Tests catalog::list against the fake hub in Catalogue, which serves a mod index and, for each
 * release, a mod.json record and an optional icon. Each Listing test fills the index with
 * cat.index, serves releases with cat.release or raw text, then lists and reads the result through
 * to_json. The tests check the rows, the error rows, their order, the size limits, how bad icons
 * are dropped, cache reuse and index failures. gtest builds a fresh fixture, and so a fresh
 * TempRoot under the cache path, for every TEST_F. The last two tests reach the same code through
 * the command table and through sort_rows on its own.
 */
#include <gtest/gtest.h>

#include "catalog/catalog.hpp"
#include "core/app.hpp"
#include "core_testsupport.hpp"
#include "catalog/commands.hpp"
#include "fixture.hpp"

namespace orvex::catalog {

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    // The Harness in ListsThroughTheSettingAndKeepsItsCache is built from this single row and
    // calls it by the name given here.
    return {
        {"catalog_list", answer(cmd::list)},
    };
}

namespace fs = std::filesystem;
using namespace testcatalog;

class Listing : public ::testing::Test {
protected:
    Catalogue cat;
    testcore::TempRoot root;
    // Same layout as the command test checks under h.root, so the fixture and the command write
    // the cache in the same place.
    fs::path cache = root.path() / "launcher" / "quillane-cache";
    // Every record is built from these bytes, which is why a listed row's size equals pkg.size().
    std::string pkg = package();

    // An empty index setting makes list fetch the hub's raw INDEX_PATH, as the counts in
    // SecondListingReusesTheCache show. On failure the EXPECT records the error and a null Json is
    // returned, so the caller's next assertion fails instead of dereferencing an empty result.
    Json list_json() {
        auto c = catalog::list(cat.client(), files::Reader{}, "", cache);
        EXPECT_TRUE(c) << c.error();
        return c ? catalog::to_json(*c) : Json();
    }
};

TEST_F(Listing, EmptyIndex) {
    cat.index({{"format", 1}, {"mods", Json::array()}});
    auto c = catalog::list(cat.client(), files::Reader{}, "", cache);
    ASSERT_TRUE(c) << c.error();
    // Both arrays are always present, even when empty, with mods before errors.
    EXPECT_EQ(catalog::to_json(*c).dump(), R"({"mods":[],"errors":[]})");
}

TEST_F(Listing, RowsWithIconsMarksAndOrder) {
    const std::string icon = testzip::png_header(32, 32);
    Json shiny = official_record("shiny", "beta", "1.0.0", pkg);
    // An item icon is passed through to the row unchanged, as the beta row shows.
    shiny["icon"] = {{"item", 5}};
    shiny["multiplayer"] = 0;
    // The row writes these names with sorted keys, de before fr.
    shiny["names"] = {{"fr", "bêta"}, {"de", "Beta"}};
    shiny["tags"] = {"qol"};
    Json alpha = official_record("alpha", "Alpha", "2.0.0", pkg);
    alpha["icon"] = {{"file", "whatever.png"}};  // the release's icon.png is fetched all the same
    Json third = repo_record("Some/Third", "alpha", pkg);
    third["official"] = true;  // the record alone does not make it official
    third["icon"] = {{"species", 700}};
    // Its official mark comes from its index entry, not the record, which puts Zed in the official
    // group.
    Json vouched = repo_record("Some/Vouched", "Zed", pkg);
    // The listed rows expect null to list as false (Zed) and 0 to list as true (beta).
    vouched["multiplayer"] = nullptr;
    // The entry marks this one unofficial, so it lists as not official although the record says
    // otherwise.
    Json withdrawn = official_record("withdrawn", "Withdrawn", "1.0.0", pkg);

    // Each row's index is its entry's position here: shiny 0, alpha 1, Some/Third 2, Some/Vouched
    // 3, withdrawn 4. alpha's entry says v2.0.0 but its release is served as 2.0.0, and it still
    // lists.
    cat.index({{"format", 1},
               {"mods",
                {{{"mod", "shiny"}, {"version", "1.0.0"}},
                 {{"mod", "alpha"}, {"version", "v2.0.0"}},
                 {{"repo", "Some/Third"}},
                 {{"repo", "Some/Vouched"}, {"official", true}},
                 {{"mod", "withdrawn"}, {"version", "1.0.0"}, {"unofficial", true}}}}});
    cat.release(mod_release("shiny", "1.0.0"), shiny);
    // Only alpha is served icon bytes; row 0 must carry them as a png array.
    cat.release(mod_release("alpha", "2.0.0"), alpha, {}, icon);
    cat.release(repo_release("Some/Third", std::nullopt), third);
    cat.release(repo_release("Some/Vouched", std::nullopt), vouched);
    cat.release(mod_release("withdrawn", "1.0.0"), withdrawn);

    Json j = list_json();
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["errors"], Json::array());
    ASSERT_EQ(j["mods"].size(), 5u);
    std::vector<std::string> names;
    for (const auto& row : j["mods"]) names.push_back(row["name"]);
    // Official first (Alpha, beta, Zed), then alpha, Withdrawn; each group by lower-cased name.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Zed", "alpha", "Withdrawn"}));

    // shiny is entry 0 but sorts second, so its row's index stays 0 while its position is 1.
    const Json& beta = j["mods"][1];
    EXPECT_EQ(beta.dump(), Json({{"id", "quillane/shiny"},
                                 {"name", "beta"},
                                 {"version", "1.0.0"},
                                 {"author", "Ann"},
                                 {"description", "About beta"},
                                 {"names", {{"de", "Beta"}, {"fr", "bêta"}}},
                                 {"descriptions", Json::object()},
                                 {"official", true},
                                 {"multiplayer", true},
                                 {"hasCode", false},
                                 {"games", {"black", "white"}},
                                 {"tags", {"qol"}},
                                 {"size", pkg.size()},
                                 {"icon", {{"item", 5}}},
                                 {"index", 0}})
                               .dump());
    EXPECT_EQ(j["mods"][0]["index"], 1);
    Json png = Json::array();
    // Iterating as unsigned char gives each byte as a number from 0 to 255, matching how the row
    // writes the png bytes.
    for (unsigned char c : icon) png.push_back(c);
    EXPECT_EQ(j["mods"][0]["icon"], Json({{"png", png}}));
    EXPECT_EQ(j["mods"][2]["multiplayer"], false);
    EXPECT_EQ(j["mods"][2]["official"], true);
    // Row 3 is Some/Third: its species icon is kept, and its record's official mark is ignored.
    EXPECT_EQ(j["mods"][3]["icon"], Json({{"species", 700}}));
    EXPECT_EQ(j["mods"][3]["official"], false);
    EXPECT_EQ(j["mods"][4]["official"], false);
}

// Each failing entry gives one error row, in index order, and costs no other entry its row; only
// case lists.
TEST_F(Listing, ErrorRowsInIndexOrder) {
    Json other = official_record("other", "Other", "1.0.0", pkg);
    Json upper = official_record("case", "Case", "1.0.0", pkg);
    // The entry says case but the record's id is Quillane/CASE. It still lists, and its id is kept
    // as the record wrote it.
    upper["id"] = "Quillane/CASE";
    upper["path"] = "mods/CASE";
    // One byte over the limit; the expected text shows the limit is 1048576 bytes.
    const std::string big(catalog::MOD_JSON_LIMIT + 1, ' ');
    cat.index({{"format", 1},
               {"mods",
                {{{"official", true}},
                 {{"mod", "nover"}},
                 {{"mod", "missing"}, {"version", "1.0.0"}},
                 {{"mod", "broken"}, {"version", "1.0.0"}},
                 {{"mod", "liar"}, {"version", "1.0.0"}},
                 {{"mod", "big"}, {"version", "1.0.0"}},
                 {{"mod", "case"}, {"version", "1.0.0"}}}}});
    // The text {"format":1} is 12 characters long. The reader stops at its closing brace, column
    // 12, with no id seen.
    cat.hub.web.text(mod_release("broken", "1.0.0") + "mod.json", R"({"format":1})");
    // liar's release serves other's record, so the ids disagree.
    cat.release(mod_release("liar", "1.0.0"), other);
    cat.hub.web.text(mod_release("big", "1.0.0") + "mod.json", big);
    cat.release(mod_release("case", "1.0.0"), upper);

    Json j = list_json();
    ASSERT_EQ(j["mods"].size(), 1u);
    EXPECT_EQ(j["mods"][0]["id"], "Quillane/CASE");
    // Nothing is served for missing, so the hub answers 404 at this address.
    const std::string missing = cat.web(mod_release("missing", "1.0.0") + "mod.json");
    const std::string bigurl = cat.web(mod_release("big", "1.0.0") + "mod.json");
    Json want = Json::array({
        {{"entry", "(empty entry)"}, {"error", "the entry names no mod"}},
        {{"entry", "quillane/nover"}, {"error", "the entry names no mod"}},
        {{"entry", "quillane/missing"}, {"error", missing + ": the server answered 404"}},
        {{"entry", "quillane/broken"}, {"error", "mod.json: missing field `id` at line 1 column 12"}},
        {{"entry", "quillane/liar"}, {"error", "its mod.json is another mod's (quillane/other)"}},
        {{"entry", "quillane/big"}, {"error", bigurl + ": larger than 1048576 bytes"}},
    });
    EXPECT_EQ(j["errors"], want);
}

// Padding the record's text with spaces to exactly MOD_JSON_LIMIT bytes still parses. Together
// with big in the test above, this pins the limit as inclusive.
TEST_F(Listing, RecordOfExactlyTheLimitIsListed) {
    Json rec = official_record("full", "Full", "1.0.0", pkg);
    std::string text = rec.dump();
    text += std::string(catalog::MOD_JSON_LIMIT - text.size(), ' ');
    cat.index({{"format", 1}, {"mods", {{{"mod", "full"}, {"version", "1.0.0"}}}}});
    cat.hub.web.text(mod_release("full", "1.0.0") + "mod.json", text);
    Json j = list_json();
    EXPECT_EQ(j["mods"].size(), 1u);
    EXPECT_EQ(j["errors"].size(), 0u);
}

TEST_F(Listing, BadIconsGiveRowsWithoutIcon) {
    struct Case {
        const char* name;
        std::optional<std::string> icon;
    };
    const Case cases[] = {
        {"no icon.png", std::nullopt},
        {"one byte over 64 KiB", testzip::png_header(16, 16, catalog::ICON_LIMIT + 1 - 24)},
        {"not square", testzip::png_header(64, 32)},
    };
    for (const auto& c : cases) {
        Json rec = repo_record("Some/Icon", "Icon", pkg);
        rec["icon"] = {{"file", "icon.png"}};
        cat.index({{"format", 1}, {"mods", {{{"repo", "Some/Icon"}}}}});
        // Served before the release so that, in the nullopt case, icon.png answers 404.
        cat.hub.web.text(repo_release("Some/Icon", std::nullopt) + "icon.png", "", 404);
        cat.release(repo_release("Some/Icon", std::nullopt), rec, {}, c.icon);
        Json j = list_json();
        ASSERT_EQ(j["mods"].size(), 1u) << c.name;
        // A refused icon only drops the icon: the row stays and no error row is added.
        EXPECT_TRUE(j["mods"][0]["icon"].is_null()) << c.name;
        EXPECT_EQ(j["errors"].size(), 0u) << c.name;
    }
}

TEST_F(Listing, SecondListingReusesTheCache) {
    cat.index({{"format", 1}, {"mods", {{{"mod", "pinned"}, {"version", "1.0.0"}}, {{"repo", "Some/Latest"}}}}});
    Json pinned = official_record("pinned", "Pinned", "1.0.0", pkg);
    pinned["icon"] = {{"file", "icon.png"}};
    cat.release(mod_release("pinned", "1.0.0"), pinned, {}, testzip::png_header(8, 8));
    cat.release(repo_release("Some/Latest", std::nullopt), repo_record("Some/Latest", "Latest", pkg));
    Json first = list_json();
    ASSERT_EQ(first["mods"].size(), 2u);

    // The pinned release changes on the server: the kept copy is still used, unasked.
    Json changed = pinned;
    changed["name"] = "Changed";
    // The change is served at the same pinned address.
    cat.release(mod_release("pinned", "1.0.0"), changed);
    // Clears the log so the counts below cover only the second listing.
    cat.hub.clear_log();
    Json second = list_json();
    EXPECT_EQ(second, first);
    // The pinned entry's release is not asked for at all.
    EXPECT_EQ(cat.hub.web.count(mod_release("pinned", "1.0.0")), 0u);
    // The entry with no version is fetched again on every listing.
    EXPECT_EQ(cat.hub.web.count(repo_release("Some/Latest", std::nullopt)), 1u);
    EXPECT_EQ(cat.hub.raw.count(INDEX_PATH), 1u);  // the index is always fetched afresh

    // The web host down: unpinned entries fall back to their kept copy too.
    cat.hub.web.text(repo_release("Some/Latest", std::nullopt) + "mod.json", "down", 404);
    Json third = list_json();
    EXPECT_EQ(third, first);
}

// Each case changes what INDEX_PATH serves. Any failure there makes list return one error text
// instead of rows.
TEST_F(Listing, IndexFailuresEndTheListing) {
    const std::string address = cat.hub.raw.url(INDEX_PATH);
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string error;
    };
    const Case cases[] = {
        {"server error", [&] { cat.hub.raw.text(INDEX_PATH, "x", 500); }, address + ": the server answered 500"},
        {"too large",
         [&] { cat.hub.raw.text(INDEX_PATH, R"({"format":1,"mods":[]})" + std::string(catalog::INDEX_LIMIT, ' ')); },
         address + ": larger than 1048576 bytes"},
        {"format",
         [&] {
             cat.index({{"format", 3}, {"mods", Json::array()}});
         },
         "The mod index is format 3; this launcher reads format 1. Update the launcher."},
        {"trailing text", [&] { cat.hub.raw.text(INDEX_PATH, R"({"format":1,"mods":[]}])"); },
         "The mod index does not read: trailing characters at line 1 column 23"},
    };
    for (const auto& c : cases) {
        c.serve();
        auto r = catalog::list(cat.client(), files::Reader{}, "", cache);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST_F(Listing, IndexSettingIsTrimmedAndFollowsRedirects) {
    cat.hub.web.redirect("/elsewhere/index.json", cat.hub.raw.url(INDEX_PATH));
    cat.index({{"format", 1}, {"mods", Json::array()}});
    // The spaces around the setting are trimmed. The web address redirects to the raw index, which
    // is then fetched exactly once.
    auto c = catalog::list(cat.client(), files::Reader{}, "  " + cat.web("/elsewhere/index.json") + " ", cache);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(cat.hub.raw.count(INDEX_PATH), 1u);
    // Every request, the redirect included, carries this user agent.
    for (const auto& logged : cat.hub.log()) EXPECT_EQ(logged.header("user-agent"), "orvex-launcher");
}

TEST(CatalogListCommand, ListsThroughTheSettingAndKeepsItsCache) {
    Catalogue cat;
    testcore::Harness h{rows()};
    h.app.services.http = cat.client();
    h.app.with_settings([&](core::Settings& s) { s.index_url = cat.web("/mine/index.json"); });
    // The index lives at the address in the settings, not at INDEX_PATH.
    cat.hub.web.text("/mine/index.json", Json({{"format", 1}, {"mods", {{{"repo", "Some/One"}}}}}).dump());
    cat.release(repo_release("Some/One", std::nullopt), repo_record("Some/One", "One", package()));
    auto r = h.call("catalog_list");
    ASSERT_TRUE(r) << r.error();
    Json j = Json::parse(*r);
    ASSERT_EQ(j["mods"].size(), 1u);
    // The entry names Some/One but the row's id is lower-cased.
    EXPECT_EQ(j["mods"][0]["id"], "some/one");
    const std::string kept = catalog::kept_path(cat.web(repo_release("Some/One", std::nullopt) + "mod.json"));
    // The kept copy is stored under the app's root at kept_path of the record's address.
    EXPECT_TRUE(fs::exists(h.root.path() / "launcher" / "quillane-cache" / kept));
}

// Sorting puts official rows first, then orders by lower-cased name and keeps equal rows in input
// order. The official group sorts as alpha(3), beta(0), zed(1), zed(4), ärger(5). The other group
// sorts as al(6), alpha(2), Éclair(7): al is a prefix of alpha, and É stays upper case, its lead
// byte 0xC3 sorting after ASCII.
TEST(SortRows, StableByOfficialThenLowerCasedName) {
    auto row = [](std::string name, bool official, std::uint64_t index) {
        catalog::CatalogMod m;
        m.name = std::move(name);
        m.official = official;
        m.index = index;
        return m;
    };
    std::vector<catalog::CatalogMod> rows{row("beta", true, 0),  row("Zed", true, 1),    row("alpha", false, 2),
                                          row("Alpha", true, 3), row("zed", true, 4),    row("Ärger", true, 5),
                                          row("al", false, 6),   row("Éclair", false, 7)};
    catalog::sort_rows(rows);
    std::vector<std::uint64_t> order;
    for (const auto& r : rows) order.push_back(r.index);
    // "ä" (0xC3 0xA4) sorts after every ASCII letter; Zed and zed keep index order.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 0, 1, 4, 5, 6, 2, 7}));
}

}  // namespace

}  // namespace orvex::catalog
