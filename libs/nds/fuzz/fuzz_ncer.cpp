/*
 * Wraps the input as a cell bank file with nitro_input and renders cells against fixed graphics of
 * 8 by 8 tiles filled with 0x21 and a 40-entry palette of 0x7FFF.
 */
#include "nds/graphics.hpp"
#include "nds/image.hpp"
#include "nitro_wrap.hpp"

// Parses a cell bank and draws every cell with small fixed graphics.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvex::nds::Bytes file = orvex::nds::nitro_input(data, size, "RECN", "KBEC");
    auto bank = orvex::nds::Ncer::parse(file);
    if (!bank) return 0;
    orvex::nds::Ncgr g;
    g.pixels.assign(2048, 0x21);
    g.width_tiles = 8;
    g.height_tiles = 8;
    orvex::nds::Palette p;
    p.colours.assign(40, 0x7FFF);
    std::size_t drawn = 0;
    for (const orvex::nds::Cell& cell : bank->cells) {
        // At most 64 cells are drawn per input.
        if (++drawn > 64) break;
        auto img = orvex::nds::render_cell(*bank, cell, g, p, cell.attr & 3);
        // Traps unless the image holds exactly four bytes per pixel.
        if (img.image.pixels.size() != img.image.width * img.image.height * 4) __builtin_trap();
    }
    return 0;
}
