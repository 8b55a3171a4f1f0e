#include <cstdint>

#include "nds/lz.hpp"
#include "nds/nitro.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto narc = nds::Narc::parse(nds::Bytes(data, data + size));
    if (!narc) {
        (void)narc.error().text();
        return 0;
    }
    for (std::size_t i = 0; i <= narc->size(); ++i) {
        auto m = narc->member(i);
        if (m) (void)nds::lz::decompress(*m);
    }
    (void)nds::nitro::blocks(nds::ByteView(data, size), nds::tag("NARC"));
    return 0;
}
