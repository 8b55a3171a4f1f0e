// Nitro graphics: palettes (NCLR), tiles (NCGR), screens (NSCR) and cell banks (NCER).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "nds/bytes.hpp"
#include "nds/nitro.hpp"

namespace orvex::nds {

struct Palette {
    std::vector<std::uint16_t> colours;  // BGR555
    std::uint32_t depth = 0;
    bool extended = false;
    static std::expected<Palette, nitro::Error> parse(ByteView file);
};

struct Ncgr {
    Bytes pixels;
    std::uint16_t height_tiles = 0;
    std::uint16_t width_tiles = 0;
    bool bpp8 = false;
    bool linear = false;

    static std::expected<Ncgr, nitro::Error> parse(ByteView file);
    std::size_t tile_size() const { return bpp8 ? 64 : 32; }
    // The 64 palette indices of the tile at byte offset `pos`, row by row.
    std::array<std::uint8_t, 64> tile_at(std::uint64_t pos, bool hflip, bool vflip) const;
};

struct Nscr {
    std::vector<std::uint16_t> entries;
    std::uint32_t format = 0;
    std::uint16_t width = 0;   // pixels
    std::uint16_t height = 0;  // pixels
    static std::expected<Nscr, nitro::Error> parse(ByteView file);
};

struct Obj {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t tile = 0;
    std::uint8_t width = 8;
    std::uint8_t height = 8;
    std::uint8_t priority = 0;
    std::uint8_t palette = 0;
    bool hflip = false;
    bool vflip = false;
    bool affine = false;
    bool double_size = false;
    bool bpp8 = false;

    // The three 16-bit attributes of a hardware object.
    static Obj decode(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2);
    bool operator==(const Obj&) const = default;
};

struct Bounds {
    std::int16_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool operator==(const Bounds&) const = default;
};

struct Cell {
    std::vector<Obj> objs;
    std::uint16_t attr = 0;
    std::optional<Bounds> bounds;
};

struct Ncer {
    std::vector<Cell> cells;
    std::uint32_t mapping = 0;
    static std::expected<Ncer, nitro::Error> parse(ByteView file);
};

}  // namespace orvex::nds
