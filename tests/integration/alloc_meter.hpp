// Counts the bytes this test program holds through operator new, so a test can
// bound the memory an operation takes without timing anything.
#pragma once

#include <cstdint>

namespace orvex::integration {

// Bytes held now.
std::int64_t held();
// Starts a new high-water mark at what is held now.
void reset_peak();
// The most held at once since reset_peak().
std::int64_t peak();

}  // namespace orvex::integration
