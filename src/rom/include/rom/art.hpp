// The pictures the page draws from the user's own cartridge images, and the three
// ways they are shaped. Each answer is PNG bytes, or null when no image gives one.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nds/image.hpp"

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::rom::art {

// The visible box (pixels with alpha) cut out.
nds::Rgba tight_crop(const nds::Rgba& image);
// The visible box centred on a transparent square at least 8 pixels wide.
nds::Rgba square_crop(const nds::Rgba& image);
// The visible box moved to the middle of a canvas of the input's size.
nds::Rgba centre(const nds::Rgba& image);

}  // namespace orvex::rom::art

// The command bodies: PNG bytes as a JSON array of numbers, or null.
namespace orvex::rom::cmd {

nlohmann::ordered_json cover_art(core::App& app, std::string_view game);
nlohmann::ordered_json species_art(core::App& app, std::uint16_t species, std::string_view game);
nlohmann::ordered_json item_art(core::App& app, std::uint16_t item);
// {"badges": [8 PNGs], "outlines": [8 PNGs]} or null.
nlohmann::ordered_json badge_art(core::App& app, std::string_view game);
nlohmann::ordered_json player_art(core::App& app, std::string_view game, bool female);

}  // namespace orvex::rom::cmd
