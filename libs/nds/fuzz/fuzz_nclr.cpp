/*
 * Parses the input wrapped as a palette file and formats any error text.
 */
#include "nds/graphics.hpp"
#include "nitro_wrap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvex::nds::Bytes file = orvex::nds::nitro_input(data, size, "RLCN", "TTLP");
    auto p = orvex::nds::Palette::parse(file);
    if (!p) (void)p.error().text();
    return 0;
}
