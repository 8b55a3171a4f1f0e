// Writers for the DS formats the nds library reads. They are written apart from the
// readers (their own checksums, their own layouts) so that tests can catch a mistake
// in either.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "nds/bytes.hpp"

namespace orvex::testnds {

using nds::Bytes;
using Units = std::vector<std::uint16_t>;

// Little-endian appends and stores.
void put16(Bytes& b, std::uint16_t v);
void put32(Bytes& b, std::uint32_t v);
void set16(Bytes& b, std::size_t at, std::uint16_t v);
void set32(Bytes& b, std::size_t at, std::uint32_t v);
Bytes bytes(std::initializer_list<int> v);
Bytes text_bytes(std::string_view s);

std::uint16_t modbus_crc(const std::uint8_t* p, std::size_t n);
std::uint16_t ccitt_crc(const std::uint8_t* p, std::size_t n);

// ---- cartridge image ----
struct Overlay {
    std::uint32_t id = 0, ram_address = 0, ram_size = 0, bss_size = 0;
    bool compressed = false;
    Bytes contents;
};

struct RomBuilder {
    std::string title = "KELVARI B";
    std::string code = "IRBO";
    Bytes arm9 = Bytes(64, 0xA9);
    std::vector<Overlay> overlays;                     // file ids 0..k-1
    std::vector<std::pair<std::string, Bytes>> files;  // "a/0/1/2" -> bytes; ids after the overlays

    RomBuilder& add(std::string path, Bytes contents);
    Bytes build() const;
};

// Header fields the tests change; the header CRC must then be fixed again.
inline constexpr std::size_t fnt_offset = 0x40, fat_offset = 0x48, ovt_offset = 0x50;
inline constexpr std::size_t arm9_offset = 0x20, arm9_size = 0x2C;
void fix_header_crc(Bytes& image);
// Writes the bytes to a file, creating nothing else.
void write_file(const std::filesystem::path& p, const Bytes& b);

// ---- compression ----
Bytes lz10(const Bytes& data);
Bytes lz11(const Bytes& data);
// Backward LZ: the first `raw` bytes stay as they are, `pad` (0..3) bytes sit before the footer.
Bytes blz_file(const Bytes& data, std::size_t raw = 0, std::size_t pad = 0);

// ---- archives and Nitro files ----
Bytes narc_file(const std::vector<Bytes>& members);
Bytes nitro_file(const char (&magic)[5], const std::vector<std::pair<std::string, Bytes>>& blocks);
Bytes palette_file(const Units& colours);
Bytes ncgr_file(const Bytes& pixels, std::uint16_t width_tiles, std::uint16_t height_tiles, bool bpp8,
                bool linear = false);
using ObjAttrs = std::array<std::uint16_t, 3>;
Bytes ncer_file(const std::vector<std::vector<ObjAttrs>>& cells, std::uint32_t mapping, bool boxed = false);
Bytes nscr_file(std::uint16_t width, std::uint16_t height, const Units& entries);
// Packs 4-bit pixel values (one per byte, 64 per tile) two to a byte, low nibble first.
Bytes pack4(const Bytes& values);

// ---- message banks ----
// sections[s][j] = the characters of message j, written scrambled with the game's key.
Bytes bank_file(const std::vector<std::vector<Units>>& sections);
// 9-bit codes packed after a leading 0xF100 and ended with 0x1FF.
Units packed(const std::vector<std::uint16_t>& codes);
Units utf16(std::u16string_view s);

// ---- save files ----
struct Record {
    std::uint32_t pv = 0x12345678;
    std::uint16_t species = 1;
    bool egg = false;
    std::u16string nickname = u"SPROUT";
    std::uint8_t level = 5;
    std::uint16_t hp = 20, max_hp = 21;
    bool bad_checksum = false;
};
std::array<std::uint8_t, 220> party_record(const Record& r);

struct SaveCopy {
    bool valid = true;
    std::uint32_t counter = 1;
    std::u16string trainer = u"ROWAN";
    std::uint16_t trainer_id = 12345;
    std::uint8_t language = 2, version = 21, female = 1;
    std::uint16_t hours = 1;
    std::uint8_t minutes = 2, seconds = 3;
    std::uint8_t no_save_mark = 0;  // player +44
    std::vector<Record> party{Record{}};
    std::uint32_t party_count = 0xFFFFFFFF;  // the stored count; default: party.size()
    std::uint16_t zone = 7;
    std::uint8_t badges = 0x05;
    std::vector<std::string> broken;  // block names whose checksum is spoiled
};

struct SaveBuilder {
    std::size_t size = 524288;
    SaveCopy first, second{.valid = false};
    Bytes build() const;
};

}  // namespace orvex::testnds
