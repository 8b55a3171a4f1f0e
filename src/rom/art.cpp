/*
 * Draws pictures from the user's listed cartridge images and returns them as PNG bytes in JSON, or
 * null. Each command builds a list of image paths, and first_success opens them in order and hands
 * each opened ROM to a picker until one yields a picture. Raw pictures are then reshaped by one of
 * three crops. All three crops use visible_box to find the rectangle of non-transparent pixels and
 * blit to copy that rectangle into a fresh canvas. cover_art is the exception: its picker already
 * returns PNG bytes, so no crop is applied.
 */
#include "rom/art.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/settings.hpp"
#include "rom/fit.hpp"
#include "rom/pickers.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using nds::Rgba;
using Json = nlohmann::ordered_json;

}  // namespace orvex::rom

namespace orvex::rom::art {

namespace {

// A rectangle in pixel units whose width and height are counts, so its right edge, left + width,
// is exclusive.
struct Box {
    std::size_t left, top, width, height;
};

// Reads the alpha byte (the fourth of each RGBA quadruple) of every pixel and grows the rectangle
// over those that are not fully transparent. Example: with only (2,1) and (4,3) visible, left 2,
// right 5, top 1 and bottom 4 give Box{2,1,3,3}. An image with no visible pixel, a zero-sized one
// included, gives nullopt.
std::optional<Box> visible_box(const Rgba& image) {
    std::size_t left = image.width, right = 0, top = image.height, bottom = 0;
    bool any = false;
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            if (image.pixels[(y * image.width + x) * 4 + 3] == 0) continue;
            any = true;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (!any) return std::nullopt;
    return Box{left, top, right - left, bottom - top};
}

// Copies the box of `from` to (x, y) of `to`, row by row.
void blit(const Rgba& from, const Box& box, Rgba& to, std::size_t x, std::size_t y) {
    // Both images are packed RGBA rows, so each box row is one contiguous run of width*4 bytes.
    // The target must already be big enough to hold the box at (x, y), which the three crops
    // ensure by how they size it.
    for (std::size_t r = 0; r < box.height; ++r) {
        const auto* src = &from.pixels[((box.top + r) * from.width + box.left) * 4];
        std::copy_n(src, box.width * 4, &to.pixels[((y + r) * to.width + x) * 4]);
    }
}

// Opens each path in turn and returns the first picture the picker draws.
template <class Pick>
auto first_success(const files::Reader& reader, const std::vector<fs::path>& paths, Pick pick)
    -> decltype(std::optional{*pick(std::declval<const nds::Rom&>())}) {
    // A path that fails to open is skipped silently, and so is a ROM whose picker returns nothing.
    // The order of the paths decides which image wins.
    for (const auto& p : paths) {
        auto rom = nds::Rom::open(reader, p);
        if (!rom) continue;
        auto picture = pick(*rom);
        if (picture) return std::move(*picture);
    }
    return std::nullopt;
}

// The shape is applied just before encoding, so the caller picks the crop. A failed PNG encoding
// gives null, the same as no picture.
Json png_or_null(const std::optional<Rgba>& image, Rgba (*shape)(const Rgba&)) {
    if (!image) return nullptr;
    auto png = nds::encode_png(shape(*image));
    if (!png) return nullptr;
    return core::commands::bytes_json(*png);
}

}  // namespace

Rgba tight_crop(const Rgba& image) {
    const auto box = visible_box(image);
    // A fully transparent image is returned unchanged rather than as an empty one.
    if (!box) return image;
    Rgba out = Rgba::make(box->width, box->height);
    blit(image, *box, out, 0, 0);
    return out;
}

Rgba square_crop(const Rgba& image) {
    const auto box = visible_box(image);
    if (!box) return image;
    // Example: a 20 by 12 box gives side 20 with offsets 0 and 4. A 3 by 5 box gives side 8 with
    // offsets 2 and 1, because integer halving pushes the odd pixel to the right and bottom.
    const std::size_t side = std::max({box->width, box->height, std::size_t(8)});
    Rgba out = Rgba::make(side, side);
    blit(image, *box, out, (side - box->width) / 2, (side - box->height) / 2);
    return out;
}

Rgba centre(const Rgba& image) {
    const auto box = visible_box(image);
    if (!box) return image;
    Rgba out = Rgba::make(image.width, image.height);
    // The box came from this same image, so it always fits and the subtractions cannot underflow.
    // For example, a 10-wide box in a 32-wide image is placed at x 11.
    blit(image, *box, out, (image.width - box->width) / 2, (image.height - box->height) / 2);
    return out;
}

}  // namespace orvex::rom::art

namespace orvex::rom::cmd {

using namespace art;

Json cover_art(core::App& app, std::string_view game) {
    // Any text other than "white" selects the black prefix and species number.
    const bool white = game == "white";
    const std::string_view prefix = white ? "IRA" : "IRB";
    const std::uint16_t species = white ? 644 : 643;
    std::vector<fs::path> paths;
    // The stored order; a file that is gone simply fails to open.
    for (const auto& e : app.settings().roms)
        if (e.code.size() >= 3 && e.code.starts_with(prefix)) paths.push_back(e.path);
    // The paths here are not checked for being regular files, so a missing one just fails to open.
    // The picker returns PNG bytes directly, so they are passed on without a crop.
    auto png = first_success(app.services.files, paths,
                             [&](const nds::Rom& r) { return sprite::battle_front_png(r, species); });
    if (!png) return nullptr;
    return core::commands::bytes_json(*png);
}

Json species_art(core::App& app, std::uint16_t species, std::string_view game) {
    auto image = first_success(app.services.files, roms_of(app, game),
                               [&](const nds::Rom& r) { return sprite::battle_front(r, species); });
    return png_or_null(image, square_crop);
}

Json item_art(core::App& app, std::uint16_t item) {
    const auto pick = [&](const nds::Rom& r) { return item::item_icon(r, item); };
    auto image = first_success(app.services.files, roms_of(app, "black"), pick);
    // Item icons do not depend on the game, so black images are tried first and white images only
    // when none of them gives an icon.
    if (!image) image = first_success(app.services.files, roms_of(app, "white"), pick);
    return png_or_null(image, centre);
}

Json badge_art(core::App& app, std::string_view game) {
    auto art =
        first_success(app.services.files, roms_of(app, game), [](const nds::Rom& r) { return badges::badge_art(r); });
    if (!art) return nullptr;
    Json badges = Json::array(), outlines = Json::array();
    // The pairs hold pointers so one loop fills both arrays. A single image that fails to encode
    // turns the whole answer into null rather than a partial list.
    for (const auto& [list, out] : {std::pair{&art->badges, &badges}, std::pair{&art->outlines, &outlines}}) {
        for (const Rgba& image : *list) {
            auto png = nds::encode_png(image);
            if (!png) return nullptr;
            out->push_back(core::commands::bytes_json(*png));
        }
    }
    Json j;
    j["badges"] = std::move(badges);
    j["outlines"] = std::move(outlines);
    return j;
}

Json player_art(core::App& app, std::string_view game, bool female) {
    auto image = first_success(app.services.files, roms_of(app, game),
                               [&](const nds::Rom& r) { return sprite::trainer_front(r, female ? 1 : 0); });
    return png_or_null(image, tight_crop);
}

}  // namespace orvex::rom::cmd
