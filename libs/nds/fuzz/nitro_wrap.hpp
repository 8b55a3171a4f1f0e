// Fuzz inputs for one Nitro block: odd first byte = the whole file as given, else the
// rest of the input becomes the data of a block with the expected tag.
#pragma once

#include <cstdint>
#include <cstring>

#include "nds/bytes.hpp"

namespace orvex::nds {

inline nds::Bytes nitro_input(const std::uint8_t* data, std::size_t size, const char* magic, const char* block) {
    if (size > 0 && (data[0] & 1)) return nds::Bytes(data + 1, data + size);
    const std::size_t body = size ? size - 1 : 0;
    nds::Bytes out(16 + 8, 0);
    std::memcpy(out.data(), magic, 4);
    out[12] = 16;
    std::memcpy(out.data() + 16, block, 4);
    const std::uint32_t block_size = std::uint32_t(8 + body);
    for (int i = 0; i < 4; ++i) out[20 + i] = std::uint8_t(block_size >> (8 * i));
    if (body) out.insert(out.end(), data + 1, data + size);
    return out;
}

}  // namespace orvex::nds
