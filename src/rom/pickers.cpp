/*
 * Draws particular pictures out of an opened cartridge image. Each public call opens a NARC
 * archive by its path in the image, then parses the picture, palette and cell-bank members it
 * names through badges::member, which reads LZ-compressed and stored members alike, and renders
 * from them; nothing is kept between calls. Item icons first look up their member numbers in a
 * per-code table inside the ARM9 binary. Badge outlines are cut from a rendered screen by
 * comparing its pixels with the screen's most frequent colour.
 */
#include "rom/pickers.hpp"

#include <algorithm>
#include <unordered_map>

#include "nds/graphics.hpp"
#include "nds/lz.hpp"
#include "orvex/expected.hpp"

namespace orvex::rom {

namespace {

// A failure either in reading the file or in parsing it comes back as its error's text, so callers
// can chain this with ORVEX_TRY.
std::expected<nds::Narc, std::string> open_archive(const nds::Rom& rom, std::string_view path) {
    auto bytes = rom.file(path);
    if (!bytes) return std::unexpected(bytes.error().text());
    auto narc = nds::Narc::parse(std::move(*bytes));
    if (!narc) return std::unexpected(narc.error().text());
    return std::move(*narc);
}

template <class T>
std::expected<T, std::string> parse_member(const nds::Narc& archive, std::size_t index) {
    ORVEX_TRY(bytes, badges::member(archive, index));
    auto parsed = T::parse(*bytes);
    if (!parsed) return std::unexpected(parsed.error().text());
    return std::move(*parsed);
}

struct CellParts {
    nds::Ncgr graphics;
    nds::Palette palette;
    nds::Ncer bank;
};

// Members are parsed in the order picture, palette, bank, and the first failure ends the call with
// its text.
std::expected<CellParts, std::string> read_parts(const nds::Narc& archive, std::size_t graphics, std::size_t palette,
                                                 std::size_t bank) {
    ORVEX_TRY(g, parse_member<nds::Ncgr>(archive, graphics));
    ORVEX_TRY(p, parse_member<nds::Palette>(archive, palette));
    ORVEX_TRY(b, parse_member<nds::Ncer>(archive, bank));
    return CellParts{std::move(*g), std::move(*p), std::move(*b)};
}

// The bank's first cell, drawn in its own bounding box.
std::expected<nds::Rgba, std::string> first_cell(const nds::Rom& rom, std::string_view archive_path,
                                                 std::size_t graphics, std::size_t palette, std::size_t bank,
                                                 const char* no_cell) {
    ORVEX_TRY(archive, open_archive(rom, archive_path));
    ORVEX_TRY(parts, read_parts(*archive, graphics, palette, bank));
    if (parts->bank.cells.empty()) return std::unexpected(std::string(no_cell));
    return nds::render_cell(parts->bank, parts->bank.cells.front(), parts->graphics, parts->palette, 0).image;
}

}  // namespace

namespace sprite {

// Each species has a run of 20 members, with its picture at s*20 and its palette at s*20+18, and
// all species share bank member 4; species 25 reads members 500 and 518.
std::expected<nds::Rgba, std::string> battle_front(const nds::Rom& rom, std::uint16_t species) {
    const std::size_t s = species;
    return first_cell(rom, "a/0/0/4", s * 20, s * 20 + 18, 4, "the layout bank has no cell");
}

std::expected<nds::Bytes, std::string> battle_front_png(const nds::Rom& rom, std::uint16_t species) {
    ORVEX_TRY(image, battle_front(rom, species));
    return nds::encode_png(*image);
}

// Each trainer class takes 8 members, and all classes share bank member 2; class 3 reads members
// 24 and 31.
std::expected<nds::Rgba, std::string> trainer_front(const nds::Rom& rom, std::uint32_t trainer_class) {
    const std::size_t c = trainer_class;
    return first_cell(rom, "a/0/7/2", c * 8, c * 8 + 7, 2, "the trainer layout bank has no cell");
}

}  // namespace sprite

namespace item {

// A code outside the twelve rows, including one of another length, gets none, which icon_members
// reports as an error.
std::optional<std::uint32_t> table_address(std::string_view code) {
    static constexpr std::pair<std::string_view, std::uint32_t> table[] = {
        {"IRBO", 0x0209EB6C}, {"IRAO", 0x0209EB84}, {"IRBF", 0x0209EAEC}, {"IRAF", 0x0209EB04},
        {"IRBD", 0x0209EAEC}, {"IRAD", 0x0209EB04}, {"IRBI", 0x0209EAEC}, {"IRAI", 0x0209EB04},
        {"IRBS", 0x0209EB3C}, {"IRAS", 0x0209EB54}, {"IRBJ", 0x0209EA14}, {"IRAJ", 0x0209EA2C},
    };
    for (const auto& [c, address] : table)
        if (c == code) return address;
    return std::nullopt;
}

std::expected<std::pair<std::uint16_t, std::uint16_t>, std::string> icon_members(const nds::Rom& rom,
                                                                                 std::uint16_t item) {
    if (item >= TABLE_ITEMS)
        return std::unexpected("item " + std::to_string(item) + " is past the table (" + std::to_string(TABLE_ITEMS) +
                               " items)");
    const auto address = table_address(rom.identity.code);
    if (!address) return std::unexpected("no item icon table known for " + rom.identity.code);
    auto arm9 = rom.arm9();
    if (!arm9) return std::unexpected(arm9.error().text());
    // Each entry holds two little-endian 16-bit member numbers. For IRBO and item 3: 0x0209EB6C -
    // 0x02004000 = 0x9AB6C, and adding 3 * 4 gives offset 0x9AB78. The sum is 64-bit, and the
    // check below covers all four bytes read.
    const std::uint64_t at = std::uint64_t(*address - ARM9_BASE) + std::uint64_t(item) * 4;
    if (at + 4 > arm9->size()) return std::unexpected(std::string("the item icon table is outside the ARM9 image"));
    const nds::Bytes& a = *arm9;
    return std::pair{std::uint16_t(a[at] | (a[at + 1] << 8)), std::uint16_t(a[at + 2] | (a[at + 3] << 8))};
}

std::expected<nds::Rgba, std::string> item_icon(const nds::Rom& rom, std::uint16_t item) {
    ORVEX_TRY(members, icon_members(rom, item));
    // The first number is the picture member and the second is the palette member; the bank is
    // member 1.
    return first_cell(rom, "a/0/2/5", members->first, members->second, 1, "the item icon layout bank has no cell");
}

}  // namespace item

namespace badges {

std::expected<nds::Bytes, std::string> member(const nds::Narc& archive, std::size_t index) {
    // A member that cannot be located fails with the archive's text. Otherwise decompression is
    // tried first, and the stored bytes are copied out as the fallback.
    auto view = archive.member(index);
    if (!view) return std::unexpected(view.error().text());
    // Pictures, palettes and cell banks of the art are far below this; a member
    // declaring more is taken as stored (and then fails to parse) rather than decoded.
    constexpr std::uint64_t most = 1u << 20;
    if (auto plain = nds::lz::decompress(*view, most)) return std::move(*plain);
    return nds::Bytes(view->begin(), view->end());
}

Colour frame_colour(nds::ByteView pixels) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    std::uint32_t best = 0;
    std::size_t best_count = 0;
    // Pixels are RGBA quadruples. A trailing partial one is ignored and any with alpha 0 is not
    // counted, so a fully transparent strip gives all zeros.
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        if (pixels[i + 3] == 0) continue;
        const std::uint32_t key = std::uint32_t(pixels[i]) | std::uint32_t(pixels[i + 1]) << 8 |
                                  std::uint32_t(pixels[i + 2]) << 16 | std::uint32_t(pixels[i + 3]) << 24;
        // The key packs red into the low byte up to alpha in the high byte, and the return unpacks
        // it in the same order. For pixels A, B, B, A: B reaches 2 first, and A's later 2 does not
        // replace it.
        const std::size_t n = ++counts[key];
        // Strictly more: on a tie the colour that reached the count first stays.
        if (n > best_count) {
            best_count = n;
            best = key;
        }
    }
    return {std::uint8_t(best), std::uint8_t(best >> 8), std::uint8_t(best >> 16), std::uint8_t(best >> 24)};
}

// Slot s reads source columns 32*s+1 to 32*s+30 of rows 96 to 159, so output columns 0 and 31 are
// never written. A visible pixel is copied when its red+green+blue is below the frame's sum:
// against frame (200,200,200), with sum 600, the pixel (90,90,120) with sum 300 is copied and
// (255,255,255) is not.
nds::Rgba outline(const nds::Rgba& strip, std::size_t slot, Colour frame) {
    nds::Rgba out = nds::Rgba::make(32, 64);
    const unsigned frame_sum = unsigned(frame[0]) + frame[1] + frame[2];
    for (std::size_t y = 0; y < 64; ++y) {
        for (std::size_t x = 1; x <= 30; ++x) {
            const std::size_t sx = 32 * slot + x, sy = 96 + y;
            if (sx >= strip.width || sy >= strip.height) continue;
            const std::uint8_t* p = &strip.pixels[(sy * strip.width + sx) * 4];
            if (p[3] == 0 || unsigned(p[0]) + p[1] + p[2] >= frame_sum) continue;
            std::copy_n(p, 4, &out.pixels[(y * 32 + x) * 4]);
        }
    }
    return out;
}

std::expected<BadgeArt, std::string> badge_art(const nds::Rom& rom) {
    ORVEX_TRY(archive, open_archive(rom, "a/0/4/0"));
    // The cells use picture 27, palette 2 and bank 45; the strip below uses picture 25, palette 1
    // and screen 33 of the same archive.
    ORVEX_TRY(parts, read_parts(*archive, 27, 2, 45));

    BadgeArt art;
    const std::size_t n = std::min<std::size_t>(parts->bank.cells.size(), 8);
    for (std::size_t i = 0; i < n; ++i)
        art.badges.push_back(
            nds::render_cell(parts->bank, parts->bank.cells[i], parts->graphics, parts->palette, 0).image);
    // Exactly eight cells of 32 x 64 are required; a bank with fewer cells, or with other sizes,
    // ends with an error.
    const bool laid_out =
        art.badges.size() == 8 && std::all_of(art.badges.begin(), art.badges.end(),
                                              [](const nds::Rgba& r) { return r.width == 32 && r.height == 64; });
    if (!laid_out) return std::unexpected(std::string("the badge case is not laid out as Black and White's"));

    ORVEX_TRY(g, parse_member<nds::Ncgr>(*archive, 25));
    ORVEX_TRY(p, parse_member<nds::Palette>(*archive, 1));
    ORVEX_TRY(screen, parse_member<nds::Nscr>(*archive, 33));
    ORVEX_TRY(strip, nds::render_screen(*screen, *g, *p, false));
    // 256 x 160 is exactly what the outline slots read, 8 × 32 columns and rows up to 96 + 64, so
    // outline's bound check never skips a pixel here.
    if (strip->width < 256 || strip->height < 160)
        return std::unexpected(std::string("the badge case strip is smaller than Black and White's"));

    // One frame colour is taken for the whole strip, which gives all eight outlines the same
    // threshold.
    const Colour frame = frame_colour(strip->pixels);
    for (std::size_t slot = 0; slot < 8; ++slot) art.outlines.push_back(outline(*strip, slot, frame));
    return art;
}

}  // namespace badges

}  // namespace orvex::rom
