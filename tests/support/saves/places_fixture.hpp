// A small cartridge image with place names, for the saves tests and benchmark.
#pragma once

#include <string>
#include <vector>

#include "nds/bytes.hpp"

namespace orvex::testsaves {

// An image with game code `code` whose zones 0..n-1 are named `names`.
nds::Bytes image_with_places(const std::vector<std::u16string>& names, const std::string& code);

}  // namespace orvex::testsaves
