// Forward LZ77 (types 0x10 and 0x11) and the ARM9's backward LZ.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "nds/bytes.hpp"

namespace orvex::nds::lz {

struct Error {
    enum class Kind { NotLz, Empty, Truncated, BadReference, Trailing, TooLarge };
    Kind kind = Kind::NotLz;
    std::uint64_t length = 0;    // BadReference: output length at that point; TooLarge: the declared size
    std::uint64_t distance = 0;  // BadReference: the distance
    std::uint64_t trailing = 0;  // Trailing: bytes left over
    bool operator==(const Error&) const = default;
};

// No member of a cartridge needs more; callers that know their data is smaller pass
// their own limit.
inline constexpr std::uint64_t max_output = 16u << 20;

// The decompressed bytes, exactly the declared size. A declared size above `limit`
// is refused before anything is decoded (TooLarge).
std::expected<Bytes, Error> decompress(ByteView input, std::uint64_t limit = max_output);

}  // namespace orvex::nds::lz

namespace orvex::nds::blz {

struct Error {
    enum class Kind { TooSmall, Footer, Truncated, BadMatch };
    Kind kind = Kind::TooSmall;
    std::string what;  // Footer only
    std::string text() const;
    bool operator==(const Error&) const = default;
};

// n + X bytes, or a copy of the input when its footer says it is not compressed.
std::expected<Bytes, Error> decompress(ByteView input);

}  // namespace orvex::nds::blz
