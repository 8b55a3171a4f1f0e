// Where Black and White keep particular pictures, and drawing them: species battle
// sprites, trainer sprites, item icons and the gym badges with their outlines.
// Each call reads what it needs afresh from the opened image and keeps nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "nds/bytes.hpp"
#include "nds/image.hpp"
#include "nds/nitro.hpp"
#include "nds/rom.hpp"

namespace orvex::rom {

namespace sprite {
std::expected<nds::Rgba, std::string> battle_front(const nds::Rom& rom, std::uint16_t species);
std::expected<nds::Bytes, std::string> battle_front_png(const nds::Rom& rom, std::uint16_t species);
std::expected<nds::Rgba, std::string> trainer_front(const nds::Rom& rom, std::uint32_t trainer_class);
}  // namespace sprite

namespace item {
inline constexpr std::uint32_t ARM9_BASE = 0x02004000;
inline constexpr std::uint32_t TABLE_ITEMS = 627;
// Where each game code's icon table starts in ARM9 memory; none for other codes.
std::optional<std::uint32_t> table_address(std::string_view code);
// (graphics member, palette member) of "a/0/2/5".
std::expected<std::pair<std::uint16_t, std::uint16_t>, std::string> icon_members(const nds::Rom& rom,
                                                                                 std::uint16_t item);
std::expected<nds::Rgba, std::string> item_icon(const nds::Rom& rom, std::uint16_t item);
}  // namespace item

namespace badges {
struct BadgeArt {
    std::vector<nds::Rgba> badges;    // 8 of 32 x 64
    std::vector<nds::Rgba> outlines;  // 8 of 32 x 64
};
using Colour = std::array<std::uint8_t, 4>;

std::expected<BadgeArt, std::string> badge_art(const nds::Rom& rom);
// A member's bytes, LZ-decompressed when they decompress, else as stored.
std::expected<nds::Bytes, std::string> member(const nds::Narc& archive, std::size_t index);
// The most frequent visible colour (on a tie, the one that reached that count first); 0 when none.
Colour frame_colour(nds::ByteView pixels);
// The pixels of slot `slot` darker than the frame colour, as a 32 x 64 picture.
nds::Rgba outline(const nds::Rgba& strip, std::size_t slot, Colour frame);
}  // namespace badges

}  // namespace orvex::rom
