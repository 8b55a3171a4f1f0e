/*
 * Holds the little-endian byte helpers, two CRC-16 variants, and the builders for cartridge
 * images, NARC archives, Nitro files and message banks used by the tests. Most builders append a
 * header with zero size fields, append the body, then patch sizes and offsets with set16 or set32
 * once the lengths are known. RomBuilder::build turns the added paths into a directory tree and
 * numbers the files after the overlays. It lays out ARM9, name table, allocation table, overlay
 * table and contents on 4-byte boundaries, and finishes with the header CRC, so any later header
 * edit must call fix_header_crc again.
 */
#include "nds_test/writers.hpp"

#include <fstream>
#include <map>
#include <stdexcept>

namespace orvex::testnds {

// put16 and put32 append little-endian. set16 and set32 overwrite in place through at(), so
// writing past the end throws std::out_of_range instead of growing the buffer.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, std::uint16_t(v));
    put16(b, std::uint16_t(v >> 16));
}
void set16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    set16(b, at, std::uint16_t(v));
    set16(b, at + 2, std::uint16_t(v >> 16));
}
// Each int keeps only its low 8 bits, so -1 becomes 0xFF.
Bytes bytes(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(std::uint8_t(x));
    return out;
}
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Appends zeros until the size is a multiple of 4; nothing is added if it already is.
static void pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// Table-driven, unlike the readers' bitwise loops.
std::uint16_t modbus_crc(const std::uint8_t* p, std::size_t n) {
    // Reflected polynomial 0xA001, start value 0xFFFF, no final XOR. The table is built once, on
    // the first call.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xA001u : 0u);
            t[i] = std::uint16_t(c);
        }
        return t;
    }();
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
    return std::uint16_t(crc);
}

std::uint16_t ccitt_crc(const std::uint8_t* p, std::size_t n) {
    // Non-reflected polynomial 0x1021, start value 0xFFFF, no final XOR, processed most
    // significant bit first.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i << 8;
            for (int k = 0; k < 8; ++k) c = ((c << 1) ^ ((c & 0x8000) ? 0x1021u : 0u)) & 0xFFFF;
            t[i] = std::uint16_t(c);
        }
        return t;
    }();
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) crc = ((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
    return std::uint16_t(crc);
}

// ---- cartridge image ----

RomBuilder& RomBuilder::add(std::string path, Bytes contents) {
    // Returns *this so calls can be chained; paths are only split on '/' later, in build.
    files.emplace_back(std::move(path), std::move(contents));
    return *this;
}

// Covers header bytes 0 to 0x15D and stores the CRC right after them, at 0x15E.
void fix_header_crc(Bytes& image) { set16(image, 0x15E, modbus_crc(image.data(), 0x15E)); }

void write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // The stream state is checked after the write, so a failure to open and a failure to write
    // both throw.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

namespace {

struct Dir {
    std::vector<std::pair<std::string, std::size_t>> files;  // name, index into RomBuilder::files
    // std::map keeps subdirectories sorted by name, which fixes the breadth-first row order.
    std::map<std::string, std::string> subdirs;              // name -> full path
};

}  // namespace

Bytes RomBuilder::build() const {
    // The directory tree, rows numbered breadth first.
    std::map<std::string, Dir> dirs;
    dirs[""];
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].first;
        std::string parent;
        std::size_t start = 0;
        // Every prefix before a slash becomes a directory: "a/0/1/2" creates a, a/0 and a/0/1, and
        // puts the file "2" in a/0/1.
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string name = path.substr(start, slash - start);
            const std::string full = parent.empty() ? name : parent + "/" + name;
            dirs[parent].subdirs[name] = full;
            dirs[full];
            parent = full;
        }
        dirs[parent].files.emplace_back(path.substr(start), i);
    }
    std::vector<std::string> rows{""};
    std::map<std::string, std::size_t> row_of{{"", 0}};
    // rows grows while it is being walked, which gives breadth-first numbering: the root is row 0,
    // then its subdirectories by name, then theirs.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const auto& [name, full] : dirs[rows[r]].subdirs) {
            row_of[full] = rows.size();
            rows.push_back(full);
        }

    std::vector<std::uint32_t> file_id(files.size());
    Bytes table, lists;
    // Overlays take ids 0 to overlays.size() - 1. Files are numbered after them in row order, and
    // within a directory in the order they were added.
    std::uint32_t next_id = std::uint32_t(overlays.size());
    std::map<std::string, std::size_t> parent_row;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const auto& [name, full] : dirs[rows[r]].subdirs) parent_row[full] = r;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Dir& d = dirs[rows[r]];
        // Each 8-byte row gives the offset of its list from the start of the name table (all rows
        // come first), its first file id, and then either the row count for the root or 0xF000
        // plus the parent's row.
        put32(table, std::uint32_t(rows.size() * 8 + lists.size()));
        put16(table, std::uint16_t(next_id));
        put16(table, r == 0 ? std::uint16_t(rows.size()) : std::uint16_t(0xF000 + parent_row[rows[r]]));
        for (const auto& [name, index] : d.files) {
            lists.push_back(std::uint8_t(name.size()));
            lists.insert(lists.end(), name.begin(), name.end());
            file_id[index] = next_id++;
        }
        for (const auto& [name, full] : d.subdirs) {
            // Subdirectory entries set bit 7 of the length byte and end with 0xF000 plus their
            // row; a zero byte ends each list.
            lists.push_back(std::uint8_t(0x80 | name.size()));
            lists.insert(lists.end(), name.begin(), name.end());
            put16(lists, std::uint16_t(0xF000 + row_of[full]));
        }
        lists.push_back(0);
    }
    Bytes fnt = table;
    fnt.insert(fnt.end(), lists.begin(), lists.end());

    // The first 0x200 bytes are the header, which is filled in last.
    Bytes out(0x200, 0);
    const auto place = [&](const Bytes& b) {
        pad4(out);
        const std::size_t at = out.size();
        out.insert(out.end(), b.begin(), b.end());
        return std::uint32_t(at);
    };
    const std::uint32_t arm9_at = place(arm9);
    const std::uint32_t fnt_at = place(fnt);
    const std::size_t count = overlays.size() + files.size();
    // Placeholder FAT holding a start and an end word per id; fat_row fills each row as its file
    // is placed.
    const std::uint32_t fat_at = place(Bytes(count * 8, 0));
    Bytes ovt;
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const Overlay& o = overlays[i];
        // Each overlay entry is eight 32-bit words: the seventh is its file id i, and the eighth
        // is 0x01000000 when the overlay is compressed.
        for (std::uint32_t v : {o.id, o.ram_address, o.ram_size, o.bss_size, 0u, 0u, std::uint32_t(i)}) put32(ovt, v);
        put32(ovt, o.compressed ? 0x01000000u : 0u);
    }
    const std::uint32_t ovt_at = place(ovt);
    const auto fat_row = [&](std::size_t id, const Bytes& b) {
        const std::uint32_t at = place(b);
        set32(out, fat_at + id * 8, at);
        set32(out, fat_at + id * 8 + 4, at + std::uint32_t(b.size()));
    };
    for (std::size_t i = 0; i < overlays.size(); ++i) fat_row(i, overlays[i].contents);
    // File contents are placed in the order they were added, but each goes into the FAT row of the
    // id the name table gave it.
    for (std::size_t i = 0; i < files.size(); ++i) fat_row(file_id[i], files[i].second);

    for (std::size_t i = 0; i < title.size() && i < 12; ++i) out[i] = std::uint8_t(title[i]);
    for (std::size_t i = 0; i < code.size() && i < 4; ++i) out[12 + i] = std::uint8_t(code[i]);
    set32(out, arm9_offset, arm9_at);
    set32(out, arm9_size, std::uint32_t(arm9.size()));
    set32(out, fnt_offset, fnt_at);
    set32(out, fnt_offset + 4, std::uint32_t(fnt.size()));
    set32(out, fat_offset, fat_at);
    set32(out, fat_offset + 4, std::uint32_t(count * 8));
    set32(out, ovt_offset, ovt_at);
    set32(out, ovt_offset + 4, std::uint32_t(ovt.size()));
    // Total image size, stored at 0x80.
    set32(out, 0x80, std::uint32_t(out.size()));
    fix_header_crc(out);
    return out;
}

// ---- archives and Nitro files ----

Bytes narc_file(const std::vector<Bytes>& members) {
    Bytes fat, img;
    for (const Bytes& m : members) {
        // Each member starts on a 4-byte boundary. Its FAT start and end are relative to the image
        // data, so an empty member has start equal to end.
        pad4(img);
        put32(fat, std::uint32_t(img.size()));
        img.insert(img.end(), m.begin(), m.end());
        put32(fat, std::uint32_t(img.size()));
    }
    pad4(img);
    Bytes out = text_bytes("NARC");
    put16(out, 0xFFFE);
    put16(out, 0x0100);
    put32(out, 0);  // file size, below
    put16(out, 16);
    put16(out, 3);
    // A chunk's size counts its own 8-byte tag and size as well as head and body.
    const auto chunk = [&](const char* tag, const Bytes& head, const Bytes& body) {
        out.insert(out.end(), tag, tag + 4);
        put32(out, std::uint32_t(8 + head.size() + body.size()));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes btaf_head;
    put16(btaf_head, std::uint16_t(members.size()));
    put16(btaf_head, 0);
    chunk("BTAF", btaf_head, fat);
    Bytes btnf;
    // A name table with one root directory and no names.
    put32(btnf, 4);
    put16(btnf, 0);
    put16(btnf, 1);
    chunk("BTNF", btnf, {});
    chunk("GMIF", {}, img);
    // The size placeholder at offset 8 is patched now that all three chunks are in.
    set32(out, 8, std::uint32_t(out.size()));
    return out;
}

// Block tags are copied as given, each followed by a size that counts the 8-byte tag and size. The
// file size at offset 8 is patched once all blocks are in.
Bytes nitro_file(const char (&magic)[5], const std::vector<std::pair<std::string, Bytes>>& blocks) {
    Bytes out(magic, magic + 4);
    put16(out, 0xFEFF);
    put16(out, 0x0100);
    put32(out, 0);
    put16(out, 16);
    put16(out, std::uint16_t(blocks.size()));
    for (const auto& [tag, data] : blocks) {
        out.insert(out.end(), tag.begin(), tag.end());
        put32(out, std::uint32_t(8 + data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    set32(out, 8, std::uint32_t(out.size()));
    return out;
}

Bytes palette_file(const Units& colours) {
    Bytes d;
    put32(d, 3);
    put32(d, 0);
    // Byte length of the palette, two bytes per colour, so four colours give 8.
    put32(d, std::uint32_t(colours.size() * 2));
    put32(d, 16);
    for (std::uint16_t c : colours) put16(d, c);
    return nitro_file("RLCN", {{"TTLP", d}});
}

Bytes ncgr_file(const Bytes& pixels, std::uint16_t width_tiles, std::uint16_t height_tiles, bool bpp8, bool linear) {
    Bytes d;
    // Dimensions are in 8 x 8 tiles, height first. 24 is the size of this header, so the pixels
    // follow it at once.
    put16(d, height_tiles);
    put16(d, width_tiles);
    put32(d, bpp8 ? 4 : 3);
    put32(d, 0);
    put32(d, linear ? 1 : 0);
    put32(d, std::uint32_t(pixels.size()));
    put32(d, 24);
    d.insert(d.end(), pixels.begin(), pixels.end());
    return nitro_file("RGCN", {{"RAHC", d}});
}

Bytes ncer_file(const std::vector<std::vector<ObjAttrs>>& cells, std::uint32_t mapping, bool boxed) {
    Bytes d, rows, objs;
    for (const auto& cell : cells) {
        // Each cell row records its object count and the byte offset of its first object within
        // the object area, at six bytes per object. Boxed rows add a fixed 8-byte bounding box,
        // making each row 16 bytes instead of 8.
        put16(rows, std::uint16_t(cell.size()));
        put16(rows, 0);
        put32(rows, std::uint32_t(objs.size()));
        if (boxed) {
            put16(rows, 1);                  // max x
            put16(rows, 2);                  // max y
            put16(rows, std::uint16_t(-3));  // min x
            put16(rows, std::uint16_t(-4));  // min y
        }
        for (const ObjAttrs& o : cell)
            for (std::uint16_t a : o) put16(objs, a);
    }
    put16(d, std::uint16_t(cells.size()));
    // This second field is 1 when every row carries the bounding box.
    put16(d, boxed ? 1 : 0);
    put32(d, 24);  // cell table right after this header
    put32(d, mapping);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    d.insert(d.end(), rows.begin(), rows.end());
    d.insert(d.end(), objs.begin(), objs.end());
    return nitro_file("RECN", {{"KBEC", d}});
}

Bytes nscr_file(std::uint16_t width, std::uint16_t height, const Units& entries) {
    Bytes d;
    put16(d, width);
    put16(d, height);
    put32(d, 0);
    // Byte length of the entries, two bytes per entry.
    put32(d, std::uint32_t(entries.size() * 2));
    for (std::uint16_t e : entries) put16(d, e);
    return nitro_file("RCSN", {{"NRCS", d}});
}

Bytes pack4(const Bytes& values) {
    Bytes out;
    // Two 4-bit values per byte, the first in the low nibble: {3, 5} gives 0x53. An odd last value
    // is dropped.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        out.push_back(std::uint8_t((values[i] & 15) | (values[i + 1] << 4)));
    return out;
}

// ---- message banks ----

Bytes bank_file(const std::vector<std::vector<Units>>& sections) {
    // Every section is read with the entry count of the first section.
    const std::size_t entries = sections.empty() ? 0 : sections[0].size();
    Bytes out;
    put16(out, std::uint16_t(sections.size()));
    put16(out, std::uint16_t(entries));
    put32(out, 0);
    put32(out, 0);
    const std::size_t offsets = out.size();
    // Offset slots are reserved now and patched as each section is placed.
    for (std::size_t s = 0; s < sections.size(); ++s) put32(out, 0);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const std::size_t o = out.size();
        set32(out, offsets + 4 * s, std::uint32_t(o));
        Bytes body;
        // Character offsets are relative to the section start, past its 4-byte length and its
        // 8-byte entry rows.
        std::size_t chars_at = 4 + 8 * entries;
        for (std::size_t j = 0; j < entries; ++j) {
            const Units& m = sections[s][j];
            put32(body, std::uint32_t(chars_at));
            put16(body, std::uint16_t(m.size()));
            put16(body, 0);
            chars_at += m.size() * 2;
        }
        for (std::size_t j = 0; j < entries; ++j) {
            // Each entry's key starts at 0x7C89 + 0x2983 * j and rotates left by 3 bits per unit,
            // so entry 0 uses 0x7C89 and then 0xE44B.
            unsigned k = (0x7C89u + 0x2983u * unsigned(j)) & 0xFFFF;
            for (std::uint16_t c : sections[s][j]) {
                put16(body, std::uint16_t(c ^ k));
                k = ((k << 3) | (k >> 13)) & 0xFFFF;
            }
        }
        put32(out, std::uint32_t(4 + body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

Units packed(const std::vector<std::uint16_t>& codes) {
    std::vector<bool> bits;
    auto all = codes;
    // The codes plus a final 0x1FF go in as 9 bits each, least significant first. For {'P', 300,
    // 257} that is 36 bits, padded to 48, so three units follow 0xF100.
    all.push_back(0x1FF);
    for (std::uint16_t c : all)
        for (int i = 0; i < 9; ++i) bits.push_back((c >> i) & 1);
    while (bits.size() % 16) bits.push_back(true);  // unused bits, as past the end, are ones
    Units out{0xF100};
    for (std::size_t i = 0; i < bits.size(); i += 16) {
        std::uint16_t u = 0;
        for (int b = 0; b < 16; ++b) u |= std::uint16_t(bits[i + b]) << b;
        out.push_back(u);
    }
    return out;
}

Units utf16(std::u16string_view s) { return Units(s.begin(), s.end()); }

}  // namespace orvex::testnds
