/*
 * Builds ZIP archives in memory for tests: build writes each entry's local header and data,
 * collects the matching central directory record, then appends the central directory and the end
 * record. Entry fields can override the sizes, method and attributes written, so a test can make
 * headers that disagree with the data.
 */
#include "zip_writer.hpp"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace orvex::testzip {

namespace {

void put16(std::string& out, std::uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
    z_stream s{};
    // Window bits -15 ask zlib for raw deflate data without its own header and checksum, the form
    // ZIP method 8 stores.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Sized from deflateBound so one Z_FINISH call can finish; a stream that does not end there
    // throws.
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

std::string build(const std::vector<Entry>& entries, std::string_view comment) {
    std::string out, central;
    for (const Entry& e : entries) {
        std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        // The CRC covers the uncompressed data, as ZIP requires, whatever is stored.
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        std::uint32_t usize = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint32_t csize = e.declared_compressed.value_or(static_cast<std::uint32_t>(stored.size()));
        std::uint32_t method = e.method.value_or(e.deflate ? 8 : 0);
        bool folder = !e.name.empty() && e.name.back() == '/';
        // Taken before the local header is written, so the central record points at that header.
        auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);  // names are UTF-8
        put16(out, method);
        put16(out, 0);
        // Time and date are fixed, so the same entries always build the same bytes.
        put16(out, 0x21);
        put32(out, crc);
        put32(out, csize);
        put32(out, usize);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += stored;

        put32(central, 0x02014b50);
        // The entry's system goes in the high byte of version made by, which tells readers how to
        // read the external attributes.
        put16(central, (std::uint32_t(e.system) << 8) | 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // Unless given, the high 16 bits hold a Unix mode, 0755 directory or 0644 file, and a name
        // ending in '/' also sets the DOS directory bit 0x10.
        put32(central, e.attributes.value_or(folder ? (0040755u << 16) | 0x10 : (0100644u << 16)));
        put32(central, offset);
        central += e.name;
    }
    auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entry counts on this disk and in total, the same since the archive is one disk.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

void write(const std::filesystem::path& path, const std::vector<Entry>& entries, std::string_view comment) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << build(entries, comment);
    // Checked after writing, so failing to open or to write both throw.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// Writes the PNG signature, an IHDR length of 13 and its type, then width and height big-endian at
// offsets 16 and 20, followed by `extra` zero bytes and nothing else.
std::string png_header(std::uint32_t width, std::uint32_t height, std::size_t extra) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += std::string("\0\0\0\x0d", 4);
    out += "IHDR";
    auto be = [&](std::uint32_t v) {
        out.push_back(char(v >> 24));
        out.push_back(char((v >> 16) & 0xff));
        out.push_back(char((v >> 8) & 0xff));
        out.push_back(char(v & 0xff));
    };
    be(width);
    be(height);
    out += std::string(extra, '\0');
    return out;
}

}  // namespace orvex::testzip
