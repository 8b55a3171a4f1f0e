/*
 * Checks that save::read, save::member and save::name decode files and records that the test
 * writers build. save::read's result carries three outcomes: an Error, a read with no save in it,
 * or a Save. A save is chosen by comparing its two copies by counter. The newer copy's blocks are
 * used, and any block that fails its check is taken from the older copy. read_ok turns an error
 * into a test failure, printing the kind as a number and the block name.
 */
#include <gtest/gtest.h>

#include "nds/save.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;
using SK = save::Error::Kind;

// Returns the Save, or nullopt both on an error and when the file holds no save; only the error
// case fails the expectation, so callers still ASSERT on the result.
std::optional<save::Save> read_ok(const Bytes& file) {
    auto r = save::read(file);
    EXPECT_TRUE(r) << "error kind " << int(r.error().kind) << " " << r.error().block;
    return r ? *r : std::nullopt;
}

// The library's CRC and the builder's own ccitt_crc must agree on the nine-digit check string, so
// checksums the builder writes are the ones read verifies.
TEST(SaveCrc, PublishedCheckValue) {
    const Bytes check = text_bytes("123456789");
    EXPECT_EQ(save::crc16_ccitt(check), 0x29B1);
    EXPECT_EQ(ccitt_crc(check.data(), check.size()), 0x29B1);
}

TEST(SaveRead, AllFields) {
    SaveBuilder b;
    b.first.party = {
        Record{.pv = 0x00006000, .species = 495, .nickname = u"FERNLY", .level = 12, .hp = 30, .max_hp = 35},
        Record{.pv = 0xFFFFFFFF, .species = 498, .egg = true, .nickname = u"EMBER", .level = 1, .hp = 1, .max_hp = 11}};
    auto s = read_ok(b.build());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->trainer, "ROWAN");
    EXPECT_EQ(s->trainer_id, 12345);
    EXPECT_EQ(s->seconds, 3723u);  // 1 h 2 min 3 s
    EXPECT_EQ(s->zone, 7);
    EXPECT_TRUE(s->female);
    EXPECT_EQ(s->edition, Edition::Black);
    EXPECT_EQ(s->language, 2);
    EXPECT_EQ(s->badge_bits, 0x05);
    ASSERT_EQ(s->party.size(), 2u);
    EXPECT_EQ(s->party[0], (save::Member{"FERNLY", 495, 30, 35, false, 12}));
    EXPECT_EQ(s->party[1], (save::Member{"EMBER", 498, 1, 11, true, 1}));
}

// Version 21 maps to Black, 20 to White and anything else to Other. Any nonzero female byte counts
// as female, as 7 shows. Time is hours*3600 + minutes*60 + seconds with no range clamp: 65535 h
// 255 min 255 s gives 235926000 + 15300 + 255 = 235941555.
TEST(SaveRead, EditionSexAndTime) {
    struct Case {
        std::uint8_t version, female;
        std::uint16_t hours;
        std::uint8_t minutes, seconds;
        Edition edition;
        bool is_female;
        std::uint32_t total;
    } cases[] = {
        {21, 0, 0, 0, 0, Edition::Black, false, 0},
        {20, 1, 999, 59, 59, Edition::White, true, 999 * 3600 + 59 * 60 + 59},
        {22, 7, 65535, 255, 255, Edition::Other, true, 65535u * 3600 + 255 * 60 + 255},
    };
    for (const auto& c : cases) {
        SaveBuilder b;
        b.first.version = c.version;
        b.first.female = c.female;
        b.first.hours = c.hours;
        b.first.minutes = c.minutes;
        b.first.seconds = c.seconds;
        auto s = read_ok(b.build());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->edition, c.edition) << int(c.version);
        EXPECT_EQ(s->female, c.is_female);
        EXPECT_EQ(s->seconds, c.total);
    }
}

TEST(SaveRead, SizesAndNoSave) {
    // One byte under the smallest accepted size; the error carries the file's length and no block
    // name.
    auto tiny = save::read(Bytes(294811, 0));
    ASSERT_FALSE(tiny);
    EXPECT_EQ(tiny.error(), (save::Error{SK::TooSmall, 294811, {}}));

    SaveBuilder exact;
    exact.size = 294812;
    EXPECT_TRUE(read_ok(exact.build()));

    // A file with no valid copy is not an error: read succeeds with an empty optional.
    EXPECT_EQ(save::read(Bytes(524288, 0)).value(), std::nullopt);  // no valid copy

    SaveBuilder marked;
    // The no-save mark in the only valid copy makes read report no save.
    marked.first.no_save_mark = 1;
    EXPECT_EQ(save::read(marked.build()).value(), std::nullopt);

    // The copy's length field or its table checksum wrong: that copy is not valid.
    Bytes bad_length = SaveBuilder{}.build();
    set32(bad_length, 0x23F90, 0x23F9B);
    EXPECT_EQ(save::read(bad_length).value(), std::nullopt);
    Bytes bad_table = SaveBuilder{}.build();
    bad_table[0x23F00 + 2 * 60] ^= 1;
    EXPECT_EQ(save::read(bad_table).value(), std::nullopt);
}

TEST(SaveRead, NewestCopyAndPerBlockFallback) {
    SaveBuilder b;
    b.first = SaveCopy{.counter = 5, .trainer = u"OLD", .party = {Record{.species = 1}}, .zone = 1};
    b.second = SaveCopy{.counter = 7, .trainer = u"NEW", .party = {Record{.species = 2}}, .zone = 2};
    // Counter 7 beats 5, so every block comes from the second copy.
    auto s = read_ok(b.build());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->trainer, "NEW");
    EXPECT_EQ(s->zone, 2);
    EXPECT_EQ(s->party.at(0).species, 2);

    // The newest copy's party fails its check: the party comes from the older copy.
    b.second.broken = {"party"};
    s = read_ok(b.build());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->trainer, "NEW");
    EXPECT_EQ(s->zone, 2);
    // Trainer and zone still come from the newer copy; only the failing party block falls back.
    EXPECT_EQ(s->party.at(0).species, 1);

    // A block's bytes changed after its checksum was written count as damaged too.
    Bytes changed = SaveBuilder{b.size, b.first, SaveCopy{.counter = 7, .zone = 2}}.build();
    changed[0x24000 + 0x19500 + 128] ^= 0x40;  // the newer copy's zone
    s = read_ok(changed);
    ASSERT_TRUE(s);
    // The newer copy's block no longer matches its checksum, so the zone comes from the older
    // copy.
    EXPECT_EQ(s->zone, 1);

    // Damaged in every copy: an error naming the block.
    b.first.broken = {"progress"};
    b.second.broken = {"progress"};
    auto e = save::read(b.build());
    ASSERT_FALSE(e);
    // A block bad in both copies is an error naming it, with the size field 0.
    EXPECT_EQ(e.error(), (save::Error{SK::BadBlock, 0, "progress"}));

    // Equal counters: the copy at the start of the file first.
    SaveBuilder same;
    same.first = SaveCopy{.counter = 9, .trainer = u"FIRST"};
    same.second = SaveCopy{.counter = 9, .trainer = u"SECOND"};
    // On a counter tie the first copy wins.
    EXPECT_EQ(read_ok(same.build())->trainer, "FIRST");

    // Only the second copy valid, in a file of the minimum size.
    SaveBuilder second_only;
    // The minimum size still reaches the second copy, which is read when the first is marked
    // invalid.
    second_only.size = 294812;
    second_only.first.valid = false;
    second_only.second = SaveCopy{.trainer = u"TWO"};
    EXPECT_EQ(read_ok(second_only.build())->trainer, "TWO");
}

TEST(SaveRead, PartyRecords) {
    // Builds a save whose first copy holds recs with the given party count, and returns the
    // species read back, or none on failure.
    const auto party_of = [](std::vector<Record> recs, std::uint32_t count) {
        SaveBuilder b;
        b.first.party = std::move(recs);
        b.first.party_count = count;
        auto s = read_ok(b.build());
        std::vector<std::uint16_t> species;
        if (s)
            for (const auto& m : s->party) species.push_back(m.species);
        return species;
    };
    std::vector<Record> six;
    for (std::uint16_t i = 1; i <= 6; ++i) six.push_back(Record{.pv = i * 0x2000u, .species = i});
    // A count above six reads the six slots; 0 gives an empty party and 2 only the first two.
    EXPECT_EQ(party_of(six, 9), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(party_of(six, 0), (std::vector<std::uint16_t>{}));
    EXPECT_EQ(party_of(six, 2), (std::vector<std::uint16_t>{1, 2}));
    std::vector<Record> holes = six;
    holes[1].species = 0;
    holes[3].bad_checksum = true;
    // A slot with species 0 and a record with a bad checksum are skipped without error, leaving 1,
    // 3, 5, 6.
    EXPECT_EQ(party_of(holes, 6), (std::vector<std::uint16_t>{1, 3, 5, 6}));
}

TEST(SaveMember, EveryBlockOrder) {
    // Each of the 24 orders, chosen by bits 13-17 of the personality value (mod 24).
    for (std::uint32_t sv = 0; sv < 32; ++sv) {
        const Record r{.pv = (sv << 13) | 0x5A5A0000u | 0x1234,
                       .species = std::uint16_t(100 + sv),
                       .egg = sv % 2 == 1,
                       .nickname = u"ABCDEFGHIJK",
                       .level = std::uint8_t(sv),
                       .hp = std::uint16_t(sv * 3),
                       .max_hp = std::uint16_t(sv * 4)};
        // Slot 0 starts 8 bytes into the party buffer, so the record is copied there and member
        // reads slot 0.
        Bytes party(0x534, 0);
        const auto rec = party_record(r);
        std::copy(rec.begin(), rec.end(), party.begin() + 8);
        auto m = save::member(party, 0);
        ASSERT_TRUE(m) << sv;
        EXPECT_EQ(*m, (save::Member{"ABCDEFGHIJK", std::uint16_t(100 + sv), std::uint16_t(sv * 3),
                                    std::uint16_t(sv * 4), sv % 2 == 1, std::uint8_t(sv)}))
            << sv;
    }
}

// Units are little-endian 16-bit values: {0x41, 0x00, 0x42} reads as 0x0041 and then drops the odd
// last byte. Reading stops at 0xFFFF or 0. 0x246E and 0x246D become the female and male signs. A
// lone high surrogate becomes U+FFFD, and a surrogate pair combines into one code point. Eleven
// units with no end mark read in full.
TEST(SaveName, UnitsToText) {
    const auto units = [](std::initializer_list<std::uint16_t> us) {
        Bytes b;
        for (auto u : us) put16(b, u);
        return b;
    };
    struct Case {
        const char* name;
        Bytes in;
        std::string want;
    } cases[] = {
        {"ends at 0xFFFF", units({0x41, 0x42, 0xFFFF, 0x43}), "AB"},
        {"ends at 0", units({0x41, 0, 0x43}), "A"},
        {"female sign", units({0x246E}), "\u2640"},
        {"male sign", units({0x41, 0x246D}), "A\u2642"},
        {"unpaired surrogate", units({0xD800, 0x41}), "\uFFFDA"},
        {"surrogate pair", units({0xD83D, 0xDE00}), "\U0001F600"},
        {"odd last byte", Bytes{0x41, 0x00, 0x42}, "A"},
        {"eleven units, no end", units({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}), "ABCDEFGHIJK"},
    };
    for (const auto& c : cases) EXPECT_EQ(save::name(c.in), c.want) << c.name;
}

}  // namespace

}  // namespace orvex::nds
