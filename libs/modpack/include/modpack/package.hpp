// Mod packages (".bw"): ZIP archives with `orvex_mod.txt` at their root.
// Inspection reads the manifest without writing anything; unpacking tests every
// entry (names, sizes, case clashes) before it creates or writes anything.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "modpack/manifest.hpp"
#include "orvex/files.hpp"

namespace orvex::modpack::package {

inline constexpr std::uint64_t max_entry_size = 1ull << 30;  // 1 GiB
inline constexpr std::uint64_t max_expansion = 1000;
inline constexpr std::uint64_t max_total_size = 4ull << 30;  // 4 GiB
// The manifest is read whole on the UI thread; a larger one is refused.
inline constexpr std::uint64_t max_manifest_size = 1ull << 20;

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
std::expected<archive::Archive, std::string> open_archive(const files::Reader& reader,
                                                          const std::filesystem::path& path);

std::expected<Info, std::string> inspect(const files::Reader& reader, const std::filesystem::path& path);

// Tests every entry, then creates `target` and writes the entries into it. A
// failure while writing leaves what was written; removing it is the caller's task.
std::expected<void, std::string> unpack(const files::Reader& reader, const std::filesystem::path& path,
                                        const std::filesystem::path& target);

// Whether every "/"-separated part of a name can be stored on Windows.
std::expected<void, std::string> portable(std::string_view name);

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
