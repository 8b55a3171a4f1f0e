#include "orvex/digest.hpp"

#include <openssl/evp.h>

#include <new>

namespace orvex::digest {
namespace {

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
    std::array<std::uint8_t, N> out{};
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &len);
    return out;
}

}  // namespace

struct Sha1::Impl {
    EVP_MD_CTX* ctx = new_ctx(EVP_sha1());
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {}
Sha1::~Sha1() = default;

void Sha1::update(const void* data, std::size_t len) {
    if (len > 0) EVP_DigestUpdate(impl_->ctx, data, len);
}

std::array<std::uint8_t, 20> Sha1::finish() {
    auto out = final_of<20>(impl_->ctx);
    // Ready for a fresh stream, as a new object would be.
    EVP_DigestInit_ex(impl_->ctx, EVP_sha1(), nullptr);
    return out;
}

std::array<std::uint8_t, 20> Sha1::peek() const {
    // Finishing a copy leaves the running state untouched.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, impl_->ctx) != 1) {
        EVP_MD_CTX_free(copy);
        throw std::bad_alloc();
    }
    auto out = final_of<20>(copy);
    EVP_MD_CTX_free(copy);
    return out;
}

struct Sha256::Impl {
    EVP_MD_CTX* ctx = new_ctx(EVP_sha256());
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t len) {
    if (len > 0) EVP_DigestUpdate(impl_->ctx, data, len);
}

std::array<std::uint8_t, 32> Sha256::finish() {
    auto out = final_of<32>(impl_->ctx);
    EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
    return out;
}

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

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t n = byte(i) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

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
