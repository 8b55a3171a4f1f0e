/*
 * Walks chunked files. Narc::parse scans the chunk list of a NARC archive, records the BTAF member
 * table and the GMIF data area, and turns each table row into an absolute byte range into the
 * buffer it then owns; Narc::member slices those ranges with no further checks. nitro::blocks
 * lists the tagged blocks of any file starting with an expected magic, and find_block searches
 * that list. Both error types render their own message text.
 */
#include "nds/nitro.hpp"

#include <algorithm>
#include <string>
#include <optional>

#include "le.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::nds {

std::string narc::Error::text() const {
    switch (kind) {
        case Kind::NotNarc: return "not a NARC file";
        case Kind::Missing: return "no " + tag + " chunk";
        case Kind::Short: return "the file is cut short";
        case Kind::Outside: return "member " + std::to_string(index) + " lies outside the image";
        case Kind::NoMember:
            return "member " + std::to_string(index) + " does not exist (" + std::to_string(count) + " members)";
    }
    return {};
}

std::expected<Narc, narc::Error> Narc::parse(Bytes bytes) {
    using K = narc::Error::Kind;
    const ByteView b(bytes);
    const std::uint64_t len = b.size();
    if (len < 4 || b[0] != 'N' || b[1] != 'A' || b[2] != 'R' || b[3] != 'C')
        return std::unexpected(narc::Error{K::NotNarc});
    if (len < 14) return std::unexpected(narc::Error{K::Short});
    // The first chunk starts at the 16-bit header size stored at 0x0C.
    std::uint64_t pos = le::u16(b, 0x0C);
    if (pos + 8 > len) return std::unexpected(narc::Error{K::Missing, "BTAF"});

    std::optional<std::uint64_t> table, table_end, data_start, data_end;
    while (pos + 8 <= len) {
        const std::uint64_t size = le::u32(b, pos + 4);
        // A size counts its own 8-byte header, so a size under 8 could never advance pos, and one
        // past the end is refused as cut short.
        if (size < 8 || size > len - pos) return std::unexpected(narc::Error{K::Short});
        const ByteView t = b.subspan(pos, 4);
        if (std::equal(t.begin(), t.end(), "BTAF")) {
            table = pos;
            table_end = pos + size;
        } else if (std::equal(t.begin(), t.end(), "GMIF")) {
            data_start = pos + 8;
            data_end = pos + size;
        }
        pos += size;
    }
    if (!table) return std::unexpected(narc::Error{K::Missing, "BTAF"});
    if (!data_start) return std::unexpected(narc::Error{K::Missing, "GMIF"});
    // The member count sits 8 bytes into BTAF, and 8-byte rows start at 12; all rows must lie
    // inside the chunk, e.g. 3 members need table_end ≥ table + 36.
    if (*table + 10 > len) return std::unexpected(narc::Error{K::Short});
    const std::uint64_t count = le::u16(b, *table + 8);
    if (*table + 12 + 8 * count > *table_end) return std::unexpected(narc::Error{K::Short});

    Narc narc;
    narc.members_.reserve(count);
    const std::uint64_t data_len = *data_end - *data_start;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t row = *table + 12 + 8 * i;
        const std::uint64_t start = le::u32(b, row), end = le::u32(b, row + 4);
        // Offsets are relative to GMIF's data; storing them absolute lets member() slice without
        // rechecking.
        if (end < start || end > data_len) return std::unexpected(narc::Error{K::Outside, {}, std::size_t(i)});
        narc.members_.emplace_back(*data_start + start, *data_start + end);
    }
    // The buffer moves in only after every row passes, and views from member() point into it, so
    // they stay valid only while this Narc lives.
    narc.bytes_ = std::move(bytes);
    return narc;
}

std::expected<ByteView, narc::Error> Narc::member(std::size_t index) const {
    if (index >= members_.size())
        return std::unexpected(narc::Error{narc::Error::Kind::NoMember, {}, index, members_.size()});
    const auto [start, end] = members_[index];
    return ByteView(bytes_).subspan(start, end - start);
}

namespace nitro {

std::string tag_text(const Tag& t) {
    return text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(t.data()), t.size()));
}

std::string Error::text() const {
    switch (kind) {
        case Kind::Magic:
            if (found) return "expected " + tag_text(expected) + ", found " + tag_text(*found);
            return "expected " + tag_text(expected) + ", file too short";
        case Kind::Short: return "the file is cut short";
        case Kind::NoBlock: return "no " + tag_text(block) + " block";
        case Kind::BadField: return "bad field: " + what;
    }
    return {};
}

// f points 8 bytes past each block's start, at its data, and the loop runs while that header fits.
// A size running past the end is clipped to the file rather than refused, so the last block may be
// shorter than it says.
std::expected<std::vector<Block>, Error> blocks(ByteView file, Tag magic) {
    if (file.size() < 4) {
        Error e;
        e.kind = Error::Kind::Magic;
        e.expected = magic;
        return std::unexpected(e);
    }
    Tag found{file[0], file[1], file[2], file[3]};
    if (found != magic) {
        Error e;
        e.kind = Error::Kind::Magic;
        e.expected = magic;
        e.found = found;
        return std::unexpected(e);
    }
    if (file.size() < 14) return std::unexpected(Error::short_file());
    const std::uint64_t len = file.size();
    std::vector<Block> out;
    std::uint64_t f = std::uint64_t(le::u16(file, 0x0C)) + 8;
    while (f <= len) {
        const std::uint64_t start = f - 8;
        const std::uint64_t size = le::u32(file, f - 4);
        if (size < 8) return std::unexpected(Error::short_file());
        const std::uint64_t end = std::min(len, start + size);
        out.push_back(
            Block{Tag{file[start], file[start + 1], file[start + 2], file[start + 3]}, file.subspan(f, end - f)});
        f = end + 8;
    }
    return out;
}

// Returns the first block with a matching tag; magic and size errors from blocks pass through.
std::expected<ByteView, Error> find_block(ByteView file, Tag magic, Tag block) {
    ORVEX_TRY(list, blocks(file, magic));
    for (const Block& b : *list)
        if (b.tag == block) return b.data;
    return std::unexpected(Error::no_block(block));
}

}  // namespace nitro

}  // namespace orvex::nds
