// Writes ZIP archives byte by byte for tests. Unlike a real archiver it takes
// entry names as raw bytes and can declare sizes that differ from the data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::testzip {

struct Entry {
    std::string name;  // raw bytes, as stored; a name ending in "/" is a folder
    std::string data;
    bool deflate = false;
    // Sizes written into the headers instead of the true ones.
    std::optional<std::uint32_t> declared_size;
    std::optional<std::uint32_t> declared_compressed;
    // A compression method number written instead of 0 (stored) or 8 (deflate).
    std::optional<std::uint16_t> method;
    // The external attributes written instead of a Unix file's (0100644) or
    // folder's (040755), and the system that made them (3 Unix, 0 DOS).
    std::optional<std::uint32_t> attributes;
    std::uint8_t system = 3;
};

std::string build(const std::vector<Entry>& entries, std::string_view comment = {});
void write(const std::filesystem::path& path, const std::vector<Entry>& entries, std::string_view comment = {});

// A minimal PNG header of the given size: signature, IHDR length, "IHDR",
// width, height, then `extra` zero bytes.
std::string png_header(std::uint32_t width, std::uint32_t height, std::size_t extra = 13);

}  // namespace orvex::testzip
