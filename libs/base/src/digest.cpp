/*
 * Streaming SHA-1 and SHA-256 hashers built on OpenSSL EVP digest contexts, plus hex helpers. Each
 * Stream owns one context through its Impl: update feeds bytes, finish returns the digest and
 * re-initialises the context for reuse, and peek finishes a copy so hashing can go on. Only the
 * 20-byte SHA-1 and 32-byte SHA-256 forms are instantiated here. sha1_hex and sha256_hex hash a
 * whole buffer in one step and return lowercase hex.
 */
#include "orvex/digest.hpp"

#include <openssl/evp.h>

#include <new>

namespace orvex::digest {
namespace {

// Failure to allocate or initialise the context is reported as std::bad_alloc; EVP_MD_CTX_free
// accepts a null pointer.
EVP_MD_CTX* new_ctx(const EVP_MD* md) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::bad_alloc();
    }
    return ctx;
}

template <std::size_t N>
std::array<std::uint8_t, N> final_of(EVP_MD_CTX* ctx) {
    // The written length is not checked: N matches the chosen algorithm's digest size in both
    // instantiations below.
    std::array<std::uint8_t, N> out{};
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &len);
    return out;
}

}  // namespace

namespace detail {

template <Algorithm A, std::size_t N>
struct Stream<A, N>::Impl {
    static const EVP_MD* md() { return A == Algorithm::sha1 ? EVP_sha1() : EVP_sha256(); }
    // Built when the Impl is built, so every Stream starts ready for update.
    EVP_MD_CTX* ctx = new_ctx(md());
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

template <Algorithm A, std::size_t N>
Stream<A, N>::Stream() : impl_(std::make_unique<Impl>()) {}
template <Algorithm A, std::size_t N>
Stream<A, N>::~Stream() = default;

template <Algorithm A, std::size_t N>
void Stream<A, N>::update(const void* data, std::size_t len) {
    // Zero-length input is skipped without calling OpenSSL.
    if (len > 0) EVP_DigestUpdate(impl_->ctx, data, len);
}

template <Algorithm A, std::size_t N>
std::array<std::uint8_t, N> Stream<A, N>::finish() {
    auto out = final_of<N>(impl_->ctx);
    // Ready for a fresh stream, as a new object would be.
    EVP_DigestInit_ex(impl_->ctx, Impl::md(), nullptr);
    return out;
}

template <Algorithm A, std::size_t N>
std::array<std::uint8_t, N> Stream<A, N>::peek() const {
    // Finishing a copy leaves the running state untouched.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, impl_->ctx) != 1) {
        EVP_MD_CTX_free(copy);
        throw std::bad_alloc();
    }
    auto out = final_of<N>(copy);
    EVP_MD_CTX_free(copy);
    return out;
}

// Each algorithm is paired with its digest size: 20 bytes for SHA-1 and 32 bytes for SHA-256.
template class Stream<Algorithm::sha1, 20>;
template class Stream<Algorithm::sha256, 32>;

}  // namespace detail

// Each byte gives two lowercase digits, high nibble first: the byte 0xA5 becomes "a5", so len
// bytes give 2·len characters.
std::string hex(const std::uint8_t* data, std::size_t len) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// One-shot hash on a fresh stream: an empty input gives the digest of no bytes.
std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return hex(h.finish());
}

std::string sha1_hex(std::string_view bytes) {
    Sha1 h;
    h.update(bytes);
    return hex(h.finish());
}

}  // namespace orvex::digest
