/*
 * Writes test save images and 220-byte party records. party_record sums a 128-byte plain area,
 * shuffles its four 32-byte blocks by the record's pv, and then scrambles both the blocks and the
 * battle data. SaveBuilder::build fills the four fixed blocks of each valid copy, stores each
 * block's CRC twice, and seals a footer with its own CRC.
 */
#include <algorithm>

#include "nds_test/writers.hpp"

namespace orvex::testnds {

namespace {

void put_units(Bytes& b, std::size_t at, std::u16string_view s, std::size_t max_units) {
    for (std::size_t i = 0; i < max_units; ++i) {
        // After the string comes one 0xFFFF and then zeros: "Ab" with max_units 4 writes A, b,
        // 0xFFFF, 0. A string of max_units units or more is cut off with no terminator.
        const std::uint16_t u = i < s.size() ? s[i] : (i == s.size() ? 0xFFFF : 0);
        set16(b, at + 2 * i, u);
    }
}

// Each 16-bit word is XORed with the upper half of the next linear congruential state, its low
// byte with bits 16 to 23. Scrambling twice from the same seed restores the original bytes.
void scramble(std::uint8_t* p, std::size_t words, std::uint32_t x) {
    for (std::size_t i = 0; i < words; ++i) {
        x = x * 1103515245u + 24691u;  // 0x41C64E6D, 0x6073
        p[2 * i] ^= std::uint8_t(x >> 16);
        p[2 * i + 1] ^= std::uint8_t(x >> 24);
    }
}

struct Layout {
    const char* name;
    std::uint16_t id;
    std::size_t offset, length;
};
// The order must match data[] in SaveBuilder::build. id picks the footer CRC slot at 0x23F00 + 2 *
// id, and name is what SaveCopy::broken is matched against.
constexpr Layout blocks[] = {
    {"party", 26, 0x18E00, 0x534},
    {"player", 27, 0x19400, 0x68},
    {"location", 28, 0x19500, 0x9C},
    {"progress", 52, 0x21200, 0xEC},
};

}  // namespace

std::array<std::uint8_t, 220> party_record(const Record& r) {
    // Plain blocks A, B, C, D, then the battle data.
    Bytes plain(128, 0);
    set16(plain, 0, r.species);
    set32(plain, 32 + 16, r.egg ? 0x40000000u : 0u);
    put_units(plain, 64, r.nickname, 11);
    std::uint16_t sum = 0;
    // Sum of the 64 little-endian words, modulo 65536.
    for (std::size_t i = 0; i < 128; i += 2) sum = std::uint16_t(sum + plain[i] + (plain[i + 1] << 8));
    const std::uint16_t checksum = r.bad_checksum ? std::uint16_t(sum + 1) : sum;

    // The 24 orders of A, B, C, D in lexicographic order.
    std::vector<std::array<int, 4>> orders;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 4; ++d)
                    if (a != b && a != c && a != d && b != c && b != d && c != d) orders.push_back({a, b, c, d});
    // order[slot] names the plain block placed in that slot. pv = 0x2000 gives index 1 and order
    // {0, 1, 3, 2}, so D is stored before C.
    const auto& order = orders[((r.pv >> 13) & 31) % 24];

    std::array<std::uint8_t, 220> out{};
    Bytes head;
    put32(head, r.pv);
    put16(head, 0);
    put16(head, checksum);
    std::copy(head.begin(), head.end(), out.begin());
    for (int slot = 0; slot < 4; ++slot) std::copy_n(plain.begin() + 32 * order[slot], 32, out.begin() + 8 + 32 * slot);
    out[136 + 4] = r.level;
    out[136 + 6] = std::uint8_t(r.hp);
    out[136 + 7] = std::uint8_t(r.hp >> 8);
    out[136 + 8] = std::uint8_t(r.max_hp);
    out[136 + 9] = std::uint8_t(r.max_hp >> 8);
    // First 128 bytes of blocks seeded by the checksum, then 84 bytes of battle data seeded by pv,
    // ending at 8 + 128 + 84 = 220.
    scramble(out.data() + 8, 64, checksum);
    scramble(out.data() + 136, 42, r.pv);
    return out;
}

Bytes SaveBuilder::build() const {
    Bytes out(size, 0);
    const SaveCopy* both[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        const SaveCopy& c = *both[k];
        // A copy marked invalid stays all zero.
        if (!c.valid) continue;
        const std::size_t base = k == 0 ? 0 : 0x24000;
        Bytes player(0x68, 0), party(0x534, 0), location(0x9C, 0), progress(0xEC, 0);
        put_units(player, 4, c.trainer, 8);
        set16(player, 20, c.trainer_id);
        player[30] = c.language;
        player[31] = c.version;
        player[33] = c.female;
        set16(player, 36, c.hours);
        player[38] = c.minutes;
        player[39] = c.seconds;
        player[44] = c.no_save_mark;
        // 0xFFFFFFFF means use the number of records given. Any other value is written as it is,
        // even if it differs from that number.
        set32(party, 4, c.party_count == 0xFFFFFFFF ? std::uint32_t(c.party.size()) : c.party_count);
        // At most six records are written: 8 + 220 * 6 = 1,328 of the 0x534 bytes.
        for (std::size_t i = 0; i < c.party.size() && i < 6; ++i) {
            const auto rec = party_record(c.party[i]);
            std::copy(rec.begin(), rec.end(), party.begin() + std::ptrdiff_t(8 + 220 * i));
        }
        set16(location, 128, c.zone);
        progress[4] = c.badges;
        const Bytes* data[] = {&party, &player, &location, &progress};
        for (int b = 0; b < 4; ++b) {
            const Layout& l = blocks[b];
            std::copy(data[b]->begin(), data[b]->end(), out.begin() + std::ptrdiff_t(base + l.offset));
            // CRC of the block's own bytes; the lengths in blocks equal the buffer sizes made
            // above.
            const std::uint16_t crc = ccitt_crc(data[b]->data(), l.length);
            const bool broken = std::find(c.broken.begin(), c.broken.end(), l.name) != c.broken.end();
            set16(out, base + 0x23F00 + 2 * l.id, crc);
            // A broken block spoils only this trailing copy, and the footer table copy stays
            // correct. set16 uses at(), so a size too small for these offsets throws.
            set16(out, base + l.offset + l.length + 2, broken ? std::uint16_t(crc ^ 0x5A5A) : crc);
        }
        set32(out, base + 0x23F8C, c.counter);
        set32(out, base + 0x23F90, 0x23F9C);
        // The 140 bytes from 0x23F00 end just before the counter at 0x23F8C.
        set16(out, base + 0x23F9A, ccitt_crc(out.data() + base + 0x23F00, 140));
    }
    return out;
}

}  // namespace orvex::testnds
