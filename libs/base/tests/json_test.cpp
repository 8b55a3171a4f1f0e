/*
 * Checks the orvex JSON layer through its text results: parse and its error messages, the Value
 * readers read_members, read_array and the get_ family, describe, and read_record, which maps an
 * object or a positional array onto declared fields. Most tests are tables of a document and the
 * exact string expected. Small helpers fold success into a fixed marker or an "ok " prefix, so
 * every outcome compares as one string. Every message ends with a position: the line, counted from
 * 1, and the column, the number of bytes read on that line so far, which drops back to 0 after
 * each newline.
 */
#include "orvex/json.hpp"
#include "orvex/expected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvex::json {

namespace {

using json::Type;

// One row of a refusal table: the document and the full message expected from it, position
// included.
struct ErrorCase {
    std::string doc;
    std::string error;
};

// Folds the result into one string, with "<accepted>" for a document that parses, so success needs
// no separate check and a wrongly accepted case prints as a plain mismatch.
std::string parse_error(const std::string& doc) {
    auto v = json::parse(doc);
    return v ? std::string("<accepted>") : v.error();
}

TEST(JsonParse, SyntaxErrorsNameTheFaultAndWhereReadingStopped) {
    const std::vector<ErrorCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n\n", "EOF while parsing a value at line 3 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"  ]", "expected value at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"tru e", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"-Infinity", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{'a':2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {std::string("\"a\0b\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"true x", "trailing characters at line 1 column 6"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[]]", "trailing characters at line 1 column 3"},
        {"{\n  \"a\": [\n    1,\n  ]\n}", "trailing comma at line 4 column 3"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
    };
    // Streaming the document into the failure message names the failing row, since the whole table
    // shares one assertion.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.doc), c.error) << "document: " << c.doc;
}

// Bad UTF-8 inside a string is reported just past the closing quote, so for a one-line string the
// column equals the string's full byte length. Outside strings a stray byte is only a token error,
// such as expected value or trailing characters.
TEST(JsonParse, BytesThatAreNotUtf8AreRefusedWherever) {
    const std::vector<ErrorCase> cases = {
        // Inside a string the whole text is checked once its closing quote is read.
        {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
        {"{\"k\xff\": 1}", "invalid unicode code point at line 1 column 5"},
        // A key no record reads is still checked.
        {"{\"skip\": [\"\xfe\"]}", "invalid unicode code point at line 1 column 13"},
        {"\xff", "expected value at line 1 column 1"},
        {"[1]\xff", "trailing characters at line 1 column 4"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // a byte order mark is not white space
        {"\"\\u00e9\xe9\"", "invalid unicode code point at line 1 column 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.doc), c.error) << "document: " << c.doc;
}

// Builds levels openers, then inner, then as many close bytes. An object level is the five bytes
// {"a": so each brace opens a member value; nested(2, '{', "1", '}') gives {"a":{"a":1}}.
std::string nested(int levels, char open, const std::string& inner, char close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open == '{' ? std::string("{\"a\":") : std::string(1, open);
    s += inner;
    s.append(static_cast<std::size_t>(levels), close);
    return s;
}

// The limit is 127 open arrays or objects on the current path; opening the 128th is refused at the
// column where its bracket was read.
TEST(JsonParse, NestingStopsAfter127Levels) {
    EXPECT_TRUE(json::parse(nested(127, '[', "", ']')));
    // With 128 opening brackets the last one is read at column 128, which is where the refusal is
    // placed.
    EXPECT_EQ(parse_error(nested(128, '[', "", ']')), "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(json::parse(nested(127, '{', "1", '}')));
    // Each object level takes five bytes, so 127 levels fill columns 1 to 635 and the 128th
    // opening brace is read at 636.
    EXPECT_EQ(parse_error(nested(128, '{', "1", '}')), "recursion limit exceeded at line 1 column 636");
    // Mixed kinds count together; siblings do not add up.
    EXPECT_TRUE(json::parse(nested(63, '[', "{\"a\":" + nested(62, '[', "[]", ']') + "}", ']')));
    // 63 arrays, one object, 62 arrays and the inner [] reach 127 levels; one more outer array
    // makes 128.
    EXPECT_FALSE(json::parse(nested(64, '[', "{\"a\":" + nested(62, '[', "[]", ']') + "}", ']')));
    // The outer array plus either chain of 126 reaches exactly 127, the limit, and the second
    // chain starts again from depth 1.
    EXPECT_TRUE(json::parse("[" + nested(126, '[', "", ']') + "," + nested(126, '[', "", ']') + "]"));
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Expected outcome for one number: integer rows are checked by sign and magnitude, the other rows
// by number, and unused members keep their zero defaults.
struct NumberCase {
    std::string doc;
    Type type;
    bool negative = false;
    std::uint64_t magnitude = 0;
    double number = 0;
};

// Integers keep a sign flag and an unsigned 64-bit magnitude, so the exact range is -2^63 to 2^64
// - 1. One past either end, any fraction or exponent, and -0 all become doubles. 1e-400 underflows
// to 0.0 and is accepted, while 1e400 is refused as out of range.
TEST(JsonParse, IntegersStayExactAndEverythingElseIsFloating) {
    const std::vector<NumberCase> cases = {
        {"0", Type::integer, false, 0},
        {"42", Type::integer, false, 42},
        {"-1", Type::integer, true, 1},
        {"18446744073709551615", Type::integer, false, UINT64_MAX},
        {"-9223372036854775808", Type::integer, true, std::uint64_t{1} << 63},
        {"18446744073709551616", Type::floating, false, 0, 18446744073709551616.0},
        {"-9223372036854775809", Type::floating, false, 0, -9223372036854775809.0},
        {"1.0", Type::floating, false, 0, 1.0},
        {"1e3", Type::floating, false, 0, 1000.0},
        {"1E+3", Type::floating, false, 0, 1000.0},
        {"2.5e-1", Type::floating, false, 0, 0.25},
        {"-0", Type::floating, false, 0, -0.0},
        {"1e-400", Type::floating, false, 0, 0.0},
        {"0.1", Type::floating, false, 0, 0.1},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.doc);
        ASSERT_TRUE(v) << c.doc << ": " << v.error();
        EXPECT_EQ(v->type, c.type) << c.doc;
        // Only the members the type fills are compared; floating rows leave negative and magnitude
        // at defaults that say nothing about the value.
        if (c.type == Type::integer) {
            EXPECT_EQ(v->negative, c.negative) << c.doc;
            EXPECT_EQ(v->magnitude, c.magnitude) << c.doc;
        } else {
            EXPECT_EQ(v->number, c.number) << c.doc;
        }
    }
    // Equality cannot tell -0.0 from 0.0, so the sign of -0 is checked on its own.
    EXPECT_TRUE(std::signbit(json::parse("-0")->number));
}

// as_int64 yields a value only for an integer that fits int64_t. 2^63 has no signed form while
// -2^63 does, and a floating 1.0 or a string give nullopt.
TEST(JsonParse, AsInt64CoversTheSignedRangeOnly) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"0", 0},
        {"-1", -1},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"1.0", std::nullopt},
        {"\"1\"", std::nullopt},
    };
    // Every row parses, so the result is dereferenced without a check.
    for (const auto& [doc, want] : cases) EXPECT_EQ(json::parse(doc)->as_int64(), want) << doc;
}

TEST(JsonParse, StringsDecodeEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00C9")", "\xc3\xa9\xc3\x89"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
        {"\"caf\xc3\xa9 \xe2\x82\xac\"", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\"\x7f\"", "\x7f"},
    };
    for (const auto& [doc, want] : cases) {
        auto v = json::parse(doc);
        ASSERT_TRUE(v) << doc << ": " << v.error();
        EXPECT_EQ(v->type, Type::string);
        EXPECT_EQ(v->text, want) << doc;
    }
}

// The members of an object as the readers see them, in document order.
struct Seen {
    std::string key;
    // Where the key's text ends, handed to the callback beside the value.
    json::Position key_end;
    json::Value value;
};
// Collects members through read_members. Each callback returns an empty success, which lets the
// walk go on to the next member. A reader error fails the current test, but the members gathered
// so far are still returned.
std::vector<Seen> members_of(const json::Value& v) {
    std::vector<Seen> out;
    auto r = json::read_members(v, [&](const std::string& k, json::Position p, const json::Value& x) {
        out.push_back({k, p, x});
        return std::expected<void, std::string>{};
    });
    EXPECT_TRUE(r) << r.error();
    return out;
}
// Collects array elements through read_array in the same way.
std::vector<json::Value> items_of(const json::Value& v) {
    std::vector<json::Value> out;
    auto r = json::read_array(v, [&](const json::Value& x) {
        out.push_back(x);
        return std::expected<void, std::string>{};
    });
    EXPECT_TRUE(r) << r.error();
    return out;
}

// Duplicate keys stay separate members. size() counts all three, and the walk sees them in text
// order, so the last "b" carries 3.
TEST(JsonParse, ObjectsKeepDuplicatesInDocumentOrder) {
    auto v = json::parse(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->size(), 3u);
    const auto m = members_of(*v);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].key, "b");
    EXPECT_EQ(m[1].key, "a");
    EXPECT_EQ(m[2].key, "b");
    EXPECT_EQ(m[2].value.magnitude, 3u);
}

TEST(JsonParse, PositionsMarkWhereEachValueAndKeyEnds) {
    const std::string doc = "{\n  \"a\": [1, \"xy\"],\n  \"bb\" : {}\n}\n";
    auto v = json::parse(doc);
    ASSERT_TRUE(v) << v.error();
    auto pos = [](json::Position p) { return std::to_string(p.line) + ":" + std::to_string(p.column); };
    EXPECT_EQ(pos(v->end), "4:1");
    const auto m = members_of(*v);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(pos(m[0].key_end), "2:5");
    EXPECT_EQ(pos(m[1].key_end), "3:7");  // white space before the colon belongs to the key
    const auto& a = m[0].value;
    EXPECT_EQ(pos(a.start), "2:7");
    EXPECT_EQ(pos(a.end), "2:16");
    const auto items = items_of(a);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(pos(items[0].end), "2:9");
    EXPECT_EQ(pos(items[1].end), "2:15");
    EXPECT_EQ(items[1].text, "xy");
    // After the colon at 8 come a space at 9 and the opening brace at 10, so the empty object ends
    // at 11.
    EXPECT_EQ(pos(m[1].value.end), "3:11");
    EXPECT_EQ(m[1].value.size(), 0u);
}

// Nested values are read back from the document, so they outlive the parsed
// top-level value and the caller's text, and copies walk the same elements.
TEST(JsonParse, NestedValuesOutliveTheirDocument) {
    json::Value inner;
    {
        std::string doc = R"({"x": [[1, 2], {"k": "v"}]})";
        auto v = json::parse(doc);
        ASSERT_TRUE(v);
        inner = members_of(*v).at(0).value;
        // Overwriting every byte keeps the size but erases the text, so the reads below can only
        // succeed from what the copied value holds.
        doc.assign(doc.size(), ' ');
    }
    const auto items = items_of(inner);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items_of(items[0]).at(1).magnitude, 2u);
    EXPECT_EQ(members_of(items[1]).at(0).value.text, "v");
    // The error still points into the erased text: items[0] starts at column 7, just before its
    // bracket at 8. An empty callback is passed because the type check refuses the array as a map.
    EXPECT_EQ(json::read_members(items[0], {}).error(), "invalid type: sequence, expected a map at line 1 column 7");
}

// describe names a value for messages: integers as written, floats with a fraction or an exponent
// (1e3 shows as 1000.0), strings quoted with escapes, and arrays and objects only by kind. Plain
// notation covers 0.00001 through 1e15, while 1e16 and 0.000001 switch to exponent form.
TEST(JsonDescribe, NamesWhatWasFound) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-12", "integer `-12`"},
        {"1.5", "floating point `1.5`"},
        {"1.0", "floating point `1.0`"},
        {"1e3", "floating point `1000.0`"},
        {"-0", "floating point `-0.0`"},
        {"1e16", "floating point `1e16`"},
        {"1e15", "floating point `1000000000000000.0`"},
        {"1.5e300", "floating point `1.5e300`"},
        {"0.0001", "floating point `0.0001`"},
        {"0.00001", "floating point `0.00001`"},
        {"0.000001", "floating point `1e-6`"},
        {"-2.5e-7", "floating point `-2.5e-7`"},
        {"123.456", "floating point `123.456`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
        {R"("abc")", R"(string "abc")"},
        {R"("say \"hi\"\n\\")", R"(string "say \"hi\"\n\\")"},
        {R"("\u0001\u007f")", R"(string "\u{1}\u{7f}")"},
        {"\"\xc3\xa9\"", "string \"\xc3\xa9\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [doc, want] : cases) {
        auto v = json::parse(doc);
        ASSERT_TRUE(v) << doc;
        EXPECT_EQ(json::describe(*v), want) << doc;
    }
}

// Reads the value of {"v": <doc>} with `get`, so positions are those of a real field.
template <typename F>
std::string read_field(const std::string& doc, F get) {
    // Wrapping puts the value after six bytes, so a scalar of n bytes ends at column 6 + n; 65536
    // ends at 11.
    auto v = json::parse("{\"v\": " + doc + "}");
    if (!v) return "parse: " + v.error();
    // get receives the member's value, which carries the positions of the wrapped text.
    auto r = get(members_of(*v).at(0).value);
    if (!r) return r.error();
    // String results are appended as they are; numbers and booleans go through std::to_string,
    // which is why booleans print as 1 and 0.
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
        return "ok " + *r;
    else
        return "ok " + std::to_string(*r);
}

// Each typed getter accepts only an integer within its own range and refuses floats even when they
// are integral. An integer out of range is an invalid value, any other kind an invalid type.
// Scalars are placed at their end, the array at column 6, just before its bracket.
TEST(JsonGet, TypedReadsTakeOnlyTheirType) {
    struct Case {
        std::string doc;
        std::string u32, u16, u64, i64;
    };
    const std::vector<Case> cases = {
        {"7", "ok 7", "ok 7", "ok 7", "ok 7"},
        {"0", "ok 0", "ok 0", "ok 0", "ok 0"},
        {"65536", "ok 65536", "invalid value: integer `65536`, expected u16 at line 1 column 11", "ok 65536",
         "ok 65536"},
        {"4294967295", "ok 4294967295", "invalid value: integer `4294967295`, expected u16 at line 1 column 16",
         "ok 4294967295", "ok 4294967295"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 16",
         "invalid value: integer `4294967296`, expected u16 at line 1 column 16", "ok 4294967296", "ok 4294967296"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 8",
         "invalid value: integer `-1`, expected u16 at line 1 column 8",
         "invalid value: integer `-1`, expected u64 at line 1 column 8", "ok -1"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 26",
         "invalid value: integer `18446744073709551615`, expected u16 at line 1 column 26", "ok 18446744073709551615",
         "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 26"},
        {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 9",
         "invalid type: floating point `1.0`, expected u16 at line 1 column 9",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 9",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 9"},
        {"1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 9",
         "invalid type: floating point `1000.0`, expected u16 at line 1 column 9",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 9",
         "invalid type: floating point `1000.0`, expected i64 at line 1 column 9"},
        {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 9",
         "invalid type: string \"1\", expected u16 at line 1 column 9",
         "invalid type: string \"1\", expected u64 at line 1 column 9",
         "invalid type: string \"1\", expected i64 at line 1 column 9"},
        {"null", "invalid type: null, expected u32 at line 1 column 10",
         "invalid type: null, expected u16 at line 1 column 10", "invalid type: null, expected u64 at line 1 column 10",
         "invalid type: null, expected i64 at line 1 column 10"},
        // Arrays and objects are refused before they are read.
        {"[1]", "invalid type: sequence, expected u32 at line 1 column 6",
         "invalid type: sequence, expected u16 at line 1 column 6",
         "invalid type: sequence, expected u64 at line 1 column 6",
         "invalid type: sequence, expected i64 at line 1 column 6"},
    };
    // Every getter runs on every row, so each row states all four outcomes.
    for (const auto& c : cases) {
        EXPECT_EQ(read_field(c.doc, json::get_u32), c.u32) << c.doc;
        EXPECT_EQ(read_field(c.doc, json::get_u16), c.u16) << c.doc;
        EXPECT_EQ(read_field(c.doc, json::get_u64), c.u64) << c.doc;
        EXPECT_EQ(read_field(c.doc, json::get_i64), c.i64) << c.doc;
    }
}

// get_string and get_bool accept only their own kind: null is neither an empty string nor false,
// and an empty string is still a string.
TEST(JsonGet, StringsAndBooleans) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"\"x\"", "ok x", "invalid type: string \"x\", expected a boolean at line 1 column 9"},
        {"\"\"", "ok ", "invalid type: string \"\", expected a boolean at line 1 column 8"},
        {"true", "invalid type: boolean `true`, expected a string at line 1 column 10", "ok 1"},
        {"false", "invalid type: boolean `false`, expected a string at line 1 column 11", "ok 0"},
        {"null", "invalid type: null, expected a string at line 1 column 10",
         "invalid type: null, expected a boolean at line 1 column 10"},
        {"3", "invalid type: integer `3`, expected a string at line 1 column 7",
         "invalid type: integer `3`, expected a boolean at line 1 column 7"},
        {"{\"a\":1}", "invalid type: map, expected a string at line 1 column 6",
         "invalid type: map, expected a boolean at line 1 column 6"},
    };
    for (const auto& [doc, str, boolean] : cases) {
        EXPECT_EQ(read_field(doc, json::get_string), str) << doc;
        EXPECT_EQ(read_field(doc, json::get_bool), boolean) << doc;
    }
}

// A small record pair shaped like a catalogue index: a required u32, a required
// list of entries with nullable texts and defaulted booleans.
struct Entry {
    // Nullable texts: a null or absent key leaves them nullopt.
    std::optional<std::string> mod, repo, version;
    // Non-nullable booleans keep false when the key is absent, and a null value is refused.
    bool unofficial = false, official = false;
};
struct Index {
    // Required, and read by the u32 rules, so -1, 4294967296 and floats are refused.
    std::uint32_t format = 0;
    std::vector<Entry> mods;
};

// Each field through the one-line typed reader, as the records of the launcher read.
std::expected<void, std::string> read_entry(const json::Value& v, Entry& e) {
    // Each Field is the key, a required flag, a nullable flag and the reader, and json::into binds
    // a reader to the member's type. The declared order also fixes which element feeds which field
    // in the positional form: [null, "r/s", "1.0", true] sets mod, repo, version and unofficial.
    return json::read_record(v, "struct Entry",
                             {{"mod", false, true, json::into(e.mod)},
                              {"repo", false, true, json::into(e.repo)},
                              {"version", false, true, json::into(e.version)},
                              {"unofficial", false, false, json::into(e.unofficial)},
                              {"official", false, false, json::into(e.official)}});
}

// Parses the text, then reads the top value as struct Index. A parse error comes back unchanged,
// as the trailing characters row of the refusal table shows, and a reader error is passed on the
// same way.
std::expected<Index, std::string> read_index(const std::string& doc) {
    ORVEX_TRY(v, json::parse(doc));
    Index idx;
    auto r = json::read_record(
        *v, "struct Index",
        {{"format", true, false, json::into(idx.format)}, {"mods", true, false, [&](const json::Value& x) {
                                                               return json::read_array(x, [&](const json::Value& item) {
                                                                   idx.mods.emplace_back();
                                                                   return read_entry(item, idx.mods.back());
                                                               });
                                                           }}});
    ORVEX_CHECK(r);
    return idx;
}

// Folds read_index into one string, with "<read>" on success.
std::string index_error(const std::string& doc) {
    auto r = read_index(doc);
    return r ? std::string("<read>") : r.error();
}

// Missing fields are placed at the object's end, duplicates at the repeated key's end; in
// {"format": 1, "mods": [], "mods": []} the second "mods" fills columns 27 to 32. A reader error
// sits at that value's end. The positional form refuses too many elements, or too few to cover the
// required fields, at the array's end.
TEST(JsonRecord, RefusalsNameTheFieldAndThePlace) {
    const std::vector<ErrorCase> cases = {
        {"{}", "missing field `format` at line 1 column 2"},
        {"{\"mods\": []}", "missing field `format` at line 1 column 12"},
        {"{\"format\": 1}", "missing field `mods` at line 1 column 13"},
        {"{\"format\": 1,\n \"mods\": []\n}", "<read>"},
        {"{\"format\": 1, \"mods\": [], \"mods\": []}", "duplicate field `mods` at line 1 column 32"},
        {"{\"format\": 1, \"mods\": [{\"repo\": \"a/b\", \"repo\": \"c/d\"}]}",
         "duplicate field `repo` at line 1 column 45"},
        {"{\"format\": \"1\", \"mods\": []}", "invalid type: string \"1\", expected u32 at line 1 column 14"},
        {"{\"format\": 1.0, \"mods\": []}", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
        {"{\"format\": -1, \"mods\": []}", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {"{\"format\": 4294967296, \"mods\": []}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {"{\"format\": null, \"mods\": []}", "invalid type: null, expected u32 at line 1 column 15"},
        {"{\"format\": 1, \"mods\": {}}", "invalid type: map, expected a sequence at line 1 column 22"},
        {"{\"format\": 1, \"mods\": [{\"official\": null}]}",
         "invalid type: null, expected a boolean at line 1 column 40"},
        {"{\"format\": 1, \"mods\": [{\"mod\": 5}]}",
         "invalid type: integer `5`, expected a string at line 1 column 32"},
        {"{\"format\": 1, \"mods\": [\"x\"]}", "invalid type: string \"x\", expected struct Entry at line 1 column 26"},
        {"[]", "invalid length 0, expected struct Index with 2 elements at line 1 column 2"},
        {"[1]", "invalid length 1, expected struct Index with 2 elements at line 1 column 3"},
        {"[1, [], 3]", "invalid length 3, expected struct Index with 2 elements at line 1 column 10"},
        {"[\"1\", []]", "invalid type: string \"1\", expected u32 at line 1 column 4"},
        {"[1, [[null, null, null, false, false, 1]]]",
         "invalid length 6, expected struct Entry with 5 elements at line 1 column 40"},
        {"\"index\"", "invalid type: string \"index\", expected struct Index at line 1 column 7"},
        {"null", "invalid type: null, expected struct Index at line 1 column 4"},
        {"{\"format\": 1, \"mods\": []} x", "trailing characters at line 1 column 27"},
    };
    for (const auto& c : cases) EXPECT_EQ(index_error(c.doc), c.error) << "document: " << c.doc;
}

// With both required fields absent, the one declared first is named, at the end of the object,
// column 12.
TEST(JsonRecord, FirstMissingFieldInDeclaredOrderIsNamed) {
    // "mods" comes first in the text, "format" first in the record.
    EXPECT_EQ(index_error("{\"other\": 1}"), "missing field `format` at line 1 column 12");
}

// Unknown keys are skipped whatever they hold, even when repeated, and an explicit null on a
// nullable field reads as absent. The fourth and fifth entries show that an empty array and an
// empty object both give an all-default Entry.
TEST(JsonRecord, ReadsBothFormsSkipsUnknownKeysAndTakesNullAsMissing) {
    auto idx = read_index(R"({
      "format": 2, "extra": {"deep": [1, {"x": null}]},
      "mods": [
        {"mod": "a", "version": null, "official": true, "unknown": "y", "unknown": 3},
        {"repo": "o/n", "mod": null},
        [null, "r/s", "1.0", true],
        [],
        {}
      ]
    })");
    ASSERT_TRUE(idx) << idx.error();
    EXPECT_EQ(idx->format, 2u);
    ASSERT_EQ(idx->mods.size(), 5u);
    EXPECT_EQ(idx->mods[0].mod, "a");
    EXPECT_EQ(idx->mods[0].version, std::nullopt);
    EXPECT_TRUE(idx->mods[0].official);
    EXPECT_FALSE(idx->mods[0].unofficial);
    EXPECT_EQ(idx->mods[1].mod, std::nullopt);
    EXPECT_EQ(idx->mods[1].repo, "o/n");
    EXPECT_EQ(idx->mods[2].mod, std::nullopt);
    EXPECT_EQ(idx->mods[2].repo, "r/s");
    EXPECT_EQ(idx->mods[2].version, "1.0");
    EXPECT_TRUE(idx->mods[2].unofficial);
    EXPECT_FALSE(idx->mods[2].official);
    EXPECT_FALSE(idx->mods[3].mod || idx->mods[3].repo || idx->mods[3].official);
    EXPECT_FALSE(idx->mods[4].mod || idx->mods[4].repo || idx->mods[4].official);

    // The positional form of Index: format first, then mods, following the declared order.
    auto arr = read_index("[1, []]");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->format, 1u);
}

// A null occurrence still counts as having seen the key, so the second "mod", ending at column 42,
// is refused as a duplicate.
TEST(JsonRecord, NullableKeyTwiceIsStillDuplicate) {
    EXPECT_EQ(index_error(R"({"format": 1, "mods": [{"mod": null, "mod": "x"}]})"),
              "duplicate field `mod` at line 1 column 42");
}

// A required nullable field given null counts as missing. The reader is never called, and the
// error sits at the object's end, column 14.
TEST(JsonRecord, RequiredNullableKeyGivenAsNullIsMissing) {
    auto v = json::parse(R"({"name": null})");
    ASSERT_TRUE(v);
    bool called = false;
    auto r = json::read_record(*v, "struct Named", {{"name", true, true, [&](const json::Value&) {
                                                         called = true;
                                                         return std::expected<void, std::string>{};
                                                     }}});
    EXPECT_FALSE(called);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `name` at line 1 column 14");
}

TEST(JsonRecord, VectorOverloadBehavesTheSame) {
    auto v = json::parse(R"({"a": 1})");
    ASSERT_TRUE(v);
    // The readers here are nullptr. The refusal names b, the one field the text lacks, at the
    // object's end, column 8.
    std::vector<json::Field> fields{{"a", true, false, nullptr}, {"b", true, false, nullptr}};
    auto r = json::read_record(*v, "struct AB", fields);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `b` at line 1 column 8");
}

}  // namespace

}  // namespace orvex::json
