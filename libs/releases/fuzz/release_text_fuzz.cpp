// Release lists, checksum lists and name patterns come from the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "releases/releases.hpp"

// Runs each network-facing parser on the same bytes: the release list with asset picking for every
// parsed release, the checksum list, and matches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto list = orvex::releases::parse_releases(text))
        for (const auto& r : *list) (void)orvex::releases::pick_asset(r, "orvex-*-linux-x86_64.AppImage");
    (void)orvex::releases::checksum_for(text, "orvex.AppImage");
    // Splits at the first newline: the text before it is the pattern, the rest the name.
    auto cut = text.find('\n');
    if (cut != std::string_view::npos) (void)orvex::releases::matches(text.substr(0, cut), text.substr(cut + 1));
    return 0;
}
