/*
 * Produces LZ10 and LZ11 streams and backward-LZ (BLZ) files for tests by greedy parsing. Matcher
 * indexes each position by a hash of its three-byte prefix. forward and blz_file call
 * advance_to(q) before find(q), so only earlier positions can be candidates. Each step then emits
 * a literal or a reference through Groups, which packs up to eight tokens behind each flag byte.
 * BLZ runs the same forward machinery over the reversed tail and then reverses the packed output.
 */
#include <algorithm>
#include <stdexcept>

#include "nds_test/writers.hpp"

namespace orvex::testnds {

namespace {

// Greedy longest-match search over hash chains of three-byte prefixes.
class Matcher {
public:
    // head_ maps each 16-bit hash to the newest indexed position, and prev_ links every position
    // to the previous one with the same hash; -1 ends a chain.
    explicit Matcher(const Bytes& s) : s_(s), head_(1 << 16, -1), prev_(s.size(), -1) {}

    // Makes every position below q searchable.
    void advance_to(std::size_t q) {
        for (; next_ < q; ++next_) {
            // Positions with fewer than three bytes left are never hashed, since hash reads s_[i +
            // 2].
            if (next_ + 3 > s_.size()) continue;
            const std::size_t h = hash(next_);
            prev_[next_] = head_[h];
            head_[h] = std::int64_t(next_);
        }
    }

    // Longest run at q copied from q - dist, dist in [min_dist, max_dist]; overlapping copies allowed.
    std::pair<std::size_t, std::size_t> find(std::size_t q, std::size_t min_dist, std::size_t max_dist,
                                             std::size_t max_len) {
        std::size_t best = 0, best_dist = 0;
        if (q + 3 > s_.size()) return {0, 0};
        max_len = std::min(max_len, s_.size() - q);
        int depth = 64;
        // Chains run newest first, so distances only grow along them: once past max_dist every
        // later candidate is also too far. At most 64 candidates are tried, and a hash collision
        // just yields a short or zero len.
        for (std::int64_t c = head_[hash(q)]; c >= 0 && depth-- > 0; c = prev_[std::size_t(c)]) {
            const std::size_t dist = q - std::size_t(c);
            if (dist > max_dist) break;
            if (dist < min_dist) continue;
            // When len reaches dist, the source reads bytes this match has already covered, which
            // is how dist 1 repeats one byte over a whole run.
            std::size_t len = 0;
            while (len < max_len && s_[q + len] == s_[q + len - dist]) ++len;
            // The strict comparison keeps the nearest candidate on ties.
            if (len > best) {
                best = len;
                best_dist = dist;
                if (len == max_len) break;
            }
        }
        return {best, best_dist};
    }

private:
    std::size_t hash(std::size_t i) const {
        return ((s_[i] << 8) ^ (s_[i + 1] << 4) ^ s_[i + 2] ^ (s_[i] >> 3) * 0x9E5u) & 0xFFFF;
    }
    const Bytes& s_;
    std::vector<std::int64_t> head_, prev_;
    std::size_t next_ = 0;
};

// Token groups: a flag byte, most significant bit first, then up to eight tokens.
struct Groups {
    Bytes out;
    std::size_t flag_at = 0;
    // Starting at 8 makes the very first token open a new flag byte.
    int used = 8;
    void token(bool ref, const Bytes& b) {
        if (used == 8) {
            flag_at = out.size();
            out.push_back(0);
            used = 0;
        }
        // A reference sets its bit and a literal leaves it 0, so a literal followed by a reference
        // gives flag 0x40.
        if (ref) out[flag_at] |= std::uint8_t(0x80 >> used);
        ++used;
        out.insert(out.end(), b.begin(), b.end());
    }
};

Bytes forward(const Bytes& data, bool eleven) {
    if (!eleven && data.size() > 0xFFFFFF) throw std::invalid_argument("too large for LZ10");
    // The type and a 24-bit size; a larger size is 0 there and follows in 32 bits.
    Bytes head{std::uint8_t(eleven ? 0x11 : 0x10), 0, 0, 0};
    if (data.size() <= 0xFFFFFF) {
        head[1] = std::uint8_t(data.size());
        head[2] = std::uint8_t(data.size() >> 8);
        head[3] = std::uint8_t(data.size() >> 16);
    } else {
        put32(head, std::uint32_t(data.size()));
    }
    Groups g;
    g.out = head;
    Matcher m(data);
    // LZ10 lengths are 3 to 18 in four bits. The longest LZ11 form stores len - 273 in 16 bits, so
    // the cap is 0xFFFF + 273 = 65808.
    const std::size_t max_len = eleven ? 65808 : 18;
    for (std::size_t q = 0; q < data.size();) {
        m.advance_to(q);
        auto [len, dist] = m.find(q, 1, 4096, max_len);
        if (len < 3) {
            g.token(false, {data[q]});
            ++q;
            continue;
        }
        // Distances 1 to 4096 fit the 12 bits split over the low nibble and the next byte.
        const unsigned d = unsigned(dist - 1);
        if (!eleven) {
            // Example: len 5 and dist 2 give the bytes 0x20, 0x01.
            g.token(true, {std::uint8_t(((len - 3) << 4) | (d >> 8)), std::uint8_t(d)});
        } else if (len <= 16) {
            g.token(true, {std::uint8_t(((len - 1) << 4) | (d >> 8)), std::uint8_t(d)});
        } else if (len <= 272) {
            // Example: len 20 and dist 5 give c = 3, d = 4 and the bytes 0x00, 0x30, 0x04.
            const unsigned c = unsigned(len - 17);
            g.token(true, {std::uint8_t(c >> 4), std::uint8_t(((c & 15) << 4) | (d >> 8)), std::uint8_t(d)});
        } else {
            const unsigned c = unsigned(len - 273);
            g.token(true, {std::uint8_t(0x10 | (c >> 12)), std::uint8_t(c >> 4),
                           std::uint8_t(((c & 15) << 4) | (d >> 8)), std::uint8_t(d)});
        }
        q += len;
    }
    return g.out;
}

}  // namespace

Bytes lz10(const Bytes& data) { return forward(data, false); }
Bytes lz11(const Bytes& data) { return forward(data, true); }

Bytes blz_file(const Bytes& data, std::size_t raw, std::size_t pad) {
    // The first raw bytes are copied as they stand, and pad 0xFF bytes (0 to 3) sit between the
    // reversed stream and the footer.
    if (raw > data.size() || pad > 3) throw std::invalid_argument("bad blz layout");
    // Backward LZ over the tail is forward LZ over the reversed tail, with distances of
    // 3 to 4098 (the source starts d + 3 above the destination).
    Bytes rev(data.rbegin(), data.rend() - std::ptrdiff_t(raw));
    Matcher m(rev);
    Groups g;
    for (std::size_t q = 0; q < rev.size();) {
        m.advance_to(q);
        // d = dist - 3 must fit in 12 bits, hence distances of 3 to 4098; lengths stay at most 18,
        // as in LZ10.
        auto [len, dist] = m.find(q, 3, 4098, 18);
        if (len < 3) {
            g.token(false, {rev[q]});
            ++q;
            continue;
        }
        const unsigned d = unsigned(dist - 3);
        g.token(true, {std::uint8_t(((len - 3) << 4) | (d >> 8)), std::uint8_t(d)});
        q += len;
    }
    Bytes out(data.begin(), data.begin() + std::ptrdiff_t(raw));
    // Reversing the packed stream lets it be read from the end of the file backwards.
    out.insert(out.end(), g.out.rbegin(), g.out.rend());
    out.insert(out.end(), pad, 0xFF);
    // n is the final file size, including both footer words.
    const std::size_t n = out.size() + 8;
    const std::size_t encoded = n - raw;
    // The second footer word is the growth from n to data.size(), so data must end up larger than
    // n.
    if (data.size() <= n) throw std::invalid_argument("data does not shrink under backward LZ");
    // Example: 100 bytes before the footer with raw 8 and pad 1 give n = 108, a first word of 100
    // | 9 << 24, and a second word of data.size() - 108.
    put32(out, std::uint32_t(encoded) | std::uint32_t(8 + pad) << 24);
    put32(out, std::uint32_t(data.size() - n));
    return out;
}

}  // namespace orvex::testnds
