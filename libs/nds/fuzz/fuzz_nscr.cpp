#include "nds/graphics.hpp"
#include "nds/image.hpp"
#include "nitro_wrap.hpp"

// Parses a screen and draws it; its PNG is written for small screens.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvex::nds::Bytes file = orvex::nds::nitro_input(data, size, "RCSN", "NRCS");
    auto screen = orvex::nds::Nscr::parse(file);
    if (!screen) return 0;
    orvex::nds::Ncgr g;
    g.pixels.assign(4096, 0x43);
    g.bpp8 = screen->format & 1;
    orvex::nds::Palette p;
    p.colours.assign(100, 0x1234);
    auto img = orvex::nds::render_screen(*screen, g, p, screen->format & 2);
    if (img && img->width * img->height <= 64 * 64) (void)orvex::nds::encode_png(*img);
    return 0;
}
