/*
 * Converts and inspects text held as UTF-8 bytes. decode_at reads one code point at a time under
 * strict well-formedness rules, and the validating, repairing, trimming and UTF-32 functions all
 * walk their input through it. push_utf8 is the encoder that every writer of code points calls.
 * Only is_utf8 rejects bad input outright; elsewhere each maximal invalid subpart becomes one
 * U+FFFD. Lower-casing beyond ASCII goes through ICU, but only after the input has been repaired.
 */
#include "orvex/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvex::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

// When valid is false, cp is U+FFFD and len counts the invalid subpart. len is always at least 1,
// so every caller advances.
struct Decoded {
    char32_t cp;
    std::size_t len;  // bytes consumed
    bool valid;
};

// Decodes one code point at `i`. An invalid sequence consumes its maximal
// invalid subpart: the lead byte plus every continuation byte that was still
// acceptable before the offending one.
Decoded decode_at(std::string_view s, std::size_t i) {
    // Precondition: i < s.size(). Every caller checks this before the call.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1, true};
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 would only start overlong two-byte forms, and 80..BF are stray continuation bytes.
    // Both fall to the else branch with length 1, as do F5..FF.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        // The window for the second byte shuts out overlong three-byte forms (E0 needs A0..BF) and
        // surrogates (ED needs 80..9F).
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        // F0 needs 90..BF to rule out overlong forms, and F4 needs 80..8F so nothing exceeds
        // U+10FFFF.
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {replacement, 1, false};
    }
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k) {
        // A sequence cut off at the end consumes the lead and the continuations read so far. For
        // example, E2 82 at the end gives length 2.
        if (j >= s.size()) return {replacement, j - i, false};
        const auto c = static_cast<unsigned char>(s[j]);
        // E0 80 stops here with length 1, so the 80 is then decoded on its own as a second invalid
        // byte.
        if (c < lo || c > hi) return {replacement, j - i, false};
        // For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
        // Only the first continuation byte has a narrowed window.
        lo = 0x80;
        hi = 0xBF;
        ++j;
    }
    return {cp, j - i, true};
}

}  // namespace

void push_utf8(std::string& out, char32_t cp) {
    // Out-of-range values and surrogates become U+FFFD, so the output is always well-formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example, 0x20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_at(bytes, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // This is a lower bound: each invalid subpart, even a single byte, grows to the three bytes of
    // U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        Decoded d = decode_at(bytes, i);
        // Valid sequences are copied byte for byte rather than re-encoded.
        if (d.valid)
            out.append(bytes.data() + i, d.len);
        else
            push_utf8(out, replacement);
        i += d.len;
    }
    return out;
}

std::string from_utf16(const std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate followed by a low one joins into one code point. For example, D83D DE42
        // gives 0x10000 + (0x3D << 10) + 0x242 = 0x1F642. A low surrogate before a high one gives
        // two U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            push_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            push_utf8(out, u);  // lone surrogates become U+FFFD
        }
    }
    return out;
}

std::string from_utf16le(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd trailing byte is dropped. The first byte of each pair is the low half.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return from_utf16(units);
}

bool is_white_space(char32_t c) {
    // The range check keeps values that UChar32 cannot carry as code points from reaching ICU.
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        Decoded d = decode_at(s, begin);
        // An invalid sequence stops the trim, so invalid bytes at the edges are kept.
        if (!d.valid || !is_white_space(d.cp)) break;
        begin += d.len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the lead byte of the last code point.
        std::size_t lead = end - 1;
        while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
        Decoded d = decode_at(s, lead);
        // The check lead + d.len != end catches stray continuation bytes. For example, with
        // "x\x80" the step back lands on 'x', which ends at 1, not 2, so the trim stops there.
        if (!d.valid || lead + d.len != end || !is_white_space(d.cp)) break;
        end = lead;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string to_lower(std::string_view s) {
    // The input is repaired first so ICU receives only well-formed UTF-8. The root locale applies
    // no language-specific mappings.
    std::string valid = utf8_lossy(s);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    // Lower-casing can change byte lengths, so the result is rebuilt rather than edited in place.
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Only A..Z change. Every byte of a multibyte sequence is 0x80 or above and stays as it is.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Folding keeps one byte per byte, so different lengths can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        Decoded d = decode_at(s, i);
        // Each element stands for one code point or one invalid subpart.
        out.push_back(d.valid ? d.cp : replacement);
        i += d.len;
    }
    return out;
}

std::string from_u32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    // push_utf8 turns surrogates and values above 0x10FFFF into U+FFFD.
    for (char32_t c : s) push_utf8(out, c);
    return out;
}

}  // namespace orvex::text
