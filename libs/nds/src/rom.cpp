#include "nds/rom.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "le.hpp"
#include "nds/lz.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::nds {

namespace {

constexpr std::size_t header_size = 512;

// File ids are 16 bits: no image has more than 65,536 files, and directory rows are
// numbered in 12 bits. Tables are bounded by that before anything is allocated.
constexpr std::size_t max_files = 65536;
constexpr std::size_t max_dirs = 4096;
// The largest file name table those counts allow: every directory row, every file
// and sub-directory entry with a 127-byte name (plus its type byte and row number),
// and one end byte per directory.
constexpr std::uint64_t max_fnt_size = max_dirs * 8 + (max_files + max_dirs) * (1 + 127 + 2) + max_dirs;
// Paths held for one table: generous for 65,536 deep paths.
constexpr std::uint64_t max_path_bytes = std::uint64_t(64) << 20;

std::string lossy_trimmed(ByteView b) {
    std::string s = text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

Language language_of(char c) {
    switch (c) {
        case 'E':
        case 'O':
        case 'P': return Language::English;
        case 'F': return Language::French;
        case 'D': return Language::German;
        case 'I': return Language::Italian;
        case 'S': return Language::Spanish;
        case 'J': return Language::Japanese;
        default: return Language::Other;
    }
}

}  // namespace

std::string rom::RomError::text() const {
    switch (kind) {
        case Kind::TooSmall: return "the file is too small to be a DS game";
        case Kind::NotDs: return "the file is not a Nintendo DS cartridge image";
        case Kind::Damaged: return "the image is damaged: " + detail;
        case Kind::Other: break;
    }
    return detail;
}

std::expected<std::unique_ptr<FileStorage>, std::string> FileStorage::open(const files::Reader& reader,
                                                                           const std::filesystem::path& path) {
    // Never waits on a pipe or a device where an image belongs: those are refused.
    ORVEX_TRY(f, reader.open(path));
    const std::uint64_t size = f->size();
    return std::unique_ptr<FileStorage>(new FileStorage(f->release(), size));
}

FileStorage::~FileStorage() { ::close(fd_); }

std::expected<Bytes, std::string> FileStorage::read_at(std::uint64_t offset, std::size_t length) const {
    // Never allocate for a read the file cannot satisfy.
    if (offset > len_ || length > len_ - offset) return std::unexpected(std::string("unexpected end of file"));
    Bytes out(length);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, out.data() + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(files::os_error(errno));
        }
        if (n == 0) return std::unexpected(std::string("unexpected end of file"));
        done += std::size_t(n);
    }
    return out;
}

std::expected<Bytes, std::string> MemoryStorage::read_at(std::uint64_t offset, std::size_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset)
        return std::unexpected(std::string("unexpected end of file"));
    return Bytes(bytes_.begin() + std::ptrdiff_t(offset), bytes_.begin() + std::ptrdiff_t(offset + length));
}

std::uint16_t crc16_modbus(ByteView bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::expected<NameMap, rom::RomError> parse_fnt(ByteView fnt) {
    const auto bad = [] { return std::unexpected(rom::RomError::damaged("file name table")); };
    if (fnt.size() < 8) return bad();
    if (fnt.size() > max_fnt_size) return bad();
    const std::size_t dirs = le::u16(fnt, 6);
    // A row is marked when it is pushed; a row pushed twice or visited twice would fail
    // when it is taken, so fail at once and keep the stack to one entry per row.
    std::vector<bool> seen(dirs, false);
    // Shared name lists and deep chains can multiply a small table into huge path
    // lists; what the paths would cost is limited to a generous multiple of the table.
    const std::uint64_t budget = std::min(std::uint64_t(fnt.size()) * 64 + (1u << 20), max_path_bytes);
    std::uint64_t spent = 0;
    constexpr std::uint64_t entry_cost = 32;

    NameMap map;
    std::size_t files = 0;
    std::vector<std::pair<std::size_t, std::string>> stack;
    if (dirs == 0) return bad();
    seen[0] = true;
    stack.emplace_back(0, std::string());
    while (!stack.empty()) {
        auto [d, prefix] = std::move(stack.back());
        stack.pop_back();
        if (!le::fits(fnt, std::uint64_t(d) * 8, 6)) return bad();
        std::uint64_t pos = le::u32(fnt, d * 8);
        std::uint16_t file_id = le::u16(fnt, d * 8 + 4);
        for (;;) {
            if (pos >= fnt.size()) return bad();
            const std::uint8_t b = fnt[pos++];
            if (b == 0) break;
            const std::size_t n = b & 0x7F;
            if (!le::fits(fnt, pos, n)) return bad();
            std::string full = prefix;
            full += text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(fnt.data() + pos), n));
            pos += n;
            spent += full.size() + entry_cost;
            if (spent > budget) return bad();
            if (b < 0x80) {
                // More names than 16-bit ids: no real image, and each would cost memory.
                if (++files > max_files) return bad();
                map.insert_or_assign(std::move(full), file_id);
                ++file_id;
            } else {
                if (!le::fits(fnt, pos, 2)) return bad();
                const std::size_t row = le::u16(fnt, pos) & 0xFFF;
                pos += 2;
                if (row >= dirs || seen[row]) return bad();
                seen[row] = true;
                full += '/';
                stack.emplace_back(row, std::move(full));
            }
        }
    }
    return map;
}

OverlayTable parse_overlay_table(ByteView table) {
    OverlayTable out;
    const std::size_t rows = table.size() / 32;
    out.overlays.reserve(rows);
    out.files.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t r = i * 32;
        out.overlays.push_back(OverlayEntry{le::u32(table, r), le::u32(table, r + 4), le::u32(table, r + 8),
                                            le::u32(table, r + 12), (table[r + 31] & 1) != 0});
        out.files.push_back(le::u32(table, r + 24));
    }
    return out;
}

std::expected<Rom, rom::RomError> Rom::open(const files::Reader& reader, const std::filesystem::path& path) {
    auto storage = FileStorage::open(reader, path);
    if (!storage) return std::unexpected(rom::RomError::other(storage.error()));
    return from_storage(std::move(*storage));
}

std::expected<Rom, rom::RomError> Rom::from_storage(std::unique_ptr<Storage> storage) {
    const std::uint64_t len = storage->len();
    if (len < header_size) return std::unexpected(rom::RomError{rom::RomError::Kind::TooSmall, {}});
    auto header_read = storage->read_at(0, header_size);
    if (!header_read) return std::unexpected(rom::RomError::other(header_read.error()));
    const ByteView h(*header_read);
    if (crc16_modbus(h.first(0x15E)) != le::u16(h, 0x15E))
        return std::unexpected(rom::RomError{rom::RomError::Kind::NotDs, {}});

    Rom rom;
    rom.identity.title = lossy_trimmed(h.subspan(0, 12));
    rom.identity.code = lossy_trimmed(h.subspan(12, 4));
    rom.identity.size = len;
    const std::string& code = rom.identity.code;
    if (code.starts_with("IRB"))
        rom.identity.edition = Edition::Black;
    else if (code.starts_with("IRA"))
        rom.identity.edition = Edition::White;
    rom.identity.language = code.size() >= 4 ? language_of(code[3]) : Language::Other;

    // Reads one table after checking that it lies inside the image, at most `cap` bytes of it.
    const auto table = [&](std::size_t at, const char* what,
                           std::uint64_t cap = UINT64_MAX) -> std::expected<Bytes, rom::RomError> {
        const std::uint64_t off = le::u32(h, at), size = le::u32(h, at + 4);
        if (off + size > len) return std::unexpected(rom::RomError::damaged(what));
        auto bytes = storage->read_at(off, std::size_t(std::min(size, cap)));
        if (!bytes) return std::unexpected(rom::RomError::other(bytes.error()));
        return std::move(*bytes);
    };

    // Rows past the 65,536th can never be named by a 16-bit file id: they are not read.
    ORVEX_TRY(fat, table(0x48, "file allocation table", max_files * 8));
    const ByteView f(*fat);
    rom.fat.reserve(f.size() / 8);
    for (std::size_t i = 0; i + 8 <= f.size(); i += 8) {
        const std::uint64_t start = le::u32(f, i), end = le::u32(f, i + 4);
        if (start > end || end > len) return std::unexpected(rom::RomError::damaged("a file lies outside the image"));
        rom.fat.emplace_back(start, end);
    }

    // A table larger than 65,536 files can need is refused before it is read.
    if (le::u32(h, 0x44) > max_fnt_size) return std::unexpected(rom::RomError::damaged("file name table"));
    ORVEX_TRY(fnt, table(0x40, "file name table"));
    ORVEX_TRY(names, parse_fnt(*fnt));
    rom.names = std::move(*names);

    // Every overlay is a file, so rows past the 65,536th are not read either.
    ORVEX_TRY(ovt, table(0x50, "overlay table", max_files * 32));
    auto overlays = parse_overlay_table(*ovt);
    rom.overlays = std::move(overlays.overlays);
    rom.overlay_files = std::move(overlays.files);

    rom.arm9_offset = le::u32(h, 0x20);
    rom.arm9_size = le::u32(h, 0x2C);
    if (rom.arm9_offset + rom.arm9_size > len)
        return std::unexpected(rom::RomError::damaged("the ARM9 binary lies outside the image"));

    rom.storage_ = std::move(storage);
    return rom;
}

std::expected<Bytes, rom::RomError> Rom::file(std::string_view path) const {
    std::string_view rest = path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const auto it = names.find(std::string(rest));
    if (it == names.end())
        return std::unexpected(rom::RomError::other(std::string(path) + ": no such file in the ROM"));
    if (it->second >= fat.size()) return std::unexpected(rom::RomError::damaged("file id past the table"));
    const auto [start, end] = fat[it->second];
    auto bytes = storage_->read_at(start, std::size_t(end - start));
    if (!bytes) return std::unexpected(rom::RomError::other(bytes.error()));
    return std::move(*bytes);
}

std::expected<Bytes, rom::RomError> Rom::arm9() const {
    auto bytes = storage_->read_at(arm9_offset, std::size_t(arm9_size));
    if (!bytes) return std::unexpected(rom::RomError::other(bytes.error()));
    auto out = blz::decompress(*bytes);
    if (!out) return std::unexpected(rom::RomError::other("ARM9: " + out.error().text()));
    return std::move(*out);
}

}  // namespace orvex::nds
