/*
 * Parses minisign key and signature files into fixed-size byte arrays and checks a file against
 * them with libsodium. Text goes through lines_of, then base64_decode on the relevant line, then
 * length and algorithm-tag checks before bytes are copied out. verify_file takes a PublicKey and a
 * Signature from these parsers and checks three things in turn: the key ids, the signature over
 * the file (hashed in pieces or mapped whole), and the global signature.
 */
#include "selfupdate/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "orvex/expected.hpp"
#include "orvex/files.hpp"

namespace orvex::selfupdate::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    // The function-local static makes sodium_init run once, on first use, even with concurrent
    // callers; a failed start is remembered and reported by every later call.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Only the line end goes: spaces and tabs at the end of a trusted comment are
// part of what its global signature covers.
std::string_view trim_line(std::string_view s) {
    // For CRLF files "abc\r" becomes "abc", while "abc \r" keeps its space.
    if (s.ends_with('\r')) s.remove_suffix(1);
    return s;
}

// The lines of a file, without line ends; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    // Example: "a\n\nb\n" gives "a", "", "b": the empty middle line is kept, the final line end
    // adds nothing, and empty text gives no lines.
    while (!text.empty()) {
        auto nl = text.find('\n');
        out.push_back(trim_line(text.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// BLAKE2b-512 of the file, read in 64 KiB pieces.
std::expected<std::array<std::uint8_t, 64>, std::string> blake2b_file(int fd) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 64);
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A read interrupted by a signal is retried rather than failing; a zero-byte read
            // marks the end of the file.
            if (errno == EINTR) continue;
            return std::unexpected("the file cannot be read: " + files::os_error(errno));
        }
        if (n == 0) break;
        crypto_generichash_update(&st, buf.data(), std::size_t(n));
    }
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(&st, out.data(), out.size());
    return out;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
    if (!sodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
    // Every 4 base64 characters decode to at most 3 bytes, plus 3 bytes of headroom: 56 characters
    // give a 45-byte buffer for at most 42 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // Decoding must reach the very end of the trimmed text, so text that was only partly decoded
    // is rejected rather than cut short.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected(std::string("not valid base64"));
    out.resize(len);
    return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    std::size_t i = 0;
    // The untrusted comment line is optional for keys; a bare key line is decoded as the first
    // line.
    if (i < lines.size() && lines[i].starts_with(kUntrusted)) ++i;
    if (i >= lines.size()) return std::unexpected(std::string("the public key has no key line"));
    auto raw = base64_decode(lines[i]);
    // 42 bytes are the 2-byte "Ed" tag, the 8-byte key id and the 32-byte key; the offsets below
    // follow that layout.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("the public key is not a minisign Ed25519 key"));
    PublicKey k;
    std::memcpy(k.id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // The four lines have fixed positions; any lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted))
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    auto raw = base64_decode(lines[1]);
    // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte signature.
    if (!raw || raw->size() != 74)
        return std::unexpected(std::string("the signature line is not a minisign signature"));
    Signature s;
    if (raw->compare(0, 2, "ED") == 0)
        s.prehashed = true;
    else if (raw->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("the signature uses an algorithm other than Ed25519"));
    std::memcpy(s.id.data(), raw->data() + 2, 8);
    std::memcpy(s.signature.data(), raw->data() + 10, 64);
    if (!lines[2].starts_with(kTrusted)) return std::unexpected(std::string("the signature has no trusted comment"));
    // Everything after the prefix is kept byte for byte, trailing spaces included, because the
    // global signature covers it.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return std::unexpected(std::string("the global signature is not an Ed25519 signature"));
    std::memcpy(s.global.data(), global->data(), 64);
    return s;
}

std::string key_id_text(const KeyId& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are written from last to first, each as two hex digits: an id stored as 01 00 00 00 00
    // 00 00 AB reads "AB00000000000001".
    for (std::size_t i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

std::expected<void, std::string> verify_file(const files::Reader& reader, const PublicKey& key, const Signature& sig,
                                             const std::filesystem::path& file) {
    if (!sodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
    // Key ids are compared before the file is opened, so a signature from another key fails
    // without reading the file.
    if (sig.id != key.id)
        return std::unexpected("the signature was made with another key (key id " + key_id_text(sig.id) +
                               ", expected " + key_id_text(key.id) + ")");
    auto opened = reader.open(file);
    if (!opened) return std::unexpected("the file cannot be opened: " + opened.error());
    files::Fd fd(opened->release());
    bool good = false;
    if (sig.prehashed) {
        ORVEX_TRY(h, blake2b_file(fd.get()));
        good = crypto_sign_verify_detached(sig.signature.data(), h->data(), h->size(), key.key.data()) == 0;
    } else {
        // The legacy form signs the whole file: map it rather than hold a copy.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return std::unexpected("the file cannot be read: " + files::os_error(errno));
        const auto size = static_cast<std::size_t>(st.st_size);
        // An empty file is not mapped, since mmap rejects a zero length; the verify call then gets
        // a pointer to a static byte with length 0.
        void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0) : nullptr;
        if (map == MAP_FAILED) return std::unexpected("the file cannot be read: " + files::os_error(errno));
        static const unsigned char empty = 0;
        const auto* bytes = map ? static_cast<const unsigned char*>(map) : &empty;
        good = crypto_sign_verify_detached(sig.signature.data(), bytes, size, key.key.data()) == 0;
        if (map) ::munmap(map, size);
    }
    if (!good) return std::unexpected(std::string("the signature does not match the file"));
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // altering either one makes this check fail.
    std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global_message += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global.data(), reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the trusted comment does not match its signature"));
    return {};
}

}  // namespace orvex::selfupdate::minisign
