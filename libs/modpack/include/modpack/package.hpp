// Mod packages (".bw"): ZIP archives with `orvex_mod.txt` at their root.
// Inspection reads the manifest without writing anything; unpacking tests every
// entry (names, sizes, case clashes) before it creates or writes anything.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modpack/manifest.hpp"
#include "orvex/files.hpp"

struct zip;

namespace orvex::modpack::package {

inline constexpr std::uint64_t max_entry_size = 1ull << 30;  // 1 GiB
inline constexpr std::uint64_t max_expansion = 1000;
inline constexpr std::uint64_t max_total_size = 4ull << 30;  // 4 GiB
// The manifest is read whole on the UI thread; a larger one is refused.
inline constexpr std::uint64_t max_manifest_size = 1ull << 20;

// An open archive; closes itself.
class Archive {
public:
    explicit Archive(::zip* z) : z_(z) {}
    ::zip* get() const { return z_.get(); }

private:
    struct Close {
        void operator()(::zip* z) const;
    };
    std::unique_ptr<::zip, Close> z_;
};

struct ArchiveEntry {
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const ArchiveEntry&) const = default;
};

struct Info {
    Manifest manifest;
    std::vector<ArchiveEntry> entries;  // file entries only, archive order
};

// Opens the file as a ZIP archive and checks the format version its comment names.
std::expected<Archive, std::string> open_archive(const files::Reader& reader, const std::filesystem::path& path);

std::expected<Info, std::string> inspect(const files::Reader& reader, const std::filesystem::path& path);

// Tests every entry, then creates `target` and writes the entries into it. A
// failure while writing leaves what was written; removing it is the caller's task.
std::expected<void, std::string> unpack(const files::Reader& reader, const std::filesystem::path& path,
                                        const std::filesystem::path& target);

// Whether every "/"-separated part of a name can be stored on Windows.
std::expected<void, std::string> portable(std::string_view name);

// The entry names as the archive's central directory stores them, in archive order:
// the ZIP reader turns a NUL in a name into a blank, so the name checks need these.
std::expected<std::vector<std::string>, std::string> stored_names(const files::Reader& reader,
                                                                  const std::filesystem::path& path);

// What the first pass of unpacking knows of one entry, as the archive declares it.
struct EntryFacts {
    std::string name;
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressed = 0;
    bool folder = false;
    std::optional<std::string> open_error;  // the entry could not be opened
};

// One entry to write in the second pass.
struct Planned {
    std::vector<std::string> parts;  // relative path, split at "/"
    std::uint64_t index = 0;         // position in the archive
    std::uint64_t size = 0;          // declared uncompressed size
    bool folder = false;
};

// The first pass of unpacking over the declared facts of every entry, in archive
// order: the first failing check decides the message. Writes nothing.
std::expected<std::vector<Planned>, std::string> plan(std::span<const EntryFacts> entries);

}  // namespace orvex::modpack::package
