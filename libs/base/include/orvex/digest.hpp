// SHA-1 and SHA-256 (OpenSSL libcrypto), incremental, with hex output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::digest {

namespace detail {

enum class Algorithm { sha1, sha256 };

// One incremental digest: update with the bytes, then finish (which also makes the
// object ready for a fresh stream) or peek (which does not end the stream).
template <Algorithm A, std::size_t N>
class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    void update(const void* data, std::size_t len);
    void update(std::string_view s) { update(s.data(), s.size()); }
    std::array<std::uint8_t, N> finish();
    std::array<std::uint8_t, N> peek() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace detail

using Sha1 = detail::Stream<detail::Algorithm::sha1, 20>;
using Sha256 = detail::Stream<detail::Algorithm::sha256, 32>;

std::string hex(const std::uint8_t* data, std::size_t len);  // lower case
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
    return hex(a.data(), N);
}
std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

}  // namespace orvex::digest
