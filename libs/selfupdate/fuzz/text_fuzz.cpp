// Manifests, versions, keys and signatures all come from the network or the environment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "selfupdate/manifest.hpp"
#include "selfupdate/minisign.hpp"
#include "selfupdate/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The platform name selects which platforms member is read; a parsed manifest's version string
    // is passed on to the version parser.
    if (auto m = orvex::selfupdate::parse_manifest(text, "linux-x86_64"))
        (void)orvex::selfupdate::parse_version(m->version);
    // Input with a line break is also split into two version texts, which are compared only when
    // both parse.
    auto cut = text.find('\n');
    if (cut != std::string_view::npos) {
        auto a = orvex::selfupdate::parse_version(text.substr(0, cut)),
             b = orvex::selfupdate::parse_version(text.substr(cut + 1));
        if (a && b) (void)orvex::selfupdate::compare(*a, *b);
    }
    (void)orvex::selfupdate::minisign::parse_public_key(text);
    (void)orvex::selfupdate::minisign::parse_signature(text);
    // Decoded base64 is also parsed as a signature file, the same two-step handling the updater
    // gives a manifest's signature field.
    if (auto decoded = orvex::selfupdate::minisign::base64_decode(text))
        (void)orvex::selfupdate::minisign::parse_signature(*decoded);
    return 0;
}
