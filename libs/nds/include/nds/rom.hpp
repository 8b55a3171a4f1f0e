// A DS cartridge image: header, file system and ARM9 program, read on demand.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nds/bytes.hpp"
#include "orvex/files.hpp"

namespace orvex::nds {

namespace rom {

struct RomError {
    enum class Kind { TooSmall, NotDs, Damaged, Other };
    Kind kind = Kind::Other;
    // Damaged: what is damaged; Other: the whole text.
    std::string detail;

    static RomError damaged(std::string what) { return {Kind::Damaged, std::move(what)}; }
    static RomError other(std::string text) { return {Kind::Other, std::move(text)}; }
    std::string text() const;
    bool operator==(const RomError&) const = default;
};

}  // namespace rom

// The bytes of an image. read_at may be called from several threads at once.
class Storage {
public:
    virtual ~Storage() = default;
    virtual std::uint64_t len() const = 0;
    // Exactly `length` bytes at `offset`, or the I/O error's text.
    virtual std::expected<Bytes, std::string> read_at(std::uint64_t offset, std::size_t length) const = 0;
};

// A read-only file, read with positional reads so that threads never share a file position.
class FileStorage final : public Storage {
public:
    static std::expected<std::unique_ptr<FileStorage>, std::string> open(const files::Reader& reader,
                                                                         const std::filesystem::path& path);
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    std::uint64_t len() const override { return len_; }
    std::expected<Bytes, std::string> read_at(std::uint64_t offset, std::size_t length) const override;

private:
    FileStorage(int fd, std::uint64_t len) : fd_(fd), len_(len) {}
    int fd_;
    std::uint64_t len_;
};

// An image held in memory (tests, images already read whole).
class MemoryStorage final : public Storage {
public:
    explicit MemoryStorage(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t len() const override { return bytes_.size(); }
    std::expected<Bytes, std::string> read_at(std::uint64_t offset, std::size_t length) const override;

private:
    Bytes bytes_;
};

struct Identity {
    std::string title;
    std::string code;
    std::uint64_t size = 0;
    Edition edition = Edition::Other;
    Language language = Language::Other;
};

struct OverlayEntry {
    std::uint32_t id = 0;
    std::uint32_t ram_address = 0;
    std::uint32_t ram_size = 0;
    std::uint32_t bss_size = 0;
    bool compressed = false;
    bool operator==(const OverlayEntry&) const = default;
};

using NameMap = std::unordered_map<std::string, std::uint16_t>;

// CRC-16/MODBUS, the header checksum.
std::uint16_t crc16_modbus(ByteView bytes);

// Path -> file id from a file name table, or Damaged "file name table".
std::expected<NameMap, rom::RomError> parse_fnt(ByteView fnt);

struct OverlayTable {
    std::vector<OverlayEntry> overlays;
    std::vector<std::uint32_t> files;
};
OverlayTable parse_overlay_table(ByteView table);

class Rom {
public:
    // Opens the image read-only and reads its header and tables.
    static std::expected<Rom, rom::RomError> open(const files::Reader& reader, const std::filesystem::path& path);
    // Builds a Rom over any storage, which it then owns.
    static std::expected<Rom, rom::RomError> from_storage(std::unique_ptr<Storage> storage);

    // One file by path ("a/0/1/2"; leading "/" characters are ignored), read afresh.
    std::expected<Bytes, rom::RomError> file(std::string_view path) const;
    // The ARM9 program, decompressed.
    std::expected<Bytes, rom::RomError> arm9() const;

    const Storage& storage() const { return *storage_; }

    Identity identity;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fat;
    NameMap names;
    std::vector<OverlayEntry> overlays;
    std::vector<std::uint32_t> overlay_files;
    std::uint64_t arm9_offset = 0;
    std::uint64_t arm9_size = 0;

private:
    std::unique_ptr<Storage> storage_;
};

}  // namespace orvex::nds
