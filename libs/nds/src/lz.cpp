#include "nds/lz.hpp"

#include <algorithm>
#include <cstring>

#include "le.hpp"
#include "orvex/expected.hpp"

namespace orvex::nds::lz {

namespace {

// Decodes the token groups from `pos` into `out`, which grows as the bytes are
// produced: a stream that ends early or refers outside its output costs only what
// it really wrote, whatever size it declared.
std::expected<void, Error> run(ByteView in, std::size_t pos, std::uint64_t size, bool lz11, Bytes& out) {
    const auto truncated = [] { return std::unexpected(Error{Error::Kind::Truncated}); };
    while (out.size() < size) {
        if (pos >= in.size()) return truncated();
        const std::uint8_t flags = in[pos++];
        for (int bit = 7; bit >= 0; --bit) {
            const std::uint64_t len = out.size();
            if (len >= size) break;
            if (!(flags & (1u << bit))) {
                if (pos >= in.size()) return truncated();
                out.push_back(in[pos++]);
                continue;
            }
            std::uint64_t count = 0, distance = 0;
            if (pos >= in.size()) return truncated();
            const std::uint8_t b0 = in[pos];
            if (!lz11) {
                if (in.size() - pos < 2) return truncated();
                count = (b0 >> 4) + 3u;
                distance = (((b0 & 0x0Fu) << 8) | in[pos + 1]) + 1u;
                pos += 2;
            } else {
                switch (b0 >> 4) {
                    case 0:
                        if (in.size() - pos < 3) return truncated();
                        count = (((b0 & 0x0Fu) << 4) | (in[pos + 1] >> 4)) + 17u;
                        distance = (((in[pos + 1] & 0x0Fu) << 8) | in[pos + 2]) + 1u;
                        pos += 3;
                        break;
                    case 1:
                        if (in.size() - pos < 4) return truncated();
                        count = (((b0 & 0x0Fu) << 12) | (std::uint32_t(in[pos + 1]) << 4) | (in[pos + 2] >> 4)) + 273u;
                        distance = (((in[pos + 2] & 0x0Fu) << 8) | in[pos + 3]) + 1u;
                        pos += 4;
                        break;
                    default:
                        if (in.size() - pos < 2) return truncated();
                        count = (b0 >> 4) + 1u;
                        distance = (((b0 & 0x0Fu) << 8) | in[pos + 1]) + 1u;
                        pos += 2;
                        break;
                }
            }
            if (distance > len) return std::unexpected(Error{Error::Kind::BadReference, len, distance});
            const std::size_t n = std::size_t(std::min(count, size - len));
            out.resize(len + n);
            std::uint8_t* dst = out.data() + len;
            const std::uint8_t* src = dst - distance;
            if (distance >= n) {
                std::memcpy(dst, src, n);
            } else {
                // Byte by byte: a distance below the count repeats the recent bytes.
                for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
            }
        }
    }
    const std::size_t left = in.size() - pos;
    if (left > 3) return std::unexpected(Error{Error::Kind::Trailing, 0, 0, left});
    return {};
}

}  // namespace

std::expected<Bytes, Error> decompress(ByteView in, std::uint64_t limit) {
    if (in.empty() || (in[0] != 0x10 && in[0] != 0x11) || in.size() < 4) return std::unexpected(Error{});
    const bool lz11 = in[0] == 0x11;
    std::uint64_t size = le::u24(in, 1);
    std::size_t pos = 4;
    if (lz11 && size == 0) {
        if (in.size() < 8) return std::unexpected(Error{});
        size = le::u32(in, 4);
        pos = 8;
    }
    if (size == 0) return std::unexpected(Error{Error::Kind::Empty});
    if (size > limit) return std::unexpected(Error{Error::Kind::TooLarge, size});
    Bytes out;
    // The most one input byte can yield: an LZ10 reference gives 18 bytes for 2, an LZ11
    // one 65,808 for 4. Room is made ahead only for what the input can plausibly give;
    // the rest grows as it is decoded.
    out.reserve(std::size_t(std::min<std::uint64_t>(size, std::uint64_t(in.size() - pos) * 9)));
    ORVEX_TRY(r, run(in, pos, size, lz11, out));
    return out;
}

}  // namespace orvex::nds::lz

namespace orvex::nds::blz {

std::string Error::text() const {
    switch (kind) {
        case Kind::TooSmall: return "BLZ: too small for a footer";
        case Kind::Footer: return "BLZ: " + what;
        case Kind::Truncated: return "BLZ: the stream ends early";
        case Kind::BadMatch: return "BLZ: a match reaches past the decoded data";
    }
    return {};
}

namespace {

// Fills the region below `total` backwards from the stream [lo, hi). With Write the
// bytes go to `out`; without it only counts are kept (see lz::run).
template <bool Write>
std::expected<void, Error> run(ByteView in, std::size_t lo, std::size_t hi, std::uint64_t goal, std::uint8_t* out,
                               std::uint64_t total) {
    const auto truncated = [] { return std::unexpected(Error{Error::Kind::Truncated, {}}); };
    std::size_t sp = hi;
    std::uint64_t filled = 0;
    std::uint64_t dst = total;
    for (;;) {
        if (sp <= lo) return truncated();
        const std::uint8_t flags = in[--sp];
        for (int bit = 7; bit >= 0; --bit) {
            if (filled >= goal) return {};
            if (!(flags & (1u << bit))) {
                if (sp <= lo) return truncated();
                --sp;
                --dst;
                if constexpr (Write) out[dst] = in[sp];
                ++filled;
                continue;
            }
            if (sp - lo < 2) return truncated();
            const std::uint8_t b0 = in[--sp];
            const std::uint8_t b1 = in[--sp];
            const std::uint64_t d = ((b0 & 0x0Fu) << 8) | b1;
            if (d + 3 > filled) return std::unexpected(Error{Error::Kind::BadMatch, {}});
            const std::uint64_t n = std::min<std::uint64_t>((b0 >> 4) + 3u, goal - filled);
            for (std::uint64_t i = 0; i < n; ++i) {
                --dst;
                if constexpr (Write) out[dst] = out[dst + d + 3];
            }
            filled += n;
        }
        if (filled >= goal) return {};
    }
}

}  // namespace

std::expected<Bytes, Error> decompress(ByteView in) {
    const std::size_t n = in.size();
    if (n < 8) return std::unexpected(Error{Error::Kind::TooSmall, {}});
    const std::uint64_t extra = le::u32(in, n - 4);
    if (extra == 0) return Bytes(in.begin(), in.end());
    const std::uint64_t footer = in[n - 5];
    const std::uint64_t encoded = le::u24(in, n - 8);
    if (footer < 8 || footer > 11) return std::unexpected(Error{Error::Kind::Footer, "footer length outside 8..11"});
    if (encoded > n) return std::unexpected(Error{Error::Kind::Footer, "encoded length past the container"});
    if (encoded < footer) return std::unexpected(Error{Error::Kind::Footer, "encoded length shorter than the footer"});
    if (encoded == footer) return std::unexpected(Error{Error::Kind::Truncated, {}});

    const std::size_t lo = n - encoded, hi = n - footer;
    const std::uint64_t goal = encoded + extra;
    const std::uint64_t total = n + extra;
    // Two stream bytes give at most 18 output bytes; a region larger than that cannot be
    // filled, so its error is found without allocating the output.
    if (goal > std::uint64_t(hi - lo) * 9) {
        ORVEX_TRY(r, run<false>(in, lo, hi, goal, nullptr, total));
        return std::unexpected(Error{Error::Kind::Truncated, {}});
    }
    Bytes out(total);
    std::copy(in.begin(), in.begin() + std::ptrdiff_t(lo), out.begin());
    ORVEX_TRY(r, run<true>(in, lo, hi, goal, out.data(), total));
    return out;
}

}  // namespace orvex::nds::blz
