/*
 * Tests opening a DS cartridge image: the size and header checksum checks, the identity read from
 * title and game code, the file name, file allocation and overlay table parsers, path lookup,
 * deferred ARM9 decompression and reads from a real file. Images come from RomBuilder through
 * sample_image or are patched in place, after which fix_header_crc restores the checksum so only
 * the damaged table can fail. CountingStorage and ZeroTailStorage wrap Storage to count requested
 * bytes, letting tests bound how much an open reads, even from tables claiming hundreds of
 * megabytes. TempFile puts an image on disk for the tests that go through Rom::open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "nds/lz.hpp"
#include "nds/rom.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;
using Kind = rom::RomError::Kind;

// Wraps an in-memory image so tests can open it without a file.
std::expected<Rom, rom::RomError> from_bytes(Bytes b) {
    return Rom::from_storage(std::make_unique<MemoryStorage>(std::move(b)));
}

// Four named files, one of them empty, plus two overlays with the first marked compressed; the
// table and lookup tests below rely on this layout.
Bytes sample_image() {
    RomBuilder r;
    r.add("a/0/1/2", text_bytes("zones"))
        .add("a/0/0/2", text_bytes("bank"))
        .add("top.bin", Bytes{})
        .add("d/x", Bytes(100, 7));
    r.overlays.push_back({.id = 0,
                          .ram_address = 0x21000,
                          .ram_size = 0x400,
                          .bss_size = 0x20,
                          .compressed = true,
                          .contents = Bytes(16, 1)});
    r.overlays.push_back({.id = 1, .ram_address = 0x22000, .ram_size = 0x800, .bss_size = 0, .contents = Bytes(8, 2)});
    return r.build();
}

// Counts the bytes read through it.
class CountingStorage : public Storage {
public:
    CountingStorage(std::unique_ptr<Storage> inner, std::shared_ptr<std::atomic<std::uint64_t>> read)
        : inner_(std::move(inner)), read_(std::move(read)) {}
    std::uint64_t len() const override { return inner_->len(); }
    // Adds the requested length before delegating, so failed reads count too; the counter is
    // shared so the test can still read it after the storage is moved into the Rom.
    std::expected<Bytes, std::string> read_at(std::uint64_t off, std::size_t n) const override {
        *read_ += n;
        return inner_->read_at(off, n);
    }

private:
    std::unique_ptr<Storage> inner_;
    std::shared_ptr<std::atomic<std::uint64_t>> read_;
};

// Writes the bytes to a file in the temp directory and deletes it on destruction; the name joins
// the process id with a per-process counter so files from separate tests or runs do not collide.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const Bytes& b) {
        path = std::filesystem::temp_directory_path() /
               ("nds_rom_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".nds");
        write_file(path, b);
    }
    ~TempFile() { std::filesystem::remove(path); }
    static inline int counter = 0;
};

// The span form and the pointer-and-length form must agree on the same input.
TEST(Crc, PublishedCheckValuesAndZeroHeader) {
    const Bytes check = text_bytes("123456789");
    EXPECT_EQ(crc16_modbus(check), 0x4B37);
    EXPECT_EQ(modbus_crc(check.data(), check.size()), 0x4B37);
    EXPECT_EQ(crc16_modbus(Bytes(350, 0)), 0x1BCC);
}

// Any image shorter than 512 bytes, including an empty one, is TooSmall; 512 zero bytes pass the
// size check but fail as NotDs.
TEST(RomOpen, HeaderChecks) {
    struct Case {
        Bytes image;
        Kind kind;
        std::string text;
    } cases[] = {
        {Bytes(511, 0), Kind::TooSmall, "the file is too small to be a DS game"},
        {Bytes{}, Kind::TooSmall, "the file is too small to be a DS game"},
        {Bytes(512, 0), Kind::NotDs, "the file is not a Nintendo DS cartridge image"},
    };
    for (const auto& c : cases) {
        auto r = from_bytes(c.image);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().text(), c.text);
    }
    // One flipped header byte breaks the checksum.
    Bytes img = sample_image();
    img[5] ^= 1;
    EXPECT_EQ(from_bytes(img).error().kind, Kind::NotDs);
}

TEST(RomOpen, ReadsTablesAndFiles) {
    auto rom = from_bytes(sample_image());
    ASSERT_TRUE(rom) << rom.error().text();
    EXPECT_EQ(rom->identity.title, "KELVARI B");
    EXPECT_EQ(rom->identity.code, "IRBO");
    EXPECT_EQ(rom->identity.size, sample_image().size());
    EXPECT_EQ(rom->file("a/0/1/2").value(), text_bytes("zones"));
    EXPECT_EQ(rom->file("d/x").value(), Bytes(100, 7));
    EXPECT_EQ(rom->file("top.bin").value(), Bytes{});  // start equal to end
    ASSERT_EQ(rom->overlays.size(), 2u);
    EXPECT_EQ(rom->overlays[0], (OverlayEntry{0, 0x21000, 0x400, 0x20, true}));
    EXPECT_EQ(rom->overlays[1], (OverlayEntry{1, 0x22000, 0x800, 0, false}));
    // The overlays own file ids 0 and 1, so the FAT holds six rows: the two overlay files and the
    // four named files.
    EXPECT_EQ(rom->overlay_files, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(rom->fat.size(), 6u);
}

TEST(RomFile, LeadingSlashesAndMissingPaths) {
    auto rom = from_bytes(sample_image());
    ASSERT_TRUE(rom);
    // Any number of leading slashes is ignored, but matching is otherwise exact: a trailing slash,
    // a directory path and a change of case all fail.
    for (const char* p : {"a/0/1/2", "/a/0/1/2", "//a/0/1/2"})
        EXPECT_EQ(rom->file(p).value(), text_bytes("zones")) << p;
    for (const char* p : {"/x", "a/0/1", "a/0/1/2/", "A/0/1/2"}) {
        auto f = rom->file(p);
        ASSERT_FALSE(f) << p;
        EXPECT_EQ(f.error().kind, Kind::Other);
        EXPECT_EQ(f.error().text(), std::string(p) + ": no such file in the ROM");
    }
}

TEST(RomIdentity, GameCodesAndTitles) {
    // Edition comes from the third letter of the game code, B or A, only after the prefix IR; the
    // fourth letter gives the language, with O, E and P all English and K mapped to Other.
    // Trailing NULs are cut from both fields but an inner NUL is kept, and bytes that are not
    // UTF-8 become U+FFFD.
    struct Case {
        std::string title, code;
        std::string want_title, want_code;
        Edition edition;
        Language language;
    } cases[] = {
        {"T", "IRBO", "T", "IRBO", Edition::Black, Language::English},
        {"T", "IRAJ", "T", "IRAJ", Edition::White, Language::Japanese},
        {"T", "IRBK", "T", "IRBK", Edition::Black, Language::Other},
        {"T", std::string("IR\0\0", 4), "T", "IR", Edition::Other, Language::Other},
        {"T", "IRAE", "T", "IRAE", Edition::White, Language::English},
        {"T", "IRBP", "T", "IRBP", Edition::Black, Language::English},
        {"T", "IRAF", "T", "IRAF", Edition::White, Language::French},
        {"T", "IRBD", "T", "IRBD", Edition::Black, Language::German},
        {"T", "IRAI", "T", "IRAI", Edition::White, Language::Italian},
        {"T", "IRBS", "T", "IRBS", Edition::Black, Language::Spanish},
        {"T", "ADAE", "T", "ADAE", Edition::Other, Language::English},
        {std::string("AB\0C\0\0", 6), "IRBO", std::string("AB\0C", 4), "IRBO", Edition::Black, Language::English},
        {"A\xFF"
         "B",
         "IRBO",
         "A\xEF\xBF\xBD"
         "B",
         "IRBO", Edition::Black, Language::English},
    };
    for (const auto& c : cases) {
        RomBuilder b;
        b.title = c.title;
        b.code = c.code;
        auto rom = from_bytes(b.build());
        ASSERT_TRUE(rom);
        EXPECT_EQ(rom->identity.title, c.want_title);
        EXPECT_EQ(rom->identity.code, c.want_code);
        EXPECT_EQ(rom->identity.edition, c.edition) << c.code;
        EXPECT_EQ(rom->identity.language, c.language) << c.code;
    }
}

TEST(RomOpen, DamagedTables) {
    const Bytes good = sample_image();
    const std::uint32_t len = std::uint32_t(good.size());
    // Reads a little-endian 32-bit value from the unpatched image, used to follow a header field
    // to its table.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(good[at] | good[at + 1] << 8 | good[at + 2] << 16 | good[at + 3] << 24);
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> patch;
        std::string text;
    } cases[] = {
        {"FAT one byte past the end", [&](Bytes& b) { set32(b, fat_offset + 4, len - u32(fat_offset) + 1); },
         "the image is damaged: file allocation table"},
        {"FAT offset overflows 32 bits",
         [&](Bytes& b) {
             // 0xFFFFFFF0 + 0x20 exceeds 32 bits and would wrap to 0x10; the image must still be
             // refused.
             set32(b, fat_offset, 0xFFFFFFF0);
             set32(b, fat_offset + 4, 0x20);
         },
         "the image is damaged: file allocation table"},
        {"FAT row start after end",
         [&](Bytes& b) {
             // u32(fat_offset) follows the header field to the table itself, so this makes the
             // first row start at 50 and end at 49.
             set32(b, u32(fat_offset), 50);
             set32(b, u32(fat_offset) + 4, 49);
         },
         "the image is damaged: a file lies outside the image"},
        {"FAT row ends past the image", [&](Bytes& b) { set32(b, u32(fat_offset) + 4, len + 1); },
         "the image is damaged: a file lies outside the image"},
        {"FNT past the end", [&](Bytes& b) { set32(b, fnt_offset, len); }, "the image is damaged: file name table"},
        {"FNT too short", [&](Bytes& b) { set32(b, fnt_offset + 4, 7); }, "the image is damaged: file name table"},
        {"overlay table past the end", [&](Bytes& b) { set32(b, ovt_offset + 4, len); },
         "the image is damaged: overlay table"},
        {"ARM9 past the end", [&](Bytes& b) { set32(b, arm9_size, len); },
         "the image is damaged: the ARM9 binary lies outside the image"},
    };
    for (const auto& c : cases) {
        Bytes img = good;
        c.patch(img);
        // Restores the header checksum after the patch, so the failure comes from the table rather
        // than from the NotDs check.
        fix_header_crc(img);
        auto rom = from_bytes(img);
        ASSERT_FALSE(rom) << c.name;
        EXPECT_EQ(rom.error().text(), c.text) << c.name;
    }
}

// An image that claims to be `len` bytes: `head` at the start, zeros after it, made
// on demand. Counts the bytes read through it.
class ZeroTailStorage : public Storage {
public:
    ZeroTailStorage(Bytes head, std::uint64_t len, std::shared_ptr<std::atomic<std::uint64_t>> read)
        : head_(std::move(head)), len_(len), read_(std::move(read)) {}
    std::uint64_t len() const override { return len_; }
    // Refuses any read reaching past len_ and counts only the reads it serves; each served read
    // still allocates its full length.
    std::expected<Bytes, std::string> read_at(std::uint64_t off, std::size_t n) const override {
        if (off > len_ || n > len_ - off) return std::unexpected(std::string("unexpected end of file"));
        *read_ += n;
        Bytes out(n, 0);
        // Copies whatever part of the read overlaps head_; the rest stays zero.
        for (std::size_t i = 0; i < n && off + i < head_.size(); ++i) out[i] = head_[off + i];
        return out;
    }

private:
    Bytes head_;
    std::uint64_t len_;
    std::shared_ptr<std::atomic<std::uint64_t>> read_;
};

// File ids are 16 bits, so no real image has more than 65,536 files. Tables that
// claim far more are refused, or read only as far as an id can reach, before they
// cost their claimed size in reads and memory.
TEST(RomOpen, HostileTablesAreRefusedOrCappedBeforeTheyAreRead) {
    constexpr std::uint64_t MiB = 1 << 20;
    const Bytes good = sample_image();
    const std::uint64_t tail = good.size() + 16;  // zeros from here on
    struct Case {
        const char* name;
        std::uint32_t field;  // header offset of the table's (offset, size)
        std::uint64_t size;
        std::string error;  // empty: opens
        // A fat_rows of 0 skips the FAT size check.
        std::size_t fat_rows, overlays;
    } cases[] = {
        {"file name table of 128 MiB", fnt_offset, 128 * MiB, "the image is damaged: file name table", 0, 0},
        {"file allocation table of 240 MiB", fat_offset, 240 * MiB, "", 65536, 2},
        {"overlay table of 64 MiB", ovt_offset, 64 * MiB, "", 0, 65536},
    };
    // Each table is moved to 16 bytes past the real image, where every byte reads as zero, and
    // given a huge size; opening may read at most 4 MiB. An all-zero name table has no directories
    // and is refused, a zero FAT is capped at 65536 rows of 8 bytes (512 KiB) and a zero overlay
    // table at 65536 rows of 32 bytes (2 MiB).
    for (const auto& c : cases) {
        Bytes img = good;
        set32(img, c.field, std::uint32_t(tail));
        set32(img, c.field + 4, std::uint32_t(c.size));
        fix_header_crc(img);
        auto read = std::make_shared<std::atomic<std::uint64_t>>(0);
        // The storage claims the table's full size, so a reader that trusted the size would read
        // the whole zero tail.
        auto rom = Rom::from_storage(std::make_unique<ZeroTailStorage>(img, tail + c.size, read));
        EXPECT_LE(read->load(), 4 * MiB) << c.name;
        if (!c.error.empty()) {
            ASSERT_FALSE(rom) << c.name;
            EXPECT_EQ(rom.error().text(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(rom) << c.name << ": " << rom.error().text();
        if (c.fat_rows) {
            EXPECT_EQ(rom->fat.size(), c.fat_rows) << c.name;
        }
        EXPECT_EQ(rom->overlays.size(), c.overlays) << c.name;
    }
}

// One directory listing one name per file id is the most a table can hold; one
// more name than 16-bit ids can number is refused.
TEST(ParseFnt, MoreNamesThanFileIdsIsDamaged) {
    // Names are three letters that repeat after 26^3 = 17,576 entries, so the limit applies to
    // entries counted, not to distinct paths: 65536 entries are accepted and 65537 refused.
    for (const std::size_t names : {std::size_t(65536), std::size_t(65537)}) {
        // Root row: list at offset 8, first file id 0, one directory.
        Bytes fnt = bytes({8, 0, 0, 0, 0, 0, 1, 0});
        for (std::size_t i = 0; i < names; ++i) {
            fnt.push_back(3);
            fnt.push_back(std::uint8_t('a' + i % 26));
            fnt.push_back(std::uint8_t('a' + i / 26 % 26));
            fnt.push_back(std::uint8_t('a' + i / 676 % 26));
        }
        fnt.push_back(0);
        auto map = parse_fnt(fnt);
        if (names == 65536) {
            ASSERT_TRUE(map) << names;
        } else {
            ASSERT_FALSE(map) << names;
            EXPECT_EQ(map.error().text(), "the image is damaged: file name table");
        }
    }
}

TEST(RomOpen, FatRowsRoundDownAndIdsPastTheTable) {
    RomBuilder b;
    b.add("one", text_bytes("1")).add("two", text_bytes("2"));
    Bytes img = b.build();
    set32(img, fat_offset + 4, 12);  // one whole row and four stray bytes
    fix_header_crc(img);
    auto rom = from_bytes(img);
    ASSERT_TRUE(rom) << rom.error().text();
    EXPECT_EQ(rom->fat.size(), 1u);
    EXPECT_EQ(rom->file("one").value(), text_bytes("1"));
    auto two = rom->file("two");
    // The second file's id lies past the truncated FAT, which fails only when that file is read,
    // not at open.
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().text(), "the image is damaged: file id past the table");
}

// Spells a table as a list of ints.
Bytes fnt_of(std::initializer_list<int> v) { return bytes(v); }

TEST(ParseFnt, HandWrittenTables) {
    // Root (row 0): file "x", directory "d" (row 1), file "y"; row 1: file "z".
    const Bytes tree = fnt_of({
        16, 0,   0,    0,   10,   0,    2, 0,        // row 0: list at 16, first id 10, 2 directories
        29, 0,   0,    0,   12,   0,    0, 0xF0,     // row 1: list at 29, first id 12
        1,  'x', 0x81, 'd', 0x01, 0xF0, 1, 'y',  0,  // 16..24
        0,  0,   0,    0,                            // 25..28 unused
        1,  'z', 0,                                  // 29..31
    });
    auto map = parse_fnt(tree);
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (NameMap{{"x", 10}, {"y", 11}, {"d/z", 12}}));

    // The same path twice: the later entry wins.
    auto dup = parse_fnt(fnt_of({8, 0, 0, 0, 3, 0, 1, 0, 1, 'a', 1, 'a', 0}));
    ASSERT_TRUE(dup);
    EXPECT_EQ(*dup, (NameMap{{"a", 4}}));

    // A name that is not UTF-8.
    auto lossy = parse_fnt(fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 2, 'a', 0xC3, 0}));
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->count("a\xEF\xBF\xBD"), 1u);

    // File ids wrap at 16 bits.
    auto wrap = parse_fnt(fnt_of({8, 0, 0, 0, 0xFF, 0xFF, 1, 0, 1, 'a', 1, 'b', 0}));
    ASSERT_TRUE(wrap);
    EXPECT_EQ(*wrap, (NameMap{{"a", 0xFFFF}, {"b", 0}}));
}

TEST(ParseFnt, DamagedTables) {
    struct Case {
        const char* name;
        Bytes fnt;
    } cases[] = {
        {"shorter than a row", fnt_of({8, 0, 0, 0, 0, 0, 1})},
        {"no directories", fnt_of({8, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"sub-directory points back at the root", fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 0x81, 'd', 0x00, 0xF0, 0})},
        {"list without its end byte", fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 1, 'a'})},
        {"list starts past the table", fnt_of({9, 0, 0, 0, 0, 0, 1, 0, 0})},
        {"name runs past the table", fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 5, 'a', 'b'})},
        {"directory id cut off", fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 0x81, 'd', 0x01})},
        {"directory row not counted", fnt_of({8, 0, 0, 0, 0, 0, 1, 0, 0x81, 'd', 0x01, 0xF0, 0})},
        {"two entries for one directory", fnt_of({16, 0, 0,    0,    0,   0,    2,    0,    16 + 9, 0,    0,    0, 0,
                                                  0,  0, 0xF0, 0x81, 'd', 0x01, 0xF0, 0x81, 'e',    0x01, 0xF0, 0, 0})},
        {"row beyond the table", fnt_of({8, 0, 0, 0, 0, 0, 3, 0, 0x81, 'd', 0x02, 0xF0, 0})},
    };
    // All share one message: a table shorter than a row, a root claiming no directories, a
    // directory id pointing at the root or at an uncounted or out-of-table row, two names for one
    // row, a missing end byte, and lists or names running past the table.
    for (const auto& c : cases) {
        auto r = parse_fnt(c.fnt);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), "the image is damaged: file name table") << c.name;
    }
}

TEST(ParseFnt, DeepChainOfLongNamesFailsInsteadOfExploding) {
    // 4000 nested directories with 127-byte names and one file each would build
    // about a gigabyte of paths from a table of half a megabyte.
    constexpr int depth = 4000;
    Bytes fnt;
    Bytes lists;
    // Rows come first, 8 bytes each, so the lists start at depth * 8.
    const std::size_t table = depth * 8;
    for (int d = 0; d < depth; ++d) {
        put32(fnt, std::uint32_t(table + lists.size()));
        put16(fnt, std::uint16_t(d));
        // The root row carries the directory count; every other row names the row before it as its
        // parent.
        put16(fnt, d == 0 ? depth : std::uint16_t(0xF000 + d - 1));
        lists.push_back(1);
        lists.push_back('f');
        if (d + 1 < depth) {
            // A 127-byte directory name followed by the next row's id, so each level's path grows
            // by 128 bytes with its separator; summed over 4000 levels that is about 128 * 4000 *
            // 4000 / 2, roughly a gigabyte.
            lists.push_back(0x80 | 127);
            lists.insert(lists.end(), 127, 'n');
            put16(lists, std::uint16_t(0xF000 + d + 1));
        }
        lists.push_back(0);
    }
    fnt.insert(fnt.end(), lists.begin(), lists.end());
    auto r = parse_fnt(fnt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the image is damaged: file name table");
}

TEST(OverlayTable, RowsByHand) {
    // One whole 32-byte row and 8 stray bytes; the flags byte at +31 has bit 0 set.
    Bytes t = bytes({7,    0,    0,    0,    0x00, 0x10, 0x02, 0x02, 0x40, 0, 0, 0, 0x20, 0,    0,    0,
                     0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB, 9,    0, 0, 0, 0x55, 0x55, 0x55, 0x03});
    // These 8 bytes are less than a 32-bit row and are ignored. In the row: id 7, RAM address
    // 0x02021000 little-endian, RAM size 0x40, BSS size 0x20, two words not in OverlayEntry, file
    // id 9 at +24 and a word at +28 whose top byte holds the flags.
    t.insert(t.end(), 8, 0xFF);
    const auto table = parse_overlay_table(t);
    ASSERT_EQ(table.overlays.size(), 1u);
    EXPECT_EQ(table.overlays[0], (OverlayEntry{7, 0x02021000, 0x40, 0x20, true}));
    EXPECT_EQ(table.files, (std::vector<std::uint32_t>{9}));
    // 0x02 clears bit 0, so the overlay reads as uncompressed.
    t[31] = 0x02;
    EXPECT_FALSE(parse_overlay_table(t).overlays[0].compressed);
    // 31 bytes are less than one row, giving no overlays.
    EXPECT_TRUE(parse_overlay_table(Bytes(31, 0)).overlays.empty());
}

TEST(RomArm9, DecompressesOrPassesThrough) {
    Bytes code;
    for (int i = 0; i < 3000; ++i) code.push_back(std::uint8_t("ARM9 code "[i % 10] + i / 500));
    struct Case {
        const char* name;
        Bytes stored;
        std::expected<Bytes, std::string> want;
    } cases[] = {
        {"compressed", blz_file(code, 100, 2), code},
        {"not compressed",
         [] {
             Bytes b(32, 0x55);
             // A zero word at offset 28 makes arm9() return the bytes unchanged.
             set32(b, 28, 0);
             return b;
         }(),
         [] {
             Bytes b(32, 0x55);
             set32(b, 28, 0);
             return b;
         }()},
        {"truncated stream", bytes({0x10, 0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 0}),
         std::unexpected(std::string("ARM9: BLZ: the stream ends early"))},
        {"too small", bytes({1, 2, 3}), std::unexpected(std::string("ARM9: BLZ: too small for a footer"))},
    };
    // Every image opens; decompression happens only in arm9(), whose errors have kind Other and
    // the prefix "ARM9: BLZ: ".
    for (auto& c : cases) {
        RomBuilder b;
        b.arm9 = c.stored;
        auto rom = from_bytes(b.build());
        ASSERT_TRUE(rom);
        auto got = rom->arm9();
        if (c.want) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, *c.want) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind, Kind::Other);
            EXPECT_EQ(got.error().text(), c.want.error()) << c.name;
        }
    }
}

TEST(RomOpen, FromFileAndSystemErrors) {
    const Bytes img = sample_image();
    TempFile f(img);
    auto rom = Rom::open(files::Reader{}, f.path);
    ASSERT_TRUE(rom) << rom.error().text();
    EXPECT_EQ(rom->file("/d/x").value(), Bytes(100, 7));
    EXPECT_EQ(rom->identity.size, img.size());

    // System errors keep the operating system's message and error number in their text.
    auto missing = Rom::open(files::Reader{}, f.path.string() + ".missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::Other);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    // A directory path fails at open.
    auto folder = Rom::open(files::Reader{}, std::filesystem::temp_directory_path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
}

TEST(RomFile, FileShrunkAfterOpenIsAnError) {
    const Bytes img = sample_image();
    TempFile f(img);
    auto rom = Rom::open(files::Reader{}, f.path);
    ASSERT_TRUE(rom);
    // Data is read from the file on each request, so shrinking it after open makes the later read
    // fail with kind Other.
    std::filesystem::resize_file(f.path, 600);
    auto got = rom->file("d/x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Kind::Other);
}

TEST(RomOpen, ReadsOnlyTheHeaderAndTables) {
    RomBuilder b;
    b.add("big", Bytes(1 << 20, 3)).add("small", text_bytes("s"));
    const Bytes img = b.build();
    auto read = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto rom = Rom::from_storage(std::make_unique<CountingStorage>(std::make_unique<MemoryStorage>(img), read));
    ASSERT_TRUE(rom);
    // Opening reads the header and tables only, well under the 1 MiB file; a later lookup fetches
    // just that file's single byte.
    EXPECT_LT(read->load(), 1024u);
    const auto before = read->load();
    EXPECT_EQ(rom->file("small").value(), text_bytes("s"));
    EXPECT_EQ(read->load() - before, 1u);
}

TEST(RomFile, ManyThreadsReadOneImage) {
    RomBuilder b;
    for (int i = 0; i < 16; ++i) b.add("f/" + std::to_string(i), Bytes(4096 + i, std::uint8_t(i)));
    TempFile f(b.build());
    auto rom = Rom::open(files::Reader{}, f.path);
    ASSERT_TRUE(rom);
    std::atomic<int> bad = 0;
    std::vector<std::thread> threads;
    // Eight threads share one Rom and each reads 50 files, with (t * 7 + round) % 16 spreading
    // them over all sixteen; any failed or wrong read is counted.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const int i = (t * 7 + round) % 16;
                auto got = rom->file("f/" + std::to_string(i));
                if (!got || *got != Bytes(4096 + i, std::uint8_t(i))) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

}  // namespace orvex::nds
