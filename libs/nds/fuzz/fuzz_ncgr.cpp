/*
 * Parses the input as character graphics and calls tile_at at edge and far out-of-range positions,
 * taking both flags from each position's low bits.
 */
#include "nds/graphics.hpp"
#include "nitro_wrap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvex::nds::Bytes file = orvex::nds::nitro_input(data, size, "RGCN", "RAHC");
    auto g = orvex::nds::Ncgr::parse(file);
    if (!g) return 0;
    const std::uint64_t n = g->pixels.size();
    // n - 1 wraps to the largest value when there are no pixels.
    const std::uint64_t positions[] = {0, 32, 64, n, n - 1, std::uint64_t(0xFFFFFFFF) * 64, ~std::uint64_t(0)};
    for (std::uint64_t pos : positions) (void)g->tile_at(pos, pos & 1, pos & 2);
    return 0;
}
