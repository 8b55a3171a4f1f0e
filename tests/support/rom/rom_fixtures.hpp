// Synthetic cartridge images for the cartridge tests: headers that pass or fail the
// status checks, and images holding the archives the art pickers read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nds/bytes.hpp"
#include "nds/image.hpp"

namespace orvex::testrom {

using nds::Bytes;

// A small image with the given code; capacity byte 14 never makes it "damaged".
Bytes cart(const std::string& code, std::uint8_t capacity = 14);

// The sprite every drawn picture uses: a 32 x 32 object whose visible pixels form
// the box x 5..14, y 3..13 (10 x 11); colour index 1 + (x + y + seed) % 15.
inline constexpr std::size_t BOX_X = 5, BOX_Y = 3, BOX_W = 10, BOX_H = 11;
std::array<std::uint8_t, 4> sprite_pixel(int seed, std::size_t x, std::size_t y);  // x, y in the 32 x 32 sprite
// The sprite seed of each picture of an image made with ArtOptions::seed `image`.
inline int species_seed(int image, std::uint16_t species) { return image * 16 + species % 16; }
inline int trainer_seed(int image, int trainer_class) { return image * 16 + 10 + trainer_class; }
inline int item_seed(int image, std::uint16_t item) { return image * 16 + 5 + item % 7; }

// The strip and badges of the badge case.
std::array<std::uint8_t, 4> badge_pixel(int seed, std::size_t badge, std::size_t x, std::size_t y);
// The frame colour, the darker outline colour and the strip pixel at (x, y).
std::array<std::uint8_t, 4> strip_pixel(int seed, std::size_t x, std::size_t y);

struct ArtOptions {
    std::string code = "IRBO";
    int seed = 0;                                     // tells images apart in the pictures
    std::vector<std::uint16_t> species{1, 643, 644};  // battle sprites present
    std::vector<std::uint16_t> items{1, 30};          // icon table rows filled
    std::uint8_t badge_cells = 8;
    std::size_t filler = 0;  // bytes in each otherwise empty archive member (realistic sizes)
};
// A whole image with "a/0/0/4", "a/0/7/2", "a/0/2/5", "a/0/4/0" and the ARM9 icon table.
Bytes art_image(const ArtOptions& o);

// PNG bytes back to RGBA (libpng).
std::optional<nds::Rgba> decode_png(const std::vector<std::uint8_t>& png);

// SHA-1 of `bytes` followed by 0xFF up to 256 MiB.
std::string padded_sha1(const Bytes& bytes);

}  // namespace orvex::testrom
