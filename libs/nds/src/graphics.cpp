/*
 * Parses the four Nitro graphics blocks into plain structs and decodes tiles and hardware objects
 * from them. Each parse finds its block with nitro::find_block, checks the block's fixed header
 * length, then reads little-endian fields with le. Declared data sizes are clipped to the block's
 * end rather than refused. Ncgr::tile_at turns a byte offset into 64 palette indices, and the
 * renderers call it once per tile. Ncer::parse calls Obj::decode on every 6-byte object record.
 */
#include "nds/graphics.hpp"

#include <algorithm>

#include "le.hpp"
#include "orvex/expected.hpp"

namespace orvex::nds {

namespace {

// Reads little-endian 16-bit values from `from` for `size` bytes, stopping at the data's end. An
// odd final byte is dropped, and a start at or past the end yields an empty vector.
std::vector<std::uint16_t> u16s(ByteView data, std::uint64_t from, std::uint64_t size) {
    const std::uint64_t end = std::min<std::uint64_t>(data.size(), from + size);
    std::vector<std::uint16_t> out;
    if (end <= from) return out;
    out.reserve((end - from) / 2);
    for (std::uint64_t i = from; i + 2 <= end; i += 2) out.push_back(le::u16(data, i));
    return out;
}

}  // namespace

std::expected<Palette, nitro::Error> Palette::parse(ByteView file) {
    // TTLP layout: bit depth at 0, extended flag at 4, colour byte count at 8 and colour data
    // offset at 12. The count is not checked here; u16s clips it to the block.
    ORVEX_TRY(data, nitro::find_block(file, tag("RLCN"), tag("TTLP")));
    const ByteView d = *data;
    if (d.size() < 16) return std::unexpected(nitro::Error::short_file());
    const std::uint64_t offset = le::u32(d, 12);
    // An offset equal to the block size is accepted and simply gives no colours.
    if (offset > d.size()) return std::unexpected(nitro::Error::bad_field("PLTT colour offset"));
    Palette p;
    p.depth = le::u32(d, 0);
    p.extended = le::u32(d, 4) != 0;
    p.colours = u16s(d, offset, le::u32(d, 8));
    return p;
}

std::expected<Ncgr, nitro::Error> Ncgr::parse(ByteView file) {
    ORVEX_TRY(data, nitro::find_block(file, tag("RGCN"), tag("RAHC")));
    const ByteView d = *data;
    // CHAR header: height and width in tiles at 0 and 2, a depth field at 4 (4 means 8 bits per
    // pixel), a layout field at 12 (1 means one linear bitmap), the data size at 16 and the data
    // offset at 20.
    if (d.size() < 24) return std::unexpected(nitro::Error::short_file());
    const std::uint64_t offset = le::u32(d, 20);
    if (offset > d.size()) return std::unexpected(nitro::Error::bad_field("CHAR data offset"));
    Ncgr g;
    g.height_tiles = le::u16(d, 0);
    g.width_tiles = le::u16(d, 2);
    g.bpp8 = le::u32(d, 4) == 4;
    g.linear = le::u32(d, 12) == 1;
    // The declared data size is clipped to the block rather than refused.
    const std::uint64_t end = std::min<std::uint64_t>(d.size(), offset + le::u32(d, 16));
    g.pixels.assign(d.begin() + std::ptrdiff_t(offset), d.begin() + std::ptrdiff_t(end));
    return g;
}

std::array<std::uint8_t, 64> Ncgr::tile_at(std::uint64_t pos, bool hflip, bool vflip) const {
    std::array<std::uint8_t, 64> src{};
    const std::uint64_t t_size = tile_size();
    // A width of 0 or 0xFFFF gives no usable bitmap width, so such graphics are read tile by tile
    // instead.
    if (width_tiles != 0 && width_tiles != 0xFFFF && linear) {
        // One bitmap width_tiles * 8 pixels wide.
        const std::uint64_t w = width_tiles;
        const std::uint64_t t = pos / t_size, c = t % w, r = t / w;
        for (std::uint64_t y = 0; y < 8; ++y) {
            for (std::uint64_t x = 0; x < 8; ++x) {
                // n is the pixel's index in the bitmap. Example: 4 bits per pixel, width_tiles 4
                // and pos 160 give tile 5, which is column 1, row 1. Its top-left pixel is n = 8 *
                // 32 + 8 = 264, the low nibble of byte 132. Pixels past the data read as 0.
                const std::uint64_t n = (r * 8 + y) * w * 8 + c * 8 + x;
                std::uint8_t v = 0;
                if (bpp8) {
                    if (n < pixels.size()) v = pixels[n];
                } else if (n / 2 < pixels.size()) {
                    v = (n & 1) ? pixels[n / 2] >> 4 : pixels[n / 2] & 0x0F;
                }
                src[y * 8 + x] = v;
            }
        }
    } else if (pos <= pixels.size() && t_size <= pixels.size() - pos) {
        const std::uint8_t* p = pixels.data() + pos;
        if (bpp8) {
            std::copy(p, p + 64, src.begin());
        } else {
            for (std::size_t i = 0; i < 32; ++i) {
                // With 4 bits per pixel, the low nibble is the left pixel of each pair.
                src[i * 2] = p[i] & 0x0F;
                src[i * 2 + 1] = p[i] >> 4;
            }
        }
    }
    if (!hflip && !vflip) return src;
    std::array<std::uint8_t, 64> out{};
    // Mirrors the indices within the tile only; callers mirror where each tile is placed
    // themselves.
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) out[y * 8 + x] = src[(vflip ? 7 - y : y) * 8 + (hflip ? 7 - x : x)];
    return out;
}

std::expected<Nscr, nitro::Error> Nscr::parse(ByteView file) {
    ORVEX_TRY(data, nitro::find_block(file, tag("RCSN"), tag("NRCS")));
    const ByteView d = *data;
    // NRCS layout: width and height in pixels at 0 and 2, format at 4, map byte size at 8, and
    // entries from byte 12.
    if (d.size() < 12) return std::unexpected(nitro::Error::short_file());
    Nscr s;
    s.width = le::u16(d, 0);
    s.height = le::u16(d, 2);
    s.format = le::u32(d, 4);
    s.entries = u16s(d, 12, le::u32(d, 8));
    return s;
}

Obj Obj::decode(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2) {
    static constexpr std::uint8_t dims[3][4][2] = {
        {{8, 8}, {16, 16}, {32, 32}, {64, 64}},  // square
        {{16, 8}, {32, 8}, {32, 16}, {64, 32}},  // wide
        {{8, 16}, {8, 32}, {16, 32}, {32, 64}},  // tall
    };
    Obj o;
    // The low byte of attribute 0 is a signed y, so 0xF0 becomes -16.
    o.y = std::int16_t(std::int8_t(a0 & 0xFF));
    o.affine = (a0 >> 8) & 1;
    // Double size counts only for affine objects, and the flip bits below count only for
    // non-affine ones.
    o.double_size = o.affine && ((a0 >> 9) & 1);
    o.bpp8 = (a0 >> 13) & 1;
    // A shape value of 3 is read as 2 (tall), so the table index stays in range.
    const unsigned shape = std::min(a0 >> 14, 2);
    const unsigned x9 = a1 & 0x1FF;
    // x is a signed 9-bit value: 500 becomes 500 - 512 = -12.
    o.x = std::int16_t(x9 > 255 ? int(x9) - 512 : int(x9));
    o.hflip = !o.affine && ((a1 >> 12) & 1);
    o.vflip = !o.affine && ((a1 >> 13) & 1);
    const unsigned size = a1 >> 14;
    // Example: shape 1 (wide) with size 2 gives 32 by 16 pixels.
    o.width = dims[shape][size][0];
    o.height = dims[shape][size][1];
    // Attribute 2 holds a 10-bit tile number, a 2-bit priority and a 4-bit palette.
    o.tile = a2 & 0x3FF;
    o.priority = (a2 >> 10) & 3;
    o.palette = a2 >> 12;
    return o;
}

std::expected<Ncer, nitro::Error> Ncer::parse(ByteView file) {
    ORVEX_TRY(data, nitro::find_block(file, tag("RECN"), tag("KBEC")));
    const ByteView d = *data;
    if (d.size() < 12) return std::unexpected(nitro::Error::short_file());
    // KBEC header: cell count at 0, a flag at 2 that adds bounding boxes (16-byte rows instead of
    // 8), the table offset at 4 and the mapping at 8. Object records start right after the last
    // row.
    const std::uint64_t count = le::u16(d, 0);
    const bool boxed = le::u16(d, 2) == 1;
    const std::uint64_t table = le::u32(d, 4);
    Ncer n;
    n.mapping = le::u32(d, 8);
    const std::uint64_t row_size = boxed ? 16 : 8;
    const std::uint64_t objects = table + count * row_size;
    // Cells may point at the same objects; what they add up to is limited so that a
    // small file cannot ask for billions of objects.
    const std::uint64_t budget = std::uint64_t(d.size()) * 16 + 4096;
    std::uint64_t spent = 0;
    n.cells.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t row = table + i * row_size;
        if (!le::fits(d, row, row_size)) return std::unexpected(nitro::Error::short_file());
        Cell cell;
        const std::uint64_t nobj = le::u16(d, row);
        cell.attr = le::u16(d, row + 2);
        // Each row's u32 is a byte offset into the object area, not an object index.
        const std::uint64_t at = objects + le::u32(d, row + 4);
        if (!le::fits(d, at, nobj * 6)) return std::unexpected(nitro::Error::short_file());
        // Every cell pays for its row and its 6-byte objects, even when the objects are shared.
        // Example: a 1,000-byte block allows 16 * 1000 + 4096 = 20,096 bytes in total.
        spent += row_size + nobj * 6;
        if (spent > budget) return std::unexpected(nitro::Error::short_file());
        if (boxed) {
            // The box is stored as max x, max y, min x, min y at row offsets 8, 10, 12 and 14.
            cell.bounds = Bounds{std::int16_t(le::u16(d, row + 12)), std::int16_t(le::u16(d, row + 14)),
                                 std::int16_t(le::u16(d, row + 8)), std::int16_t(le::u16(d, row + 10))};
        }
        cell.objs.reserve(nobj);
        for (std::uint64_t k = 0; k < nobj; ++k) {
            const std::uint64_t o = at + k * 6;
            cell.objs.push_back(Obj::decode(le::u16(d, o), le::u16(d, o + 2), le::u16(d, o + 4)));
        }
        n.cells.push_back(std::move(cell));
    }
    return n;
}

}  // namespace orvex::nds
