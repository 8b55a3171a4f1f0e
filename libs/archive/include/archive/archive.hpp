// Reading ZIP archives: opening a file its caller opened through the file reader,
// the facts the archive declares of each entry, and an entry's bytes. Both kinds
// of archive the launcher reads (mod packages, version archives) open and read
// them here; what an entry may be, and how a refusal is worded, is each caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/files.hpp"

struct zip;
struct zip_file;
struct zip_error;

namespace orvex::archive {

// A libzip error's text; a failure of the system is the system's own text.
std::string error_text(zip_error* error);

// What the archive's central directory declares of one entry.
struct Facts {
    // As the ZIP reader gives it, which shows a NUL as a blank: `stored_names`
    // has the bytes as stored.
    std::string name;
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressed = 0;
    bool folder = false;  // the name ends in "/" or "\"
    bool encrypted = false;
    bool supported = true;  // the reader decompresses the entry's method
    // Permission bits: those stored by a Unix archiver; from DOS attributes 0664, or
    // 0775 for a folder, less the write bits when read-only. None when the archive
    // stores no attributes or those of another system.
    std::optional<unsigned> mode;
    bool link = false;  // a symbolic link stored by a Unix archiver; its bytes name its target
};

using Sink = std::function<std::expected<void, std::string>(std::string_view bytes)>;

// One entry open for reading; closes itself.
class EntryReader {
public:
    // Reads the entry's bytes through `buffer` into `sink`. With a declared size, an
    // entry that yields more ("{name} is damaged: it holds more data than the package
    // declares for it") or fewer bytes is refused, reading no further than one
    // buffer past it. Damaged data fails with the ZIP reader's text.
    std::expected<void, std::string> read(std::string_view name, std::optional<std::uint64_t> declared,
                                          std::span<char> buffer, const Sink& sink);

private:
    friend class Archive;
    struct Close {
        void operator()(::zip_file* f) const;
    };
    explicit EntryReader(::zip_file* f) : f_(f) {}
    std::unique_ptr<::zip_file, Close> f_;
};

// How much of the archive is checked when it opens.
enum class Check {
    directory,    // the central directory
    consistency,  // also each local header against the central directory
};

// An open archive; closes itself. Every failure is the ZIP reader's text.
class Archive {
public:
    std::uint64_t count() const;
    // The archive comment's bytes, as stored.
    std::string comment() const;
    // The position of the entry of exactly this name.
    std::optional<std::uint64_t> find(std::string_view name) const;
    std::expected<Facts, std::string> facts(std::uint64_t index) const;
    std::expected<EntryReader, std::string> open_entry(std::uint64_t index) const;
    // The entry names as the central directory stores them, in archive order;
    // none when it cannot be read whole.
    std::optional<std::vector<std::string>> stored_names() const;

private:
    friend std::expected<Archive, std::string> open(files::File file, Check check);
    struct Close {
        void operator()(::zip* z) const;
    };
    Archive(files::File file, ::zip* z) : file_(std::move(file)), z_(z) {}
    files::File file_;  // read again for the names as stored
    std::unique_ptr<::zip, Close> z_;
};

// Reads the file, as the caller opened it through the file reader, as a ZIP
// archive. The failure is the ZIP reader's text, or the system's.
std::expected<Archive, std::string> open(files::File file, Check check = Check::directory);

// The entry names of a ZIP file as its central directory stores them, read from
// the bytes without the ZIP reader; none when the directory is damaged: cut short,
// past the file's end, or declaring more entries than it can hold.
std::optional<std::vector<std::string>> stored_names(const files::File& file);

}  // namespace orvex::archive
