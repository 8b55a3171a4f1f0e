// Reads any bytes as a manifest, an icon value, a link value and an icon image,
// and checks what every parse promises whatever it is given.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modpack/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    orvex::modpack::Manifest m = orvex::modpack::Manifest::parse(text, "default");
    if (m.order < -1'000'000 || m.order > 1'000'000) std::abort();
    for (std::size_t i = 0; i < m.tags.size(); ++i) {
        if (m.tags[i].empty()) std::abort();
        for (std::size_t j = 0; j < i; ++j) {
            if (m.tags[i] == m.tags[j]) std::abort();
        }
    }
    for (const orvex::modpack::Link& l : m.links) {
        if (l.text.empty() || !l.url.starts_with("https://") || l.url.find('#') != std::string::npos) std::abort();
    }
    if (m.icon && m.icon->kind == orvex::modpack::Icon::Kind::file) {
        const std::string& f = m.icon->file;
        if (f.empty() || f[0] == '/' || f.find(':') != std::string::npos || f.find('\\') != std::string::npos ||
            f.find("//") != std::string::npos) {
            std::abort();
        }
    }
    // Parsing twice gives the same record.
    if (!(orvex::modpack::Manifest::parse(text, "default") == m)) std::abort();

    (void)orvex::modpack::Icon::parse(text);
    (void)orvex::modpack::Link::parse(text);
    auto side = orvex::modpack::manifest::check_icon_png(text);
    if (side && (*side < 1 || *side > 256 || size > 65536)) std::abort();
    return 0;
}
