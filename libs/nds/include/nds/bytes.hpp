// Byte buffers shared by the DS cartridge readers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvex::nds {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The edition a cartridge or a save belongs to.
enum class Edition { Black, White, Other };

enum class Language { English, French, German, Italian, Spanish, Japanese, Other };

}  // namespace orvex::nds
