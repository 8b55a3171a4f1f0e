/*
 * Parses the input as a NARC archive, formatting the error text if that fails, otherwise
 * LZ-decompresses each member; it also lists the Nitro blocks under the NARC tag.
 */
#include <cstdint>

#include "nds/lz.hpp"
#include "nds/nitro.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto narc = orvex::nds::Narc::parse(orvex::nds::Bytes(data, data + size));
    if (!narc) {
        (void)narc.error().text();
        return 0;
    }
    // The <= also asks for the index one past the last member.
    for (std::size_t i = 0; i <= narc->size(); ++i) {
        auto m = narc->member(i);
        if (m) (void)orvex::nds::lz::decompress(*m);
    }
    (void)orvex::nds::nitro::blocks(orvex::nds::ByteView(data, size), orvex::nds::tag("NARC"));
    return 0;
}
