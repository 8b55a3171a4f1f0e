/*
 * Decodes message banks into per-section lists of 16-bit codes, splits codes into characters,
 * newlines and controls, and renders them as escaped UTF-8. Bank::parse removes a per-message XOR
 * key stream. tokens, unpack and Display::text then work on the decoded codes, and plain tries the
 * 9-bit packed form before falling back to the codes as they are. place_names reads two NARC
 * members from the ROM, turns the bank's first section into names, and maps each 48-byte zone row
 * to one of them.
 */
#include "nds/msg.hpp"

#include <cstdio>

#include "le.hpp"
#include "nds/lz.hpp"
#include "nds/rom.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::nds::msg {

namespace {

// Appends `v` in upper-case hexadecimal, at least `width` digits. Appending in
// place, not `"{" + hex(...)`: GCC 12 warns falsely (-Wrestrict) about the
// insert at the front of a temporary string that such a sum inlines to.
void put_hex(std::string& out, unsigned v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, v);
    out += buf;
}

}  // namespace

// Reads the section count at 0, the entries per section at 2, and one 32-bit section offset per
// section from byte 12. Each section has 8-byte rows from its offset plus 4, each giving a
// section-relative message offset and a length in codes. Every range passes le::fits before it is
// read, so a short or lying header yields short_file.
std::expected<Bank, nitro::Error> Bank::parse(ByteView file) {
    const auto cut = [] { return std::unexpected(nitro::Error::short_file()); };
    if (file.size() < 12) return cut();
    const std::uint64_t sections = le::u16(file, 0), entries = le::u16(file, 2);
    // Sections and messages may share bytes; what they add up to is limited so that
    // a small file cannot ask for gigabytes of messages.
    const std::uint64_t budget = std::uint64_t(file.size()) * 8 + 65536;
    std::uint64_t spent = 0;
    Bank bank;
    bank.sections.reserve(sections);
    for (std::uint64_t s = 0; s < sections; ++s) {
        if (!le::fits(file, 12 + 4 * s, 4)) return cut();
        const std::uint64_t o = le::u32(file, 12 + 4 * s);
        if (!le::fits(file, o, 4)) return cut();
        Section section;
        section.reserve(std::min<std::uint64_t>(entries, file.size() / 8));
        for (std::uint64_t j = 0; j < entries; ++j) {
            const std::uint64_t row = o + 4 + 8 * j;
            if (!le::fits(file, row, 8)) return cut();
            const std::uint64_t at = o + le::u32(file, row);
            const std::uint64_t count = le::u16(file, row + 4);
            if (!le::fits(file, at, count * 2)) return cut();
            // Each message costs 32 on top of its bytes, so empty ones count too: a 1,000-byte
            // file allows 8,000 + 65,536 = 73,536, at most 2,298 empty messages.
            spent += 32 + count * 2;
            if (spent > budget) return cut();
            Message m;
            m.reserve(count);
            // The key starts from the entry index and rotates left by 3 bits after each code; the
            // first code that decodes to 0xFFFF ends the message and is not kept.
            std::uint16_t k = key(std::uint32_t(j));
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint16_t c = le::u16(file, at + 2 * i) ^ k;
                if (c == 0xFFFF) break;
                m.push_back(c);
                k = std::uint16_t((k << 3) | (k >> 13));
            }
            section.push_back(std::move(m));
        }
        bank.sections.push_back(std::move(section));
    }
    return bank;
}

// 0xF000 opens a control: the next code is its code, then an argument count n, then n arguments;
// past the end, missing fields read as 0 and arguments are cut. E.g. F000 0103 0002 0005 0006 0041
// gives Control{0x103, [5, 6]} then Char 0x41.
std::vector<Token> tokens(std::span<const std::uint16_t> chars) {
    std::vector<Token> out;
    const std::size_t len = chars.size();
    for (std::size_t i = 0; i < len;) {
        const std::uint16_t c = chars[i];
        if (c == 0xF000) {
            Control ctl;
            ctl.code = i + 1 < len ? chars[i + 1] : 0;
            const std::size_t n = i + 2 < len ? chars[i + 2] : 0;
            const std::size_t from = std::min(len, i + 3), to = std::min(len, i + 3 + n);
            ctl.args.assign(chars.begin() + std::ptrdiff_t(from), chars.begin() + std::ptrdiff_t(to));
            out.emplace_back(std::move(ctl));
            i += 3 + n;
        } else {
            if (c == 0xFFFE)
                out.emplace_back(Newline{});
            else
                out.emplace_back(Char{c});
            ++i;
        }
    }
    return out;
}

// Only a span starting with 0xF100 is packed: the rest is a stream of 9-bit codes, low bits first,
// code i starting at bit 9i and possibly straddling two words (i = 1 takes bits 9..17 of rest[0]
// and rest[1]). Reads past the end give 0xFFFF, so the loop always meets 0x1FF and stops.
std::optional<std::vector<std::uint16_t>> unpack(std::span<const std::uint16_t> chars,
                                                 const std::vector<std::uint16_t>* subs) {
    if (chars.empty() || chars[0] != 0xF100) return std::nullopt;
    const auto rest = chars.subspan(1);
    const auto at = [&](std::size_t i) -> std::uint32_t { return i < rest.size() ? rest[i] : 0xFFFF; };
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; 9 * i / 16 <= rest.size(); ++i) {
        const std::size_t bit = 9 * i, ci = bit / 16;
        const std::uint32_t code = ((at(ci) | (at(ci + 1) << 16)) >> (bit % 16)) & 0x1FF;
        if (code == 0x1FF) break;
        std::uint16_t c;
        // Codes 256..305 map through subs when it has that entry; codes above 305 become 0x3F.
        if (code > 305)
            c = 0x3F;
        else if (subs && code >= 256 && code - 256 < subs->size())
            c = (*subs)[code - 256];
        else
            c = std::uint16_t(code);
        out.push_back(c);
    }
    return out;
}

// Backslash and braces are escaped so that braces only mark escapes: lone surrogates become
// {U+XXXX} and controls {CODE:arg,...}, the code in four hex digits and arguments in as few as
// needed, e.g. {0103:5,1A}.
std::string Display::text() const {
    std::string out;
    for (const Token& t : tokens(chars)) {
        if (const auto* ch = std::get_if<Char>(&t)) {
            const std::uint16_t c = ch->c;
            if (c >= 0xD800 && c <= 0xDFFF) {
                out += "{U+";
                put_hex(out, c, 4);
                out += '}';
            } else if (c == '\\')
                out += "\\\\";
            else if (c == '{')
                out += "\\{";
            else if (c == '}')
                out += "\\}";
            else
                out += text::from_u32(std::u32string(1, char32_t(c)));
        } else if (std::holds_alternative<Newline>(t)) {
            out += "\\n";
        } else {
            const auto& ctl = std::get<Control>(t);
            out += '{';
            put_hex(out, ctl.code, 4);
            for (std::size_t i = 0; i < ctl.args.size(); ++i) {
                out += i == 0 ? ':' : ',';
                put_hex(out, ctl.args[i], 1);
            }
            out += '}';
        }
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Display& d) { return out << d.text(); }

std::string plain(std::span<const std::uint16_t> chars, const std::vector<std::uint16_t>* subs) {
    if (auto unpacked = unpack(chars, subs)) return Display{*unpacked}.text();
    return Display{chars}.text();
}

}  // namespace orvex::nds::msg

namespace orvex::nds::place {

// The member is decompressed when lz::decompress accepts it and copied raw otherwise; each
// failure's text is passed up.
std::expected<Bytes, std::string> member(const Rom& rom, std::string_view path, std::size_t index) {
    auto file = rom.file(path);
    if (!file) return std::unexpected(file.error().text());
    auto narc = Narc::parse(std::move(*file));
    if (!narc) return std::unexpected(narc.error().text());
    auto m = narc->member(index);
    if (!m) return std::unexpected(m.error().text());
    if (auto raw = lz::decompress(*m)) return std::move(*raw);
    return Bytes(m->begin(), m->end());
}

std::expected<std::vector<std::string>, std::string> place_names(const Rom& rom) {
    ORVEX_TRY(zones, member(rom, "a/0/1/2", 0));
    ORVEX_TRY(bank_bytes, member(rom, "a/0/0/2", 89));
    auto bank = msg::Bank::parse(*bank_bytes);
    if (!bank) return std::unexpected(bank.error().text());

    std::vector<std::string> names;
    if (!bank->sections.empty()) {
        for (const msg::Message& m : bank->sections[0]) {
            std::vector<std::uint16_t> chars;
            // Only character tokens are kept, so controls drop out, and each name keeps its
            // message's index.
            for (const msg::Token& t : msg::tokens(m))
                if (const auto* c = std::get_if<msg::Char>(&t)) chars.push_back(c->c);
            names.push_back(text::trim(msg::plain(chars)));
        }
    }
    const ByteView z(*zones);
    std::vector<std::string> out;
    out.reserve(z.size() / 48);
    for (std::size_t row = 0; row + 48 <= z.size(); row += 48) {
        // The low 10 bits of the 16-bit field at 26 in each 48-byte row index the names; an index
        // with no name gives an empty string, and a trailing partial row is skipped.
        const std::size_t index = le::u16(z, row + 26) & 0x3FF;
        out.push_back(index < names.size() ? names[index] : std::string());
    }
    return out;
}

}  // namespace orvex::nds::place
