#include "nds/graphics.hpp"
#include "nds/image.hpp"
#include "nitro_wrap.hpp"

// Parses a screen and draws it; its PNG is written for small screens.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nds::Bytes file = nitro_input(data, size, "RCSN", "NRCS");
    auto screen = nds::Nscr::parse(file);
    if (!screen) return 0;
    nds::Ncgr g;
    g.pixels.assign(4096, 0x43);
    g.bpp8 = screen->format & 1;
    nds::Palette p;
    p.colours.assign(100, 0x1234);
    auto img = nds::render_screen(*screen, g, p, screen->format & 2);
    if (img && img->width * img->height <= 64 * 64) (void)nds::encode_png(*img);
    return 0;
}
