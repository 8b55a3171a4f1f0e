/*
 * Tests for parse_index, the strict reader of the catalogue index, and for IndexEntry::label. The
 * accepted documents show that unknown keys are ignored, that an explicit null in a text field
 * reads as absent, that any format number fitting 32 unsigned bits is taken, and that both the
 * object form and the positional array form read. The refused documents check only an error
 * prefix, once the trailing position text has been checked and cut off. Separate tests pin the
 * nesting limit, the exact wording of a position, and how entries are labelled.
 */
#include "catalogformat/index.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace orvex::catalogformat {

namespace {

using catalogformat::IndexEntry;
using catalogformat::parse_index;

// The error text without its position, after checking that the position is there.
std::string without_position(const std::string& error) {
    // Anchored at the end, so only a final " at line N column M" is cut.
    static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
    // EXPECT rather than ASSERT, so the caller still gets a string to compare; without a suffix
    // the replace leaves the text unchanged.
    EXPECT_TRUE(std::regex_search(error, suffix)) << error;
    return std::regex_replace(error, suffix, "");
}

TEST(IndexRead, ReadsEntriesInOrderWithDefaults) {
    // Holds an unknown top-level key with nested content, an unknown per-entry key holding null,
    // explicit nulls in every text field, and an entry that is an empty object. All of these must
    // read.
    auto index = parse_index(R"({"format":1,"extra":{"x":[1,2]},"mods":[
        {"mod":"alpha","version":"1.0.0"},
        {"repo":"Owner/Thing","official":true,"other":null},
        {"mod":null,"repo":null,"version":null,"unofficial":true},
        {}
    ]})");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->format, 1u);
    ASSERT_EQ(index->mods.size(), 4u);
    EXPECT_EQ(index->mods[0].mod, "alpha");
    EXPECT_EQ(index->mods[0].version, "1.0.0");
    // An absent text field is an empty optional, not an empty string.
    EXPECT_FALSE(index->mods[0].repo);
    EXPECT_EQ(index->mods[1].repo, "Owner/Thing");
    EXPECT_TRUE(index->mods[1].official);
    EXPECT_FALSE(index->mods[1].unofficial);
    // Explicit null gives the same empty optional as leaving the key out.
    EXPECT_FALSE(index->mods[2].mod);
    EXPECT_FALSE(index->mods[2].repo);
    EXPECT_FALSE(index->mods[2].version);
    EXPECT_TRUE(index->mods[2].unofficial);
    // An empty object takes false for both flags.
    EXPECT_FALSE(index->mods[3].official);
}

// Formats 0, 2 and the 32-bit maximum all read, so the format number is range-checked but not
// compared to a known version. The last text is the array form with surrounding whitespace.
TEST(IndexRead, EmptyCatalogueAndOtherFormatsRead) {
    for (const char* text : {R"({"format":1,"mods":[]})", R"({"format":2,"mods":[]})", R"({"format":0,"mods":[]})",
                             R"({"format":4294967295,"mods":[]})", " [1, []] \n"}) {
        auto index = parse_index(text);
        ASSERT_TRUE(index) << text << ": " << index.error();
        EXPECT_TRUE(index->mods.empty());
    }
}

// Array items fill the fields by position in the order mod, repo, version, unofficial, official.
// Shorter arrays leave the rest at their defaults, so the empty array is an empty entry, while six
// items are refused below.
TEST(IndexRead, ArrayFormEntryReadsPositionally) {
    auto index = parse_index(R"({"format":1,"mods":[["m",null,"2.0.0",false,true],["n","o/p"],[]]})");
    ASSERT_TRUE(index) << index.error();
    ASSERT_EQ(index->mods.size(), 3u);
    EXPECT_EQ(index->mods[0].mod, "m");
    EXPECT_FALSE(index->mods[0].repo);
    EXPECT_EQ(index->mods[0].version, "2.0.0");
    EXPECT_TRUE(index->mods[0].official);
    EXPECT_EQ(index->mods[1].repo, "o/p");
    EXPECT_FALSE(index->mods[2].mod);
}

TEST(IndexRead, RefusedDocuments) {
    struct Case {
        const char* text;
        const char* error;  // without the position
    };
    // Points worth noting: an empty object names `format`, the first required field. Integral
    // floats like 1.0 and 1e3 are still floats. -1 and 2^32 fall outside the format's range.
    // Duplicate keys are refused at both levels. Null is refused in a flag, unlike in a text
    // field. The top-level array form needs exactly 2 items.
    const Case cases[] = {
        {R"({"mods":[]})", "missing field `format`"},
        {R"({"format":1})", "missing field `mods`"},
        {R"({})", "missing field `format`"},
        {R"({"format":"1","mods":[]})", "invalid type: string \"1\", expected "},
        {R"({"format":1.0,"mods":[]})", "invalid type: floating point `"},
        {R"({"format":1e3,"mods":[]})", "invalid type: floating point `"},
        {R"({"format":-1,"mods":[]})", "invalid value: integer `-1`, expected "},
        {R"({"format":4294967296,"mods":[]})", "invalid value: integer `4294967296`, expected "},
        {R"({"format":1,"mods":[],"mods":[]})", "duplicate field `mods`"},
        {R"({"format":1,"mods":[{"repo":"a/b","repo":"c/d"}]})", "duplicate field `repo`"},
        {R"({"format":1,"mods":[{"official":null}]})", "invalid type: null, expected "},
        {R"({"format":1,"mods":[{"unofficial":"yes"}]})", "invalid type: string \"yes\", expected "},
        {R"({"format":1,"mods":[{"mod":5}]})", "invalid type: integer `5`, expected "},
        {R"({"format":1,"mods":{}})", "invalid type: map, expected "},
        {R"({"format":1,"mods":[]} x)", "trailing characters"},
        {R"([1])", "invalid length 1, expected struct Index with 2 elements"},
        {R"([1,[],3])", "invalid length 3, expected struct Index with 2 elements"},
        {R"({"format":1,"mods":[["m",null,null,false,false,1]]})",
         "invalid length 6, expected struct Entry with 5 elements"},
        {R"("index")", "invalid type: string \"index\", expected struct Index"},
    };
    for (const auto& c : cases) {
        auto index = parse_index(c.text);
        // ASSERT stops at the first case that parses by mistake, so its error() is never read.
        ASSERT_FALSE(index) << c.text;
        std::string got = without_position(index.error());
        // Prefix match, because the expected-type wording after "expected " is not pinned here.
        EXPECT_TRUE(got.starts_with(c.error)) << c.text << "\n got: " << got << "\n want: " << c.error;
    }
}

TEST(IndexRead, NestingLimitIs127Levels) {
    // The document itself is one level; an unknown key may hold 126 more.
    auto nested = [](int depth) {
        // depth 2 gives {"format":1,"mods":[],"x":[[]]}; the outer object plus 126 arrays is the
        // deepest that still reads.
        return R"({"format":1,"mods":[],"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(parse_index(nested(126)));
    auto deep = parse_index(nested(127));
    ASSERT_FALSE(deep);
    // Exceeding the limit still reports a position, like every other error.
    EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line ")) << deep.error();
}

TEST(IndexRead, ErrorNamesLineAndColumn) {
    auto index = parse_index("{\"format\":1,\n\"mods\":[]} x");
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error(), "trailing characters at line 2 column 12");
}

TEST(EntryLabel, NamesTheEntry) {
    struct Case {
        IndexEntry entry;
        const char* label;
    };
    const Case cases[] = {
        {{.mod = "shiny", .repo = "a/b"}, "quillane/shiny"},
        {{.repo = "Owner/Name"}, "Owner/Name"},
        {{.official = true}, "(empty entry)"},
    };
    // mod wins over repo and is shown with a "quillane/" prefix; an entry with neither gets
    // "(empty entry)", whatever its flags say.
    for (const auto& c : cases) EXPECT_EQ(c.entry.label(), c.label);
}

}  // namespace

}  // namespace orvex::catalogformat
