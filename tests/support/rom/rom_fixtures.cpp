/*
 * Builds synthetic cartridge images whose art and header are fully known, plus helpers for
 * checking what the code under test extracts from them. The expected-pixel functions reuse the
 * same index and colour functions that write the art, so changing either side moves both.
 * art_image places sprite, trainer, item-icon and badge archives at fixed paths, with filler
 * members in between, then patches header byte 0x14 after building and refixes the header CRC.
 * decode_png reads PNG bytes through the simplified libpng API, and padded_sha1 hashes bytes as if
 * they were padded with 0xFF to 256 MiB.
 */
#include "rom_fixtures.hpp"

#include <png.h>

#include <cstring>

#include "nds_test/writers.hpp"
#include "orvex/digest.hpp"
#include "rom/pickers.hpp"

namespace orvex::testrom {

using namespace testnds;

namespace {

std::uint16_t bgr(unsigned r, unsigned g, unsigned b) {
    // Five bits per channel, red in the lowest bits; each channel is masked, so a value of 33
    // wraps to 1.
    return std::uint16_t((r & 31) | (g & 31) << 5 | (b & 31) << 10);
}

std::uint16_t sprite_colour(int seed, unsigned i) {
    return bgr(i * 2 + unsigned(seed), 31 - i, unsigned(seed) * 3 + i);
}

std::uint8_t sprite_index(int seed, std::size_t x, std::size_t y) {
    // Pixels outside the box are index 0, which the pixel helpers treat as transparent; inside it,
    // indices cycle from 1 to 15 along diagonals.
    if (x < BOX_X || x >= BOX_X + BOX_W || y < BOX_Y || y >= BOX_Y + BOX_H) return 0;
    return std::uint8_t(1 + (x + y + std::size_t(seed)) % 15);
}

// Pixels of a picture laid out as tiles of 8 x 8, `cols` tiles across, in tile order.
Bytes tiles_of(std::size_t cols, std::size_t rows, auto index) {
    Bytes values;
    for (std::size_t t = 0; t < cols * rows; ++t)
        for (std::size_t p = 0; p < 64; ++p) values.push_back(index((t % cols) * 8 + p % 8, (t / cols) * 8 + p / 8));
    return pack4(values);
}

Bytes sprite_graphics(int seed) {
    // Four by four tiles, a 32 x 32 picture at 4 bits per pixel.
    return ncgr_file(tiles_of(4, 4, [&](std::size_t x, std::size_t y) { return sprite_index(seed, x, y); }), 4, 4,
                     false);
}

Bytes sprite_palette(int seed) {
    Units colours;
    for (unsigned i = 0; i < 16; ++i) colours.push_back(sprite_colour(seed, i));
    return lz10(palette_file(colours));  // stored compressed, as the game often does
}

// One cell: one 32 x 32 object whose top left corner is at (-16, -16).
Bytes sprite_bank() {
    // This gives a0 = 0x00F0 and a1 = 0x81F0.
    const std::uint16_t a0 = std::uint16_t(std::uint8_t(-16));          // y, square
    const std::uint16_t a1 = std::uint16_t((-16 & 0x1FF) | (2 << 14));  // x, 32 x 32
    return ncer_file({{ObjAttrs{a0, a1, 0}}}, 0);
}

std::uint8_t badge_index(int seed, std::size_t badge, std::size_t x, std::size_t y) {
    // Never 0, so every badge pixel is opaque, and badge_pixel needs no transparency check.
    return std::uint8_t(1 + (x * 3 + y + badge + std::size_t(seed)) % 15);
}

std::uint16_t badge_colour(int seed, unsigned i) { return bgr(i + 3, unsigned(seed) + 2 * i, 17 - i); }

// Strip: tile 0 is all frame colour (index 1); tile 1 mixes darker (2), clear (0) and
// brighter (3) pixels; rows 12..19 use tile 1 except in every fourth tile column.
std::uint8_t strip_index(std::size_t x, std::size_t y) {
    const std::size_t k = x / 8, j = y / 8;
    // Example in a non-frame tile: px 3 and py 2 give (3 + 2) % 3 = 2, which is index 3.
    if (j < 12 || k % 4 == 3) return 1;
    const std::size_t px = x % 8, py = y % 8;
    switch ((px + py) % 3) {
        case 0: return 2;
        case 1: return 0;
        default: return 3;
    }
}

std::uint16_t strip_colour(int seed, unsigned i) {
    switch (i) {
        case 1: return bgr(16, 16, 16);
        case 2: return bgr(4, unsigned(seed), 8);
        case 3: return bgr(31, 31, 31);
        default: return 0;
    }
}

Bytes badge_archive(const ArtOptions& o) {
    // 46 members of o.filler bytes of 0x5A; only members 1, 2, 25, 27, 33 and 45 are replaced.
    std::vector<Bytes> m(46, Bytes(o.filler, 0x5A));
    Bytes values;
    for (std::size_t b = 0; b < 8; ++b) {
        // Each badge is 4 x 8 tiles, so the eight badges stacked fill the 4 x 64 tile graphics.
        const Bytes t = tiles_of(4, 8, [&](std::size_t x, std::size_t y) { return badge_index(o.seed, b, x, y); });
        values.insert(values.end(), t.begin(), t.end());
    }
    m[27] = ncgr_file(values, 4, 64, false);
    Units pal;
    for (unsigned i = 0; i < 16; ++i) pal.push_back(badge_colour(o.seed, i));
    m[2] = palette_file(pal);
    std::vector<std::vector<ObjAttrs>> cells;
    for (std::uint16_t b = 0; b < o.badge_cells; ++b)
        cells.push_back({ObjAttrs{std::uint16_t(2 << 14), std::uint16_t(3 << 14), std::uint16_t(32 * (b % 8))}});
    m[45] = ncer_file(cells, 0);

    // Strip graphics: tile 0 and tile 1.
    Bytes strip_values;
    for (std::size_t p = 0; p < 64; ++p) strip_values.push_back(1);
    // Tile 1 is sampled at tile row 12, column 0. There strip_index depends only on the position
    // within the tile, so this tile matches every non-frame tile.
    for (std::size_t p = 0; p < 64; ++p) strip_values.push_back(strip_index(p % 8, 96 + p / 8));
    m[25] = lz10(ncgr_file(pack4(strip_values), 2, 1, false));
    Units spal;
    for (unsigned i = 0; i < 16; ++i) spal.push_back(strip_colour(o.seed, i));
    m[1] = palette_file(spal);
    Units entries;
    for (std::size_t j = 0; j < 20; ++j)
        for (std::size_t k = 0; k < 32; ++k) entries.push_back(j < 12 || k % 4 == 3 ? 0 : 1);
    m[33] = nscr_file(256, 160, entries);
    return narc_file(m);
}

}  // namespace

std::array<std::uint8_t, 4> sprite_pixel(int seed, std::size_t x, std::size_t y) {
    const auto i = sprite_index(seed, x, y);
    // Index 0 maps to all-zero RGBA, matching the transparent pixels that sprite_graphics writes.
    if (i == 0) return {0, 0, 0, 0};
    return nds::colour(sprite_colour(seed, i));
}

std::array<std::uint8_t, 4> badge_pixel(int seed, std::size_t badge, std::size_t x, std::size_t y) {
    return nds::colour(badge_colour(seed, badge_index(seed, badge, x, y)));
}

std::array<std::uint8_t, 4> strip_pixel(int seed, std::size_t x, std::size_t y) {
    const auto i = strip_index(x, y);
    if (i == 0) return {0, 0, 0, 0};
    return nds::colour(strip_colour(seed, i));
}

Bytes cart(const std::string& code, std::uint8_t capacity) {
    RomBuilder b;
    b.code = code;
    Bytes out = b.build();
    // Byte 0x14 lies inside the CRC range, so the CRC is recomputed after it changes.
    out[0x14] = capacity;
    fix_header_crc(out);
    return out;
}

Bytes art_image(const ArtOptions& o) {
    RomBuilder b;
    b.code = o.code;

    // Battle sprites: species S uses graphics S*20 and palette S*20+18, bank 4.
    std::size_t last = 4;
    // last stays at least 4, so member 4, the cell bank, exists even when no species are given.
    for (auto s : o.species) last = std::max<std::size_t>(last, std::size_t(s) * 20 + 18);
    std::vector<Bytes> sprites(last + 1, Bytes(o.filler, 0x5A));
    sprites[4] = sprite_bank();
    for (auto s : o.species) {
        // Seeds repeat every 16 species, so species 1 and 17 share the same art.
        sprites[std::size_t(s) * 20] = sprite_graphics(o.seed * 16 + s % 16);
        sprites[std::size_t(s) * 20 + 18] = sprite_palette(o.seed * 16 + s % 16);
    }
    b.add("a/0/0/4", narc_file(sprites));

    // Trainer sprites: class C uses graphics C*8 and palette C*8+7, bank 2.
    std::vector<Bytes> trainers(16, Bytes(o.filler, 0x5A));
    trainers[2] = sprite_bank();
    for (int c = 0; c < 2; ++c) {
        trainers[std::size_t(c) * 8] = sprite_graphics(o.seed * 16 + 10 + c);
        trainers[std::size_t(c) * 8 + 7] = sprite_palette(o.seed * 16 + 10 + c);
    }
    b.add("a/0/7/2", narc_file(trainers));

    // Item icons: the k-th listed item uses members 10 + 2k and 11 + 2k, bank 1.
    std::vector<Bytes> icons(10 + 2 * o.items.size(), Bytes(o.filler, 0x5A));
    icons[1] = sprite_bank();
    const auto address = rom::item::table_address(o.code);
    Bytes arm9(64, 0xA9);
    // With a table address, the ARM9 buffer is sized to hold 627 four-byte entries past the table
    // start plus 16 bytes; without one, it is 64 filler bytes.
    if (address) arm9.assign(*address - rom::item::ARM9_BASE + 627 * 4 + 16, 0xA9);
    for (std::size_t k = 0; k < o.items.size(); ++k) {
        icons[10 + 2 * k] = sprite_graphics(o.seed * 16 + 5 + int(o.items[k] % 7));
        icons[11 + 2 * k] = sprite_palette(o.seed * 16 + 5 + int(o.items[k] % 7));
        if (address) {
            // An item id's entry sits at id * 4 past the table start and holds its graphics and
            // palette member numbers. set16 uses at(), so an entry beyond the buffer throws.
            const std::size_t at = *address - rom::item::ARM9_BASE + std::size_t(o.items[k]) * 4;
            set16(arm9, at, std::uint16_t(10 + 2 * k));
            set16(arm9, at + 2, std::uint16_t(11 + 2 * k));
        }
    }
    // A zero last word tells the ARM9 reader that the program is not compressed.
    set32(arm9, arm9.size() - 4, 0);
    b.arm9 = std::move(arm9);
    b.add("a/0/2/5", narc_file(icons));

    b.add("a/0/4/0", badge_archive(o));
    Bytes out = b.build();
    // Header byte 0x14 is set to 14 after build, and then the CRC is refixed.
    out[0x14] = 14;
    fix_header_crc(out);
    return out;
}

std::optional<nds::Rgba> decode_png(const std::vector<std::uint8_t>& png) {
    png_image img;
    // The simplified API needs a zeroed struct with its version set before begin_read.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return std::nullopt;
    img.format = PNG_FORMAT_RGBA;
    nds::Rgba out;
    out.width = img.width;
    out.height = img.height;
    // PNG_IMAGE_SIZE uses the RGBA format set just above, so this is width * height * 4 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 lets libpng use the natural stride. On failure the image is freed and
    // nullopt is returned.
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    return out;
}

std::string padded_sha1(const Bytes& bytes) {
    digest::Sha1 sha;
    sha.update(bytes.data(), bytes.size());
    const Bytes ff(1 << 20, 0xFF);
    // Feeds 0xFF in chunks of up to 1 MiB until the total reaches 268,435,456 bytes; 1,000 input
    // bytes need 255 full chunks and one chunk of 1,047,576.
    for (std::uint64_t left = 268'435'456 - bytes.size(); left > 0;) {
        const std::size_t k = std::size_t(std::min<std::uint64_t>(left, ff.size()));
        sha.update(ff.data(), k);
        left -= k;
    }
    return digest::hex(sha.finish());
}

}  // namespace orvex::testrom
