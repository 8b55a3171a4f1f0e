/*
 * Draws decoded Nitro graphics into RGBA images and encodes them as PNG. render_cell places a
 * cell's objects by their offsets and finds their tiles through the Ncer's mapping mode.
 * render_screen walks an Nscr map tile by tile. Both get palette indices from Ncgr::tile_at,
 * convert BGR555 colours with colour and write pixels with put. encode_png hands the rows to
 * libpng, whose errors come back through a longjmp.
 */
#include "nds/image.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <numeric>

namespace orvex::nds {

Rgba Rgba::make(std::size_t width, std::size_t height) {
    Rgba img;
    img.width = width;
    img.height = height;
    img.pixels.assign(width * height * 4, 0);
    return img;
}

std::array<std::uint8_t, 4> Rgba::at(std::size_t x, std::size_t y) const {
    // There is no bounds check here: x and y must lie inside the image.
    const std::size_t i = (y * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::array<std::uint8_t, 4> colour(std::uint16_t c) {
    // Stretches each 5-bit channel to 0..255, so 31 gives 255 and 16 gives 131. Red is held in the
    // low bits.
    const auto scale = [](unsigned v5) { return std::uint8_t(v5 * 255 / 31); };
    return {scale(c & 31), scale((c >> 5) & 31), scale((c >> 10) & 31), 255};
}

namespace {

std::array<std::uint8_t, 4> palette_colour(const Palette& p, std::uint64_t index) {
    // An index past the palette draws opaque magenta (255, 0, 255) instead of failing.
    if (index >= p.colours.size()) return {255, 0, 255, 255};
    return colour(p.colours[index]);
}

void put(Rgba& img, std::size_t x, std::size_t y, const std::array<std::uint8_t, 4>& c) {
    // There is no bounds check; callers keep x and y within the image they sized.
    std::copy(c.begin(), c.end(), img.pixels.begin() + std::ptrdiff_t((y * img.width + x) * 4));
}

}  // namespace

CellImage render_cell(const Ncer& ncer, const Cell& cell, const Ncgr& ncgr, const Palette& palette,
                      std::uint32_t base) {
    CellImage out;
    // A cell with no objects gives a 0 by 0 image with origin (0, 0).
    if (cell.objs.empty()) return out;
    // Double-size objects are placed right and down by half their width and height.
    const auto pos_x = [](const Obj& o) { return std::int32_t(o.x) + (o.double_size ? o.width / 2 : 0); };
    const auto pos_y = [](const Obj& o) { return std::int32_t(o.y) + (o.double_size ? o.height / 2 : 0); };
    std::int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (const Obj& o : cell.objs) {
        min_x = std::min(min_x, pos_x(o));
        min_y = std::min(min_y, pos_y(o));
        max_x = std::max(max_x, pos_x(o) + o.width);
        max_y = std::max(max_y, pos_y(o) + o.height);
    }
    // Example: one object at x = -8 that is 16 wide and one at x = 4 that is 8 wide give min -8
    // and max 12. The image is then 20 wide and origin_x is 8.
    out.image = Rgba::make(std::size_t(max_x - min_x), std::size_t(max_y - min_y));
    out.origin_x = -min_x;
    out.origin_y = -min_y;

    const std::uint64_t t_size = ncgr.tile_size();
    const std::uint64_t m = ncer.mapping;
    // Mappings 0 to 3 are one-dimensional: a tile number counts units of 32 << mapping bytes, so
    // mapping 1 with tile 3 starts at byte 192, and an object's tiles follow one another. Larger
    // mappings use 32-byte units, with one graphics row per row of tiles.
    const bool one_d = m <= 3;
    const std::uint64_t row_bytes =
        (ncgr.width_tiles == 0xFFFF || ncgr.height_tiles == 0xFFFF) ? 32 * t_size : ncgr.width_tiles * t_size;

    // Largest priority number first, and within it the highest index, so that
    // priority 0 and the lowest index end up in front.
    std::vector<std::size_t> order(cell.objs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto pa = cell.objs[a].priority, pb = cell.objs[b].priority;
        return pa != pb ? pa > pb : a > b;
    });

    for (std::size_t idx : order) {
        const Obj& o = cell.objs[idx];
        const std::uint64_t first = one_d ? std::uint64_t(o.tile) << (5 + m) : std::uint64_t(o.tile) * 32;
        const std::size_t cols = o.width / 8, rows = o.height / 8;
        const std::size_t left = std::size_t(pos_x(o) - min_x), top = std::size_t(pos_y(o) - min_y);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                const std::uint64_t at = one_d ? first + (r * cols + c) * t_size : first + r * row_bytes + c * t_size;
                const auto tile = ncgr.tile_at(at, o.hflip, o.vflip);
                // tile_at mirrors the pixels inside each tile; tc and tr mirror where each tile
                // goes within the object.
                const std::size_t tc = o.hflip ? cols - 1 - c : c;
                const std::size_t tr = o.vflip ? rows - 1 - r : r;
                for (std::size_t py = 0; py < 8; ++py) {
                    for (std::size_t px = 0; px < 8; ++px) {
                        const std::uint8_t v = tile[py * 8 + px];
                        if (v == 0) continue;
                        // Index 0 is transparent. With 4 bits per pixel, the palette row is base
                        // plus the object's palette, so base 0, palette 2 and value 5 give colour
                        // 37. With 8 bits per pixel, the value itself is the index.
                        const std::uint64_t index = ncgr.bpp8 ? v : (std::uint64_t(base) + o.palette) * 16 + v;
                        put(out.image, left + tc * 8 + px, top + tr * 8 + py, palette_colour(palette, index));
                    }
                }
            }
        }
    }
    return out;
}

std::expected<Rgba, std::string> render_screen(const Nscr& nscr, const Ncgr& ncgr, const Palette& palette,
                                               bool opaque) {
    // A width or height that is not a multiple of 8 loses its last partial tile.
    const std::size_t tw = nscr.width / 8, th = nscr.height / 8;
    // Every drawn tile needs a map entry; a screen far larger than its map is damaged,
    // and drawing it could ask for gigabytes.
    if (tw * th > std::max<std::size_t>(nscr.entries.size(), 4096))
        return std::unexpected(std::string("the screen is larger than its map"));
    // Example: a 256 by 192 screen needs 32 * 24 = 768 entries, which is under the 4,096 always
    // allowed.
    Rgba img = Rgba::make(tw * 8, th * 8);
    const std::uint64_t t_size = ncgr.tile_size();
    const std::size_t blocks_across = (tw + 31) / 32;
    for (std::size_t j = 0; j < th; ++j) {
        for (std::size_t k = 0; k < tw; ++k) {
            const std::size_t index =
                nscr.width <= 263 ? j * tw + k : (blocks_across * (j / 32) + k / 32) * 1024 + (j % 32) * 32 + (k % 32);
            // A missing entry leaves its tile transparent black.
            if (index >= nscr.entries.size()) continue;
            const std::uint16_t e = nscr.entries[index];
            // Entry bits: the tile number in the low 10 bits, horizontal flip at bit 10, vertical
            // flip at bit 11 and the palette row in the top 4.
            const auto tile = ncgr.tile_at(std::uint64_t(e & 0x3FF) * t_size, (e >> 10) & 1, (e >> 11) & 1);
            const std::uint64_t row = e >> 12;
            for (std::size_t py = 0; py < 8; ++py) {
                for (std::size_t px = 0; px < 8; ++px) {
                    const std::uint8_t v = tile[py * 8 + px];
                    // With opaque set, index 0 is drawn too, using the first colour of its palette
                    // row.
                    if (v == 0 && !opaque) continue;
                    put(img, k * 8 + px, j * 8 + py, palette_colour(palette, ncgr.bpp8 ? v : row * 16 + v));
                }
            }
        }
    }
    return img;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t length) {
    // The Bytes registered through png_set_write_fn; each piece of output libpng produces is
    // appended to it.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The output is in memory, so there is nothing to flush.
void png_no_flush(png_structp) {}

// Jumps back to the setjmp in encode_png, so the error handler never returns to libpng.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings are dropped.
void png_quiet(png_structp, png_const_charp) {}

}  // namespace

std::expected<Bytes, std::string> encode_png(const Rgba& image) {
    const bool empty = image.width == 0 || image.height == 0;
    // A 0-sized image is written as a single pixel taken from clear.
    const std::size_t w = empty ? 1 : image.width, h = empty ? 1 : image.height;
    static const std::uint8_t clear[4] = {0, 0, 0, 0};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return std::unexpected(std::string("could not start the PNG encoder"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("could not start the PNG encoder"));
    }
    // Declared before setjmp and not changed after it, so a longjmp leaves them valid.
    Bytes out;
    std::vector<png_bytep> rows(h);
    for (std::size_t y = 0; y < h; ++y)
        rows[y] = empty ? const_cast<png_bytep>(clear) : const_cast<png_bytep>(image.pixels.data() + y * w * 4);
    // Reached a second time, with a nonzero value, when png_fail jumps back; the structs are then
    // freed and the error is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(std::string("the PNG encoder failed"));
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    // The structs are freed on success too, once png_write_end has pushed all output into out.
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace orvex::nds
