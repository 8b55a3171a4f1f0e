// Writing the entries of a ZIP archive into a folder. Every archive the launcher
// unpacks (mod packages, version archives) goes through here, so one set of rules
// keeps what it writes inside the target: an entry's path is a list of plain names
// below the target, each folder on the way is made and entered with mkdirat and
// openat without following a symbolic link, and each file is created the same way.
// What an archive or the disk holds (a link planted in the target, a name that
// climbs) can never lead a write outside it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.hpp"

namespace orvex::archive {

// One entry to write, as the caller's own name checks made it.
struct Entry {
    std::string name;                // as stored, for the texts
    std::vector<std::string> parts;  // plain names: not empty, not "." or "..", no "/" or NUL
    std::uint64_t index = 0;         // position in the archive
    bool folder = false;
    // When set, the entry must yield exactly this many bytes: the declared sizes are
    // what the caller's limits were checked on.
    std::optional<std::uint64_t> size;
    std::optional<unsigned> mode;  // permission bits given to a file once written
};

// Makes `target` (and its missing parents) when missing and writes the entries below
// it in order: folders are made, files created or truncated and filled. The target
// itself must be a folder, not a link to one. An entry whose parts are not plain
// names fails with "unsafe path in the archive: {name}". A failure leaves what was
// written; the caller writes into a staging folder it removes.
std::expected<void, std::string> extract(const Archive& archive, const std::filesystem::path& target,
                                         std::span<const Entry> entries);

}  // namespace orvex::archive
