/*
 * Runs blz::decompress on the raw fuzz input and discards the result; only crashes matter.
 */
#include <cstdint>

#include "nds/lz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)orvex::nds::blz::decompress(orvex::nds::ByteView(data, size));
    return 0;
}
