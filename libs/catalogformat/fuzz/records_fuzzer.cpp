// Index and mod records come from the network: any bytes must read or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogformat/index.hpp"
#include "catalogformat/mod_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto index = orvex::catalogformat::parse_index(text)) {
        for (const auto& e : index->mods) (void)e.label();
    }
    (void)orvex::catalogformat::parse_mod_json(text);
    return 0;
}
