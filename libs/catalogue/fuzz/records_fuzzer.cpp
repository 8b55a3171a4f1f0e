// Index and mod records come from the network: any bytes must read or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillane/index.hpp"
#include "quillane/mod_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto index = quillane::parse_index(text)) {
        for (const auto& e : index->mods) (void)e.label();
    }
    (void)quillane::parse_mod_json(text);
    return 0;
}
