/*
 * Tests the text helpers: UTF-8 validation and lossy repair, UTF-16 and code-point conversion,
 * Unicode white space, trimming, full lower-casing and ASCII-only case folding. Each test walks a
 * table of inputs against expected outputs and streams the input on failure, so one bad row does
 * not hide the rest.
 */
#include "orvex/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::text {

namespace {

// The three bytes that lossy decoding writes in place of each invalid span; expectations are built
// from it so the number of replacements stays visible.
const std::string fffd = "\xef\xbf\xbd";

// n copies of that replacement, e.g. rep(3) for an input whose three bytes are each rejected on
// their own; rep(0) is empty.
std::string rep(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fffd;
    return s;
}

TEST(Text, Utf8ValidityAndLossyDecoding) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    const std::vector<Case> cases = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
        {"a\xff"
         "b",
         false, "a" + fffd + "b"},
        {"\x80", false, rep(1)},
        {"\xc3", false, rep(1)},
        // A truncated sequence is one maximal subpart: one replacement.
        {"\xe2\x82", false, rep(1)},
        {"\xe2\x82"
         "A",
         false, rep(1) + "A"},
        {"\xf1\x80\x80", false, rep(1)},
        {"\xf1\x80\x80\xe2\x82\xac", false, rep(1) + "\xe2\x82\xac"},
        // Lead bytes that can never start a valid sequence stand alone.
        {"\xc0\xaf", false, rep(2)},
        {"\xe0\x80\x80", false, rep(3)},  // overlong
        {"\xed\xa0\x80", false, rep(3)},  // surrogate
        {"\xf0\x80\x80\x80", false, rep(4)},
        {"\xf4\x90\x80\x80", false, rep(4)},  // past U+10FFFF
        {"\xf5\x80", false, rep(2)},
        {"\xe2\x28\xa1", false, rep(1) + "(" + rep(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(text::utf8_lossy(c.in), c.lossy) << c.in;
        // Round-tripping through code points must give exactly the lossy text, so the code-point
        // decoder replaces the same spans as utf8_lossy.
        EXPECT_EQ(text::from_u32(text::to_u32(c.in)), c.lossy) << c.in;
    }
}

// Each unpaired surrogate becomes one replacement wherever it sits: alone, before a letter, before
// a valid pair or at the end.
TEST(Text, Utf16) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string{0xD800}, fffd},
        {std::u16string{0xDC00, u'a'}, fffd + "a"},
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + "\xf0\x9f\x98\x80"},
        {std::u16string{u'a', 0xD83D}, "a" + fffd},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(text::from_utf16(in), want);

    // Bytes pair up low byte first: "a\0" gives 0x0061 and "\xac\x20" gives 0x20AC, which takes
    // three bytes in UTF-8.
    EXPECT_EQ(text::from_utf16le(std::string("a\0\xac\x20", 4)), "a\xe2\x82\xac");
    EXPECT_EQ(text::from_utf16le(std::string("a\0b", 3)), "a");  // odd trailing byte dropped
    EXPECT_EQ(text::from_utf16le(""), "");
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a',
                       U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
        EXPECT_TRUE(text::is_white_space(c)) << static_cast<unsigned>(c);
    // Format characters without the white-space property, NUL, and a value past the code-point
    // range must all be rejected.
    for (char32_t c : {U'a', U'\0', U'\u200b', U'\ufeff', U'\u180e', U'_', char32_t{0x110000}})
        EXPECT_FALSE(text::is_white_space(c)) << static_cast<unsigned>(c);
}

// Only white space at the two ends is removed, judged by the Unicode property; trim keeps bytes as
// given and never replaces invalid ones.
TEST(Text, Trim) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"   ", ""},
        {"  a b  ", "a b"},
        {"\xe3\x80\x80name\xc2\xa0\n", "name"},  // ideographic space, no-break space
        {"\xe2\x80\x8b"
         "a",
         "\xe2\x80\x8b"
         "a"},               // zero width space is not white space
        {" \xff ", "\xff"},  // stray bytes are kept
        {" \xe3\x80 ", "\xe3\x80"},
        {"a\t", "a"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(text::trim(in), want) << in;
}

// Unlike trim, lower-casing does replace an invalid byte, after lowering the letters before it.
TEST(Text, LowerCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ASCII Name", "ascii name"},
        {"\xc3\x80\xc3\x89\xc3\x8e", "\xc3\xa0\xc3\xa9\xc3\xae"},  // ÀÉÎ
        {"I", "i"},                                                // root locale, not Turkish
        {"\xc4\xb0", "i\xcc\x87"},                                 // İ: full mapping, two code points
        {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82"},  // ΣΑΣ: final sigma
        {"\xd0\x91\xd0\x95\xd0\x9b", "\xd0\xb1\xd0\xb5\xd0\xbb"},  // БЕЛ
        {"A\xff", "a" + fffd},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(text::to_lower(in), want) << in;
}

// Only A to Z fold: bytes above ASCII compare as they are, and "[" against "{" fails although they
// differ by the same bit as a case pair.
TEST(Text, AsciiCaseFolding) {
    EXPECT_EQ(text::ascii_lower("Black \xc3\x89"), "black \xc3\x89");
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"Black", "black", true}, {"BLACK", "bLaCk", true},        {"", "", true},
        {"Black", "Blac", false}, {"\xc3\x89", "\xc3\xa9", false},  // É and é differ beyond ASCII
        {"a[", "A{", false},
    };
    for (const auto& [a, b, want] : cases) EXPECT_EQ(text::iequals_ascii(a, b), want) << a << " / " << b;
}

TEST(Text, CodePoints) {
    EXPECT_EQ(text::to_u32("a\xc3\xa9\xf0\x9f\x98\x80"), (std::u32string{U'a', U'\u00e9', U'\U0001F600'}));
    // Each value that is not a scalar value, here a surrogate and one past the top, turns into one
    // replacement.
    EXPECT_EQ(text::from_u32(std::u32string{U'a', char32_t{0xD800}, char32_t{0x110000}}), "a" + rep(2));
}

}  // namespace

}  // namespace orvex::text
