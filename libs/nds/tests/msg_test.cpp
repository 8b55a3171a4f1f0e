/*
 * Tests the message bank reader, the control-token splitter, the nine-bit unpacker, the escaped
 * display form and the place-name lookup that ties them to a ROM. Banks are built either byte by
 * byte, to pin down header offsets and key arithmetic, or with bank_file, and each parse result is
 * compared against whole expected sections or exact error texts. The place-name tests build a ROM
 * with a zone archive at a/0/1/2 and a 90-member text archive at a/0/0/2 whose member 89 is the
 * bank, then expect one trimmed, escaped name per 48-byte zone row.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "nds/msg.hpp"
#include "nds/rom.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;

TEST(Bank, KeysFromTheFormat) {
    // Keys start at 0x7C89 and step by 0x2983 per index in 16 bits: 0x7C89 + 0x2983 = 0xA60C, and
    // adding 0x2983 again gives 0xCF8F.
    EXPECT_EQ(msg::key(0), 0x7C89);
    EXPECT_EQ(msg::key(1), 0xA60C);
    EXPECT_EQ(msg::key(2), 0xCF8F);
    EXPECT_EQ(msg::key(5), std::uint16_t(5 * 0x2983 + 0x7C89));
}

TEST(Bank, UnscramblesByHand) {
    // One section, one entry: 'A', 'B' scrambled with 0x7C89, then 0x7C89 rotated left by 3 (0xE44B).
    Bytes file;
    // Offset 0 holds the section count and offset 2 the entries per section, as the cut-short
    // cases that patch those two fields show.
    put16(file, 1);
    put16(file, 1);
    put32(file, 0);
    put32(file, 0);
    put32(file, 16);  // section 0 at 16
    put32(file, 0);   // section size, not used
    // The entry row is a 32-bit character offset relative to the section, a 16-bit length of 2 and
    // a 16-bit zero; 16 + 12 = 28 is exactly where the two scrambled units follow.
    put32(file, 12);  // characters at section + 12
    put16(file, 2);
    put16(file, 0);
    put16(file, 'A' ^ 0x7C89);
    put16(file, 'B' ^ 0xE44B);
    auto bank = msg::Bank::parse(file);
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->sections.size(), 1u);
    EXPECT_EQ(bank->sections[0], (msg::Section{{'A', 'B'}}));
}

TEST(Bank, WriterSectionsAndTerminators) {
    // Every 0xFFFF ends its entry, so 'y' and 'z' are dropped and {0xFFFF, 'z'} decodes empty,
    // while 0xF000 and its following units survive the writer and parser unchanged.
    const std::vector<std::vector<Units>> sections{
        {utf16(u"Alpha"), {'x', 0xFFFF, 'y'}, {0xFFFF, 'z'}, {}},
        {utf16(u"Beta"), utf16(u"b"), utf16(u"c"), {0xF000, 1, 0}},
    };
    auto bank = msg::Bank::parse(bank_file(sections));
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->sections.size(), 2u);
    EXPECT_EQ(bank->sections[0], (msg::Section{utf16(u"Alpha"), {'x'}, {}, {}}));
    EXPECT_EQ(bank->sections[1][0], utf16(u"Beta"));
    EXPECT_EQ(bank->sections[1][3], (Units{0xF000, 1, 0}));
}

// Each damaged file must fail with the same short-read error, whether the header, the section
// offset table, an entry row or the characters run out.
TEST(Bank, CutShort) {
    const Bytes good = bank_file({{utf16(u"hello"), utf16(u"you")}});
    struct Case {
        const char* name;
        Bytes in;
    } cases[] = {
        {"11 bytes", Bytes(11, 0)},
        {"section offset missing",
         [] {
             // Twelve zero bytes but a section count of 1: the 4-byte offset of section 0 would
             // start at byte 12, past the end.
             Bytes b(12, 0);
             b[0] = 1;
             return b;
         }()},
        {"section start past the end",
         [&] {
             Bytes b = good;
             // Points section 0 three bytes before the end, too few for its 4-byte size field.
             set32(b, 12, std::uint32_t(b.size() - 3));
             return b;
         }()},
        {"entry row past the end",
         [&] {
             Bytes b = good;
             // Claims 40 entries per section, so the row table runs past the file.
             set16(b, 2, 40);
             return b;
         }()},
        {"characters past the end",
         [&] {
             Bytes b = good;
             // Section 0 starts at 16; skipping its 4-byte size and the 8-byte first row, then 4
             // more, reaches the second row's length, raised to 40 characters.
             set16(b, 16 + 4 + 8 + 4, 40);
             return b;
         }()},
        {"truncated file", Bytes(good.begin(), good.end() - 1)},
    };
    for (const auto& c : cases) {
        auto got = msg::Bank::parse(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), "the file is cut short") << c.name;
    }
}

TEST(Bank, SharedBytesCannotMultiplyMemory) {
    // 65535 sections, all at one offset, of 65535 messages that share one run of 60000
    // characters: terabytes if decoded, from a file under 400 KB.
    Bytes file;
    put16(file, 0xFFFF);
    put16(file, 0xFFFF);
    put32(file, 0);
    put32(file, 0);
    // The offset table starts at 12 with one 4-byte entry per section, so every section points
    // just past it.
    const std::uint32_t section = 12 + 4 * 0xFFFF;
    for (int s = 0; s < 0xFFFF; ++s) put32(file, section);
    put32(file, 0);
    // Eight rows each claim 60000 characters starting at the section itself, offset 0.
    for (int j = 0; j < 8; ++j) {
        put32(file, 0);
        put16(file, 60000);
        put16(file, 0);
    }
    file.resize(section + 4 + 8 * 0xFFFF, 0);  // more rows, all zero: offset 0, no characters
    // The 120000 extra bytes let 60000 two-byte characters from the section start lie inside the
    // file, so the parse must fail even though no read runs past the end.
    file.resize(file.size() + 120000, 0);
    auto got = msg::Bank::parse(file);
    ASSERT_FALSE(got);
}

TEST(Tokens, ControlsNewlinesAndCharacters) {
    using msg::Char, msg::Control, msg::Newline;
    // 0xF000 opens a control: the next unit is its code, then an argument count, then that many
    // arguments; 0xFFFE is a newline and any other unit a Char. A count larger than the units left
    // yields only those present, and a code or count cut off at the end reads as 0, so {'a',
    // 0xF000} gives Control{0, {}}.
    struct Case {
        const char* name;
        Units in;
        std::vector<msg::Token> want;
    } cases[] = {
        {"argument missing", {0xF000, 0x0100, 0x0002, 0x0001}, {Control{0x0100, {1}}}},
        {"newline", {0xFFFE}, {Newline{}}},
        {"mixed",
         {'a', 0xF000, 0x0101, 0, 'b', 0xFFFE, 'c'},
         {Char{'a'}, Control{0x0101, {}}, Char{'b'}, Newline{}, Char{'c'}}},
        {"two arguments", {0xF000, 0xBE01, 2, 5, 6, 'z'}, {Control{0xBE01, {5, 6}}, Char{'z'}}},
        {"control at the very end", {'a', 0xF000}, {Char{'a'}, Control{0, {}}}},
        {"control without a count", {0xF000, 7}, {Control{7, {}}}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(msg::tokens(c.in), c.want) << c.name;
}

TEST(Unpack, NineBitCodes) {
    // unpack gives no value for empty input or when 0xF100 is not the first unit; 0xF100 alone
    // decodes to no characters.
    EXPECT_FALSE(msg::unpack(Units{}));
    EXPECT_FALSE(msg::unpack(Units{'a', 0xF100}));
    EXPECT_EQ(msg::unpack(Units{0xF100}), Units{});
    // 'H' (0x48) and 'i' (0x69) by hand: bits 0-8 = 0x048, bits 9-17 = 0x069, then 0x1FF.
    // Character 1 = 0x048 | (0x069 & 0x7F) << 9 = 0xD248; character 2 = 0x069 >> 7 | 0x1FF << 2 | ones.
    EXPECT_EQ(msg::unpack(Units{0xF100, 0xD248, 0xFFFC}), utf16(u"Hi"));
    // packed builds the same stream, so it must agree with the hand-made units above.
    EXPECT_EQ(msg::unpack(packed({'H', 'i'})), utf16(u"Hi"));
    // Past the last character the stream reads ones: code 1 takes 7 zero bits and two
    // ones (0x180, above 305: "?"), code 2 is all ones and ends the message.
    EXPECT_EQ(msg::unpack(Units{0xF100, 0x0041}), (Units{0x41, 0x3F}));

    // With a substitution list, codes 256 and 257 become its first and second units; without it
    // they pass through. Codes up to 305 otherwise pass through, 258 stays as is even with subs,
    // and 306 up to 0x1FE become '?' (0x3F).
    const std::vector<std::uint16_t> subs{0x3042, 0x3044};
    struct Case {
        std::uint16_t code;
        std::uint16_t plain, with_subs;
    } cases[] = {
        {0x41, 0x41, 0x41}, {255, 255, 255}, {256, 256, 0x3042}, {257, 257, 0x3044},
        {258, 258, 258},    {305, 305, 305}, {306, 0x3F, 0x3F},  {0x1FE, 0x3F, 0x3F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(msg::unpack(packed({c.code})), Units{c.plain}) << c.code;
        EXPECT_EQ(msg::unpack(packed({c.code}), &subs), Units{c.with_subs}) << c.code;
    }
}

// Escaping puts a backslash before '{', '}' and '\', writes a newline as \n, a control as {CODE}
// in four upper-case hex digits with its arguments after ':' as comma-separated hex, and a lone
// surrogate as {U+XXXX}; other text comes out as UTF-8.
TEST(Display, EscapedText) {
    struct Case {
        const char* name;
        Units in;
        std::string want;
    } cases[] = {
        {"plain", utf16(u"Route 1"), "Route 1"},
        {"braces and backslash", utf16(u"a{b}c\\d"), "a\\{b\\}c\\\\d"},
        {"newline", {'a', 0xFFFE, 'b'}, "a\\nb"},
        {"control with arguments", {0xF000, 0x0100, 2, 1, 0x2A}, "{0100:1,2A}"},
        {"control without arguments", {0xF000, 0x0100, 0}, "{0100}"},
        {"lone surrogate", {0xD800, 'x'}, "{U+D800}x"},
        {"accented and symbols", utf16(u"Café ♀"), "Café ♀"},
    };
    // text() and stream insertion must produce identical strings.
    for (const auto& c : cases) {
        EXPECT_EQ(msg::Display{c.in}.text(), c.want) << c.name;
        std::ostringstream out;
        out << msg::Display{c.in};
        EXPECT_EQ(out.str(), c.want) << c.name;
    }
    // plain unpacks a stream that starts with 0xF100 before escaping, so code 306 shows as '?';
    // other input is escaped as it stands.
    EXPECT_EQ(msg::plain(packed({'{', 'x', 306})), "\\{x?");
    EXPECT_EQ(msg::plain(utf16(u"not {packed}")), "not \\{packed\\}");
}

// Builds zone rows of 48 bytes filled with 0xEE except the 16-bit name index at offset 26, then
// appends extra zero bytes that form no whole row.
Bytes zone_table(std::initializer_list<std::uint16_t> name_fields, std::size_t extra = 0) {
    Bytes z;
    for (std::uint16_t f : name_fields) {
        Bytes row(48, 0xEE);
        set16(row, 26, f);
        z.insert(z.end(), row.begin(), row.end());
    }
    z.resize(z.size() + extra, 0);
    return z;
}

// Opens a ROM whose text archive has 90 members with the bank as member 89; compress chooses LZ10
// for the bank and LZ11 for the zone table, or leaves both raw.
Rom rom_with(const Bytes& zones, const Bytes& bank, bool compress = true) {
    std::vector<Bytes> texts(90, text_bytes("unrelated"));
    texts[89] = compress ? lz10(bank) : bank;
    RomBuilder b;
    b.add("a/0/1/2", narc_file({compress ? lz11(zones) : zones})).add("a/0/0/2", narc_file(texts));
    auto rom = Rom::from_storage(std::make_unique<MemoryStorage>(b.build()));
    // ASSERT_TRUE only compiles in functions returning void, so the check here is EXPECT_TRUE.
    EXPECT_TRUE(rom);
    return std::move(*rom);
}

// Names are trimmed of surrounding spaces, lose newlines and controls ("ABC"), become empty when
// only spaces remain, keep brace escapes and are unpacked when packed; only the first section is
// consulted, and the 47-byte tail adds no row.
TEST(PlaceNames, OneNamePerZone) {
    const Bytes bank = bank_file({{utf16(u"  Harbour Town "),
                                   {'A', 0xFFFE, 'B', 0xF000, 1, 1, 9, 'C'},
                                   utf16(u"   "),
                                   utf16(u"Brace{s}"),
                                   packed({'P', 'k'})},
                                  {utf16(u"x"), utf16(u"x"), utf16(u"x"), utf16(u"x"), utf16(u"x")}});
    // Index fields keep only their low 10 bits; index 9 is past the names.
    const Bytes zones = zone_table({0, 1, 2, 3, 4, 0xFC00 | 0, 9}, 47);
    // The compressed and raw forms of both members must give the same names.
    for (bool compress : {true, false}) {
        auto names = place::place_names(rom_with(zones, bank, compress));
        ASSERT_TRUE(names) << names.error();
        EXPECT_EQ(*names,
                  (std::vector<std::string>{"Harbour Town", "ABC", "", "Brace\\{s\\}", "Pk", "Harbour Town", ""}));
    }
}

TEST(PlaceNames, ZoneTableRowsAndEmptyBank) {
    const Bytes bank = bank_file({});
    // An empty bank yields an empty name for each row rather than an error; the 4 bytes after the
    // two 48-byte rows are ignored.
    auto names = place::place_names(rom_with(Bytes(100, 0), bank));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"", ""}));  // 100 bytes: two whole rows
}

TEST(PlaceNames, Failures) {
    // Each image opens; the expected errors come only from place_names.
    const auto build = [](RomBuilder b) {
        return std::move(*Rom::from_storage(std::make_unique<MemoryStorage>(b.build())));
    };
    // The zone archive is parsed before the text archive is looked up, so a non-NARC zone file is
    // reported even though a/0/0/2 is absent; the text archive needs at least 90 members.
    struct Case {
        const char* name;
        RomBuilder image;
        std::string text;
    } cases[] = {
        {"no zone archive", RomBuilder{}.add("a/0/0/2", narc_file({})), "a/0/1/2: no such file in the ROM"},
        {"no text archive", RomBuilder{}.add("a/0/1/2", narc_file({Bytes(48, 0)})), "a/0/0/2: no such file in the ROM"},
        {"text archive too small",
         RomBuilder{}.add("a/0/1/2", narc_file({Bytes(48, 0)})).add("a/0/0/2", narc_file({{}, {}})),
         "member 89 does not exist (2 members)"},
        {"zone archive is not one", RomBuilder{}.add("a/0/1/2", text_bytes("plain")), "not a NARC file"},
        {"bank cut short",
         RomBuilder{}
             .add("a/0/1/2", narc_file({Bytes(48, 0)}))
             .add("a/0/0/2", narc_file(std::vector<Bytes>(90, Bytes(5, 0)))),
         "the file is cut short"},
    };
    for (auto& c : cases) {
        auto got = place::place_names(build(c.image));
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.text) << c.name;
    }
}

// A member is replaced by its decompressed form only when it decodes as LZ10; the lookalike has an
// LZ10 header for 5 bytes but four bytes too many, so it comes back raw.
TEST(PlaceMember, DecompressesOrUsesRaw) {
    RomBuilder b;
    const Bytes payload = text_bytes("a member that is long enough to compress well, well, well, well");
    Bytes lookalike = bytes({0x10, 5, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 1, 2, 3, 4});  // four bytes too many
    b.add("arc", narc_file({lz10(payload), payload, lookalike}));
    auto rom = Rom::from_storage(std::make_unique<MemoryStorage>(b.build()));
    ASSERT_TRUE(rom);
    EXPECT_EQ(place::member(*rom, "arc", 0).value(), payload);
    EXPECT_EQ(place::member(*rom, "arc", 1).value(), payload);
    EXPECT_EQ(place::member(*rom, "arc", 2).value(), lookalike);
    // A leading slash still finds the archive, so the error concerns member 3 of 3.
    EXPECT_EQ(place::member(*rom, "/arc", 3).error(), "member 3 does not exist (3 members)");
}

}  // namespace

}  // namespace orvex::nds
