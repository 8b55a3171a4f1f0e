// Minisign public keys and signatures, verified with libsodium (Ed25519, BLAKE2b).
// Key file: an untrusted comment line, then base64 of "Ed" + key id (8 bytes) +
// public key (32 bytes). Signature file: an untrusted comment line, base64 of the
// algorithm ("Ed": over the file itself, "ED": over its BLAKE2b-512 hash) + key id
// + signature (64 bytes), a "trusted comment: " line, and base64 of the global
// signature over the signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "orvex/files.hpp"

namespace orvex::selfupdate::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED"
    KeyId id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global{};
};

// Standard base64 with padding; white space around it is ignored.
std::expected<std::string, std::string> base64_decode(std::string_view text);

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);
std::expected<Signature, std::string> parse_signature(std::string_view file_text);

// As minisign prints it: 16 upper-case hex digits, the stored bytes read little-endian.
std::string key_id_text(const KeyId& id);

// Checks, in this order, the key id, the signature over the file and the global
// signature over the signature and its trusted comment. The file is read in pieces
// ("ED") or mapped ("Ed"); memory use does not grow with its size.
std::expected<void, std::string> verify_file(const files::Reader& reader, const PublicKey& key, const Signature& sig,
                                             const std::filesystem::path& file);

}  // namespace orvex::selfupdate::minisign
