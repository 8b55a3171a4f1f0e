// RGBA images drawn from Nitro graphics, and their PNG form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "nds/bytes.hpp"
#include "nds/graphics.hpp"

namespace orvex::nds {

// 8-bit red, green, blue, alpha per pixel, rows from the top; pixels.size() is always width * height * 4.
struct Rgba {
    Bytes pixels;
    std::size_t width = 0;
    std::size_t height = 0;

    // Transparent black.
    static Rgba make(std::size_t width, std::size_t height);
    std::array<std::uint8_t, 4> at(std::size_t x, std::size_t y) const;
};

// BGR555 to 8-bit RGBA, opaque.
std::array<std::uint8_t, 4> colour(std::uint16_t bgr555);

struct CellImage {
    Rgba image;
    std::int32_t origin_x = 0;  // where the cell's point (0, 0) lies in the image
    std::int32_t origin_y = 0;
};

CellImage render_cell(const Ncer& ncer, const Cell& cell, const Ncgr& ncgr, const Palette& palette,
                      std::uint32_t palette_base);

// Fails only for a screen far larger than its map, which no real file has.
std::expected<Rgba, std::string> render_screen(const Nscr& nscr, const Ncgr& ncgr, const Palette& palette, bool opaque);

// A complete PNG file (colour type 6, 8 bits); a 0-sized image becomes one transparent pixel.
std::expected<Bytes, std::string> encode_png(const Rgba& image);

}  // namespace orvex::nds
