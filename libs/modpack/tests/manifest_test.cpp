/*
 * Tests manifest parsing, icon and link value parsing and the PNG icon check, mostly as tables of
 * inputs with expected results. Each table loop tags a failure with the input or its index. The
 * manifest tests share a helper that fixes the default name, so a missing name line can be seen.
 */
#include "modpack/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip_writer.hpp"

namespace orvex::modpack {

namespace {

// With "Default" as the default name, a test can tell a missing name line from one that was read.
Manifest parse(std::string_view text) { return Manifest::parse(text, "Default"); }

TEST(ManifestParse, EmptyTextGivesDefaults) {
    // Empty text gives no lines, so every field keeps its default and other_lines stays empty.
    Manifest m = parse("");
    Manifest expected;
    expected.name = "Default";
    EXPECT_EQ(m, expected);
}

TEST(ManifestParse, ReadsEveryField) {
    // The first line ends in "\r\n" to show the '\r' dropped; the tags line shows lower-casing, a
    // repeated tag kept once and an empty piece dropped.
    Manifest m = parse(
        "name = Lantern\r\n"
        "description = Lights the way\n"
        "author = Ada\n"
        "version = 1.2.0\n"
        "game = IRBO\n"
        "tags = Fast, fast, , RANDOM\n"
        "link = Home | https://example.org/a\n"
        "icon = species 25\n"
        "order = -12\n"
        "api = 3\n");
    EXPECT_EQ(m.name, "Lantern");
    EXPECT_EQ(m.description, "Lights the way");
    EXPECT_EQ(m.author, "Ada");
    EXPECT_EQ(m.version, "1.2.0");
    EXPECT_EQ(m.game, "IRBO");
    EXPECT_EQ(m.tags, (std::vector<std::string>{"fast", "random"}));
    EXPECT_EQ(m.links, (std::vector<Link>{{"Home", "https://example.org/a"}}));
    EXPECT_EQ(m.icon, Icon::species(25));
    EXPECT_EQ(m.order, -12);
    EXPECT_EQ(m.api, 3u);
    EXPECT_TRUE(m.other_lines.empty());
}

TEST(ManifestParse, OtherLinesKeepWhatIsNotTaken) {
    // Every line but the last is kept verbatim: a comment-only line, a blank line, a key differing
    // only in case, a dotted key, a line without "=", failing icon and link values, and an unknown
    // key whose '\r' is dropped.
    Manifest m = parse(
        "# a comment\n"
        "\n"
        "Name = Upper\n"
        "name.fr = Lanterne\n"
        "no equals sign # here\n"
        "icon = Item 3\n"
        "link = nothing\n"
        "unknown = 1\r\n"
        "name = Kept # trailing comment\n");
    // The trailing comment is cut and the value trimmed, so the name is "Kept" and the line is not
    // kept.
    EXPECT_EQ(m.name, "Kept");
    EXPECT_EQ(m.other_lines,
              (std::vector<std::string>{"# a comment", "", "Name = Upper", "name.fr = Lanterne",
                                        "no equals sign # here", "icon = Item 3", "link = nothing", "unknown = 1"}));
}

TEST(ManifestParse, LineBreaks) {
    // A final "\n" starts no line; a lone "\r" at the very end stays in the line.
    EXPECT_EQ(parse("x\n").other_lines, (std::vector<std::string>{"x"}));
    EXPECT_EQ(parse("x\n\n").other_lines, (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(parse("x\r").other_lines, (std::vector<std::string>{"x\r"}));
    // Only the '\r' directly before the '\n' goes; the first one stays in the line.
    EXPECT_EQ(parse("a\r\r\nb").other_lines, (std::vector<std::string>{"a\r", "b"}));
}

TEST(ManifestParse, EmptyNameValueAndUnicodeTrim) {
    // An empty value still replaces the default name.
    EXPECT_EQ(parse("name =").name, "");
    // U+3000 IDEOGRAPHIC SPACE and U+00A0 are white space; the comment goes with them.
    EXPECT_EQ(parse("name =\u3000Lantern\u00a0 # note").name, "Lantern");
}

TEST(ManifestParse, LaterLinesWin) {
    // Later lines replace single values and tags, links add up, a failing icon keeps the earlier
    // one, and an unreadable api resets it to none.
    Manifest m = parse(
        "tags = a, b\n"
        "tags = C\n"
        "icon = item 5\n"
        "icon = item 0\n"  // fails: the earlier icon stays
        "link = One | https://a.example\n"
        "link = Two | https://b.example\n"
        "api = 7\n"
        "api = -1\n"
        "version = 1\n"
        "version =\n");
    EXPECT_EQ(m.tags, (std::vector<std::string>{"c"}));
    EXPECT_EQ(m.icon, Icon::item(5));
    EXPECT_EQ(m.links.size(), 2u);
    EXPECT_EQ(m.api, std::nullopt);
    EXPECT_EQ(m.version, "");
    // Only the failing icon line is kept; "api = -1" and the empty version count as taken.
    EXPECT_EQ(m.other_lines, (std::vector<std::string>{"icon = item 0"}));
}

TEST(ManifestParse, TagsLowerCaseFullUnicode) {
    // Full lower-casing: İ (U+0130) becomes "i̇" whatever the locale; Σ becomes σ.
    EXPECT_EQ(parse("tags = \u0130STANBUL, \u03a3\u039f\u03a6\u0399\u0391").tags,
              (std::vector<std::string>{"i\u0307stanbul", "\u03c3\u03bf\u03c6\u03b9\u03b1"}));
}

TEST(ManifestParse, OrderValues) {
    struct Case {
        const char* value;
        std::int32_t order;
    };
    // Each value follows "order = 9", so a value that does not read is seen falling back to 0
    // rather than keeping 9. "-2147483648" reads but lies outside ±1,000,000; "-0" and "007" show
    // signs and leading zeros.
    const Case cases[] = {
        {"1000000", 1'000'000},
        {"-1000000", -1'000'000},
        {"+42", 42},
        {"1000001", 0},
        {"-2147483648", 0},
        {"99999999999999", 0},
        {"1.5", 0},
        {"", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"-0", 0},
        {"007", 7},
    };
    for (const Case& c : cases) {
        Manifest m = parse(std::string("order = 9\norder = ") + c.value);
        EXPECT_EQ(m.order, c.order) << c.value;
    }
}

TEST(ManifestParse, ApiValues) {
    struct Case {
        const char* value;
        std::optional<std::uint32_t> api;
    };
    // The full uint32 range reads with a "+"; "2 " reads because split_line trims the value before
    // read_decimal sees it.
    const Case cases[] = {
        {"0", 0u},
        {"+4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"2 ", 2u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(std::string("api = ") + c.value).api, c.api) << c.value;
    }
}

TEST(IconParse, Cases) {
    struct Case {
        const char* value;
        std::optional<Icon> icon;
        const char* error;
    };
    // Messages are compared exactly. "item 70000" does not fit a uint16 and fails; "Item 3" and a
    // bare "item" miss the case-sensitive prefixes and fail as files; backslashed paths are stored
    // with slashes, and a leading "./" or a bare ".png" is accepted.
    const Case cases[] = {
        {"item 1", Icon::item(1), ""},
        {"item 626", Icon::item(626), ""},
        {"item +7", Icon::item(7), ""},
        {"item  12 ", Icon::item(12), ""},
        {"item 0", {}, "item 0 is not a number from 1 to 626"},
        {"item 627", {}, "item 627 is not a number from 1 to 626"},
        {"item 70000", {}, "item 70000 is not a number from 1 to 626"},
        {"item -3", {}, "item -3 is not a number from 1 to 626"},
        {"item +", {}, "item + is not a number from 1 to 626"},
        {"species 649", Icon::species(649), ""},
        {"species 650", {}, "species 650 is not a number from 1 to 649"},
        {"species x", {}, "species x is not a number from 1 to 649"},
        {"", {}, "an icon is `item <n>`, `species <n>` or a .png file"},
        {"   ", {}, "an icon is `item <n>`, `species <n>` or a .png file"},
        {"Item 3", {}, "Item 3: an icon file is a .png"},
        {"item", {}, "item: an icon file is a .png"},
        {"icon.PNG", Icon::png("icon.PNG"), ""},
        {"art\\Icon.png", Icon::png("art/Icon.png"), ""},
        {"./art/icon.png", Icon::png("./art/icon.png"), ""},
        {"icon.jpg", {}, "icon.jpg: an icon file is a .png"},
        {"/abs/icon.png", {}, "/abs/icon.png: an icon file is a path inside the mod folder"},
        {"\\abs\\icon.png", {}, "\\abs\\icon.png: an icon file is a path inside the mod folder"},
        {"c:icon.png", {}, "c:icon.png: an icon file is a path inside the mod folder"},
        {"a//icon.png", {}, "a//icon.png: an icon file is a path inside the mod folder"},
        {"../icon.png", {}, "../icon.png: an icon file is a path inside the mod folder"},
        {"a/../icon.png", {}, "a/../icon.png: an icon file is a path inside the mod folder"},
        {".png", Icon::png(".png"), ""},
    };
    // ASSERT ends the test at the first case whose success or failure is wrong, before its value
    // or message is read.
    for (const Case& c : cases) {
        auto r = Icon::parse(c.value);
        if (c.icon) {
            ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error();
            EXPECT_EQ(*r, *c.icon) << c.value;
        } else {
            ASSERT_FALSE(r.has_value()) << c.value;
            EXPECT_EQ(r.error(), c.error) << c.value;
        }
    }
}

TEST(LinkParse, Cases) {
    struct Case {
        const char* value;
        std::optional<Link> link;
        const char* error;
    };
    // The last bar splits text from address, so the second case keeps "A | B" as its text; the
    // final case has an empty address, so its message begins with an empty string.
    const Case cases[] = {
        {"Home | https://example.org", Link{"Home", "https://example.org"}, ""},
        {"A | B | https://x.example/p?q=1", Link{"A | B", "https://x.example/p?q=1"}, ""},
        {"no bar here", {}, "'no bar here' is not Text | https://address"},
        {"  | https://x.example", {}, "the link to https://x.example has no text before the |"},
        {"T | http://x.example", {}, "http://x.example is not an https address (https://..., no blanks or #)"},
        {"T | HTTPS://x.example", {}, "HTTPS://x.example is not an https address (https://..., no blanks or #)"},
        {"T | https://", {}, "https:// is not an https address (https://..., no blanks or #)"},
        {"T | https://a b", {}, "https://a b is not an https address (https://..., no blanks or #)"},
        {"T | https://a\u00a0b", {}, "https://a\u00a0b is not an https address (https://..., no blanks or #)"},
        {"T | https://a#frag", {}, "https://a#frag is not an https address (https://..., no blanks or #)"},
        {"T | https://a | ", {}, " is not an https address (https://..., no blanks or #)"},
    };
    for (const Case& c : cases) {
        auto r = Link::parse(c.value);
        if (c.link) {
            ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error();
            EXPECT_EQ(*r, *c.link) << c.value;
        } else {
            ASSERT_FALSE(r.has_value()) << c.value;
            EXPECT_EQ(r.error(), c.error) << c.value;
        }
    }
}

TEST(ManifestParse, LinkFragmentIsCutByTheComment) {
    // "#" starts a comment, so the address ends before it and the link reads.
    Manifest m = parse("link = Docs | https://example.org/page#part");
    EXPECT_EQ(m.links, (std::vector<Link>{{"Docs", "https://example.org/page"}}));
}

TEST(CheckIconPng, Cases) {
    using testzip::png_header;
    struct Case {
        std::string bytes;
        std::optional<std::uint32_t> side;
        std::string error;
    };
    // padded is exactly 65,536 bytes and passes; too_long has one byte more and fails on size
    // alone.
    std::string padded = png_header(16, 16);
    padded.resize(65536, '\0');
    std::string too_long = padded + '\0';
    std::string bad_signature = png_header(1, 1);
    // One signature byte is changed; byte 12 is the first letter of the chunk type, so the type
    // reads "iHDR" and no longer matches.
    bad_signature[1] = 'Q';
    std::string bad_chunk = png_header(1, 1);
    bad_chunk[12] = 'i';
    // The 0x80000000 case shows the sides read as unsigned 32-bit numbers, and the 23-byte case
    // falls one byte short of the 24 the check needs.
    const Case cases[] = {
        {png_header(1, 1), 1u, ""},
        {png_header(256, 256), 256u, ""},
        {png_header(32, 32, 0), 32u, ""},  // 24 bytes: nothing after the size is read
        {padded, 16u, ""},
        {too_long, {}, "the icon is 65537 bytes; at most 65536"},
        {png_header(0, 0), {}, "the icon is 0x0; it must be square, at most 256x256"},
        {png_header(257, 257), {}, "the icon is 257x257; it must be square, at most 256x256"},
        {png_header(64, 32), {}, "the icon is 64x32; it must be square, at most 256x256"},
        {png_header(0x80000000u, 0x80000000u),
         {},
         "the icon is 2147483648x2147483648; it must be square, at most 256x256"},
        {png_header(1, 1).substr(0, 23), {}, "the icon is not a PNG file"},
        {bad_signature, {}, "the icon is not a PNG file"},
        {bad_chunk, {}, "the icon is not a PNG file"},
        {"", {}, "the icon is not a PNG file"},
    };
    // Cases are named by index, since their bytes are mostly unprintable.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto r = manifest::check_icon_png(cases[i].bytes);
        if (cases[i].side) {
            ASSERT_TRUE(r.has_value()) << i << ": " << r.error();
            EXPECT_EQ(*r, *cases[i].side) << i;
        } else {
            ASSERT_FALSE(r.has_value()) << i;
            EXPECT_EQ(r.error(), cases[i].error) << i;
        }
    }
}

}  // namespace

}  // namespace orvex::modpack
