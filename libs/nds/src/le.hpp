// Little-endian reads; callers check the bounds first.
#pragma once

#include <cstdint>

#include "nds/bytes.hpp"

namespace orvex::nds::le {

inline std::uint16_t u16(ByteView b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
inline std::uint32_t u24(ByteView b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16);
}
inline std::uint32_t u32(ByteView b, std::size_t at) { return u24(b, at) | (std::uint32_t(b[at + 3]) << 24); }
// True when [at, at + n) lies within b, computed without overflow.
inline bool fits(ByteView b, std::uint64_t at, std::uint64_t n) { return at <= b.size() && n <= b.size() - at; }

}  // namespace orvex::nds::le
