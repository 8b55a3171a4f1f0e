// SHA-1 and SHA-256 (OpenSSL libcrypto), incremental, with hex and base64 output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::digest {

class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void update(const void* data, std::size_t len);
    void update(std::string_view s) { update(s.data(), s.size()); }
    std::array<std::uint8_t, 20> finish();
    // Digest of everything so far without ending the stream.
    std::array<std::uint8_t, 20> peek() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t len);
    void update(std::string_view s) { update(s.data(), s.size()); }
    std::array<std::uint8_t, 32> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string hex(const std::uint8_t* data, std::size_t len);  // lower case
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
    return hex(a.data(), N);
}
std::string base64(std::string_view bytes);  // standard alphabet, with padding
std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

}  // namespace orvex::digest
