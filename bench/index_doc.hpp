// A catalogue index of about `bytes` bytes, shaped like the real one, for the
// JSON benchmarks; with `notes`, each entry also carries a text with escapes.
#pragma once

#include <string>

namespace orvex::bench {

inline std::string index_of(std::size_t bytes, bool notes = true) {
    std::string s = "{\n  \"format\": 1,\n  \"mods\": [\n";
    for (int i = 0; s.size() < bytes; ++i) {
        if (i) s += ",\n";
        s += "    {\"mod\": \"mod-" + std::to_string(i) + "\", \"repo\": \"owner/name-" + std::to_string(i) +
             "\", \"version\": \"1." + std::to_string(i % 50) + ".0\", \"official\": " + (i % 3 ? "true" : "false");
        s += notes ? ", \"note\": \"caf\xc3\xa9 \\u00e9 \\n\"}" : "}";
    }
    s += "\n  ]\n}\n";
    return s;
}

}  // namespace orvex::bench
