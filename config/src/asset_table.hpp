// The packed page table and the operations over any such table. The program's own
// table is generated at build time from the page build folder; tests pack their
// own small folders the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"

namespace orvex::config::assets::detail {

struct Entry {
    std::string_view key;      // "/index.html"
    const std::uint8_t* data;  // one complete brotli stream
    std::size_t size;
};

enum class HashKind { script, style };

struct Hash {
    HashKind kind;
    std::string_view source;  // "'sha256-...'"
};

struct DocumentHashes {
    std::string_view key;
    std::span<const Hash> hashes;  // inline scripts of that document
};

struct Table {
    std::span<const Entry> entries;  // sorted by key, byte order
    std::span<const Hash> global;    // one per script file
    std::span<const DocumentHashes> documents;
    int icon_width = 0, icon_height = 0;
    std::span<const std::uint8_t> icon_rgba;
};

// Defined by the generated source that is linked in.
const Table& builtin();

// The whole brotli stream decoded; none when it is damaged, truncated or followed
// by anything.
std::optional<std::string> decode(std::span<const std::uint8_t> stream);

std::optional<std::string> get(const Table& t, std::string_view key);
std::vector<Hash> hashes(const Table& t, std::string_view key);
std::string complete_policy(const Table& t, std::string_view configured, std::string_view served_key);
Response serve(const Table& t, std::string_view request_path, std::string_view configured_policy);

// Content type from known file signatures; empty when none matches.
std::string_view sniff(std::string_view bytes);
// Content type from the extension of a path; empty when unknown.
std::string_view by_extension(std::string_view path);

}  // namespace orvex::config::assets::detail
