/*
 * Reads a save holding two full copies of the game data. It keeps the copies whose length field
 * and checksum-table CRC verify, newest first, and serves each block from the first of them whose
 * stored CRCs match its data. read builds a Save from four fixed blocks. member decodes party
 * records by unscrambling them with a seeded generator, checking their sum, and locating four
 * 32-byte sub-blocks through an order chosen from the record's first word.
 */
#include "nds/save.hpp"

#include <algorithm>
#include <array>

#include "le.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::nds::save {

namespace {

// These offsets are within one copy; the checksum table holds one 16-bit CRC per block id, at 2 ×
// id.
constexpr std::size_t checksum_table = 0x23F00;
constexpr std::size_t counter_at = 0x23F8C;
constexpr std::size_t length_at = 0x23F90;
constexpr std::size_t table_crc_at = 0x23F9A;
constexpr std::size_t record_size = 220;

// id indexes the checksum table; offset and length locate the block's data within a copy.
struct BlockDef {
    std::uint16_t id;
    std::size_t offset, length;
    const char* name;
};
constexpr BlockDef player{27, 0x19400, 0x68, "player"};
constexpr BlockDef party{26, 0x18E00, 0x534, "party"};
constexpr BlockDef location{28, 0x19500, 0x9C, "location"};
constexpr BlockDef progress{52, 0x21200, 0xEC, "progress"};

std::expected<ByteView, Error> get(const std::vector<ByteView>& copies, const BlockDef& b) {
    return block(copies, b.id, b.offset, b.length, b.name);
}

// Unscrambles little-endian 16-bit words in place with the game's generator.
void unscramble(std::uint8_t* p, std::size_t words, std::uint32_t seed) {
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < words; ++i) {
        x = x * 0x41C64E6Du + 0x6073u;
        const std::uint16_t k = std::uint16_t(x >> 16);
        p[2 * i] ^= std::uint8_t(k);
        p[2 * i + 1] ^= std::uint8_t(k >> 8);
    }
}

// The position of blocks A, B, C, D for each order 0..23 (the permutations in lexicographic order).
constexpr std::array<std::array<std::uint8_t, 4>, 24> positions = [] {
    std::array<std::array<std::uint8_t, 4>, 24> out{};
    std::array<std::uint8_t, 4> perm{0, 1, 2, 3};
    for (std::size_t sv = 0; sv < 24; ++sv) {
        // perm[slot] is the block stored in slot, so out inverts it: for order 1 perm is 0,1,3,2,
        // putting D in slot 2 and C in slot 3.
        for (std::uint8_t slot = 0; slot < 4; ++slot) out[sv][perm[slot]] = slot;
        std::next_permutation(perm.begin(), perm.end());
    }
    return out;
}();

}  // namespace

// CRC-16 with polynomial 0x1021 and initial value 0xFFFF, most significant bit first, with no
// final XOR.
std::uint16_t crc16_ccitt(ByteView bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= std::uint16_t(b << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// Gives zero, one or two views, and none at all for a file shorter than min_size.
std::vector<ByteView> copies(ByteView file) {
    std::vector<ByteView> out;
    if (file.size() < min_size) return out;
    for (std::size_t at : {std::size_t(0), second_copy}) {
        const ByteView c = file.subspan(at, copy_size);
        if (le::u32(c, length_at) != copy_size) continue;
        if (crc16_ccitt(c.subspan(checksum_table, counter_at - checksum_table)) != le::u16(c, table_crc_at)) continue;
        out.push_back(c);
    }
    // Newest first; on equal counters the copy at the start of the file stays first.
    if (out.size() == 2 && le::u32(out[1], counter_at) > le::u32(out[0], counter_at)) std::swap(out[0], out[1]);
    return out;
}

std::expected<ByteView, Error> block(const std::vector<ByteView>& copies, std::uint16_t id, std::size_t offset,
                                     std::size_t length, std::string_view name) {
    // Both the CRC stored two bytes after the data and the CRC of the data must equal the table
    // entry for id, so a block failing in the newer copy falls back to the older one; BadBlock
    // comes only when every copy fails.
    for (const ByteView c : copies) {
        if (!le::fits(c, offset, std::uint64_t(length) + 4) || !le::fits(c, checksum_table + 2ull * id, 2)) continue;
        const std::uint16_t want = le::u16(c, checksum_table + 2 * std::size_t(id));
        const ByteView data = c.subspan(offset, length);
        if (le::u16(c, offset + length + 2) == want && crc16_ccitt(data) == want) return data;
    }
    return std::unexpected(Error{Error::Kind::BadBlock, 0, std::string(name)});
}

// Works on a local copy of the 220-byte record, found 8 + 220i into the party block, so the block
// itself is never changed. The 128 bytes after the 8-byte head must sum, as 16-bit words, to the
// stored checksum once unscrambled with it as the seed.
std::optional<Member> member(ByteView party_block, std::size_t i) {
    const std::uint64_t at = 8 + std::uint64_t(record_size) * i;
    if (!le::fits(party_block, at, record_size)) return std::nullopt;
    std::array<std::uint8_t, record_size> r{};
    std::copy_n(party_block.begin() + std::ptrdiff_t(at), record_size, r.begin());
    const ByteView rec(r);
    const std::uint32_t pv = le::u32(rec, 0);
    const std::uint16_t checksum = le::u16(rec, 6);
    unscramble(r.data() + 8, 64, checksum);
    std::uint16_t sum = 0;
    for (std::size_t w = 0; w < 64; ++w) sum = std::uint16_t(sum + le::u16(rec, 8 + 2 * w));
    if (sum != checksum) return std::nullopt;
    // E.g. pv = 0x2000 gives order 1, so A is at 8, B at 40 and C at 104.
    const auto& pos = positions[((pv >> 13) & 31) % 24];
    const std::size_t a = 8 + 32 * pos[0], b = 8 + 32 * pos[1], c = 8 + 32 * pos[2];
    unscramble(r.data() + 136, 42, pv);
    Member m;
    m.species = le::u16(rec, a);
    // A species of 0 marks an empty slot, and it is dropped like a failed sum.
    if (m.species == 0) return std::nullopt;
    m.egg = (le::u32(rec, b + 16) >> 30) & 1;
    m.name = name(rec.subspan(c, 22));
    m.level = rec[136 + 4];
    m.hp = le::u16(rec, 136 + 6);
    m.max_hp = le::u16(rec, 136 + 8);
    return m;
}

// Stops at 0, 0xFFFF or the end of bytes; an odd trailing byte is ignored.
std::string name(ByteView bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
        char16_t u = char16_t(le::u16(bytes, i));
        if (u == 0x0000 || u == 0xFFFF) break;
        if (u == 0x246D)
            u = 0x2642;  // the game's male sign
        else if (u == 0x246E)
            u = 0x2640;  // the game's female sign
        units.push_back(u);
    }
    return text::from_utf16(units);
}

// A file below min_size is an error, but one with no valid copy, or whose player block has a
// nonzero byte 44, yields an empty optional. Any of the four blocks failing in every copy is an
// error.
std::expected<std::optional<Save>, Error> read(ByteView file) {
    if (file.size() < min_size) return std::unexpected(Error{Error::Kind::TooSmall, file.size(), {}});
    const auto valid = copies(file);
    if (valid.empty()) return std::optional<Save>();
    ORVEX_TRY(pl, get(valid, player));
    const ByteView p = *pl;
    if (p[44] != 0) return std::optional<Save>();
    ORVEX_TRY(pa, get(valid, party));
    Save s;
    // The count is capped at 6, and records that fail member() are left out without error.
    const std::uint32_t count = std::min<std::uint32_t>(le::u32(*pa, 4), 6);
    for (std::uint32_t i = 0; i < count; ++i)
        if (auto m = member(*pa, i)) s.party.push_back(std::move(*m));
    ORVEX_TRY(loc, get(valid, location));
    ORVEX_TRY(prog, get(valid, progress));

    s.trainer = name(p.subspan(4, 16));
    s.trainer_id = le::u16(p, 20);
    s.language = p[30];
    s.edition = p[31] == 21 ? Edition::Black : p[31] == 20 ? Edition::White : Edition::Other;
    s.female = p[33] != 0;
    // Hours, minutes and seconds combine into seconds: 12:34:56 gives 43,200 + 2,040 + 56 =
    // 45,296.
    s.seconds = std::uint32_t(le::u16(p, 36)) * 3600 + std::uint32_t(p[38]) * 60 + p[39];
    s.zone = le::u16(*loc, 128);
    s.badge_bits = (*prog)[4];
    return std::optional<Save>(std::move(s));
}

}  // namespace orvex::nds::save
