/*
 * Checks the nds graphics code. It covers BGR555-to-RGBA colour conversion, parsing of palette,
 * tile graphics and cell bank files built by the test writers, tile reads with flips and bitmap
 * layouts, object attribute decoding, rendering cells and screens to RGBA, and PNG encoding. The
 * parsers get whole files from helpers such as nitro_file and ncgr_file, and their error texts are
 * compared word for word. The rendering tests build Ncgr, Palette, Ncer and Nscr values by hand,
 * so each expected pixel can be traced through tile number, mapping mode, palette row and flips.
 * The PNG output is read back through libpng's simplified API.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "nds/graphics.hpp"
#include "nds/image.hpp"
#include "nds_test/writers.hpp"

namespace orvex::nds {

namespace {

using namespace nds;
using namespace testnds;
using RGBA = std::array<std::uint8_t, 4>;

// Fully transparent RGBA: pixels that no object covers, and pixels whose value is a transparent 0,
// compare equal to it.
constexpr RGBA clear{0, 0, 0, 0};
// Opaque magenta, which render_cell draws for a palette index past the end of the palette.
constexpr RGBA magenta{255, 0, 255, 255};

// Red is in bits 0-4, green in 5-9 and blue in 10-14. Bit 15 is ignored and alpha is always 255.
// Each 5-bit value v expands to v*255/31 rounded down, so 16 gives 4080/31 = 131.6, hence 131, and
// 1 gives 8.
TEST(Colour, Bgr555ToRgba) {
    struct Case {
        std::uint16_t in;
        RGBA want;
    } cases[] = {
        {0x7FFF, {255, 255, 255, 255}}, {0x001F, {255, 0, 0, 255}}, {0x8000, {0, 0, 0, 255}},
        {0x03E0, {0, 255, 0, 255}},     {0x7C00, {0, 0, 255, 255}}, {0x0001, {8, 0, 0, 255}},
        {0x0010, {131, 0, 0, 255}},     {0x0200, {0, 131, 0, 255}}, {0x0400, {0, 0, 8, 255}},
    };
    // Hex output makes a failing case show its input word.
    for (const auto& c : cases) EXPECT_EQ(colour(c.in), c.want) << std::hex << c.in;
}

TEST(Palette, Parse) {
    // The plain palette writer gives depth 3 and no extended flag, unlike the hand-built TTLP
    // blocks below.
    auto p = Palette::parse(palette_file({0x7FFF, 0x001F, 0x1234}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->colours, (std::vector<std::uint16_t>{0x7FFF, 0x001F, 0x1234}));
    EXPECT_EQ(p->depth, 3u);
    EXPECT_FALSE(p->extended);

    // Builds a palette file with one TTLP block by hand. The block holds two header words, the
    // declared colour size, the colour offset counted from the block data start, and then the
    // colour bytes. The expectations below show that the first two words yield depth 4 and the
    // extended flag.
    const auto ttlp = [](std::uint32_t size, std::uint32_t offset, Bytes colours) {
        Bytes d;
        put32(d, 4);
        put32(d, 1);
        put32(d, size);
        put32(d, offset);
        d.insert(d.end(), colours.begin(), colours.end());
        return nitro_file("RLCN", {{"TTLP", d}});
    };
    // The colour size runs past the block: cut there, whole values only.
    auto cut = Palette::parse(ttlp(100, 16, bytes({0x01, 0x00, 0x02, 0x00, 0x03})));
    ASSERT_TRUE(cut);
    // The bytes 0x01 0x00 and 0x02 0x00 make the little-endian values 1 and 2, and the fifth byte,
    // 0x03, has no partner, so it is dropped.
    EXPECT_EQ(cut->colours, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_TRUE(cut->extended);
    EXPECT_EQ(cut->depth, 4u);
    // An offset exactly at the end gives no colours.
    EXPECT_TRUE(Palette::parse(ttlp(2, 16, {}))->colours.empty());

    // Each case must fail with exactly this text. The cases are a block one byte short of its
    // 16-byte header, an offset one past the block end, a file with no TTLP block, and a graphics
    // file handed to the palette parser.
    struct Case {
        const char* name;
        Bytes in;
        std::string text;
    } cases[] = {
        {"15-byte block", nitro_file("RLCN", {{"TTLP", Bytes(15, 0)}}), "the file is cut short"},
        {"offset past the block", ttlp(2, 17, {}), "bad field: PLTT colour offset"},
        {"no TTLP block", nitro_file("RLCN", {{"PMCP", Bytes(16, 0)}}), "no TTLP block"},
        {"graphics file", ncgr_file(Bytes(32, 0), 1, 1, false), "expected RLCN, found RGCN"},
    };
    for (const auto& c : cases) {
        auto got = Palette::parse(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), c.text) << c.name;
    }
}

TEST(Ncgr, Parse) {
    // The writer takes the pixels, the width and height in tiles, and the bpp8 and linear flags,
    // as the expectations show.
    auto g = Ncgr::parse(ncgr_file(Bytes(64, 9), 2, 3, true, true));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixels, Bytes(64, 9));
    EXPECT_EQ(g->width_tiles, 2);
    EXPECT_EQ(g->height_tiles, 3);
    EXPECT_TRUE(g->bpp8);
    EXPECT_TRUE(g->linear);

    Bytes cut = ncgr_file(Bytes(10, 1), 1, 1, false);
    // The offset adds 16 bytes of file header and 8 of block header, and the pixel size field sits
    // 16 bytes into the block data. The parser keeps only the 10 pixel bytes that are present.
    set32(cut, 16 + 8 + 16, 1000);  // pixel size past the block
    EXPECT_EQ(Ncgr::parse(cut)->pixels, Bytes(10, 1));

    Bytes bad_offset = ncgr_file(Bytes(10, 1), 1, 1, false);
    // The field 20 bytes into the block data holds the pixel data offset, and a value of 35 is
    // refused as a bad field.
    set32(bad_offset, 16 + 8 + 20, 35);
    EXPECT_EQ(Ncgr::parse(bad_offset).error().text(), "bad field: CHAR data offset");
    // A 23-byte block is too short for its header, while a 24-byte block under another tag leaves
    // the file without the block it needs.
    EXPECT_EQ(Ncgr::parse(nitro_file("RGCN", {{"RAHC", Bytes(23, 0)}})).error().text(), "the file is cut short");
    EXPECT_EQ(Ncgr::parse(nitro_file("RGCN", {{"CPOS", Bytes(24, 0)}})).error().text(), "no RAHC block");
}

// One 4-bit tile: row 0 holds 1..8, pixel (7, 7) is 15, the rest 0.
Bytes corner_tile() {
    // 32 bytes hold 64 pixels at 4 bits each, low nibble first, so 0x21 gives pixel 0 = 1 and
    // pixel 1 = 2.
    Bytes t(32, 0);
    t[0] = 0x21, t[1] = 0x43, t[2] = 0x65, t[3] = 0x87;
    // Byte 31 holds pixel 62 in its low nibble (0) and pixel 63 in its high nibble (15), and pixel
    // 63 is (7, 7).
    t[31] = 0xF0;
    return t;
}

// Turns up to eight 8-character rows into a 64-pixel tile. A '.' is 0, a digit is itself and
// 'A'..'F' are 10..15, and rows that are not given stay 0.
std::array<std::uint8_t, 64> grid(std::initializer_list<const char*> rows) {
    std::array<std::uint8_t, 64> out{};
    std::size_t y = 0;
    for (const char* r : rows) {
        for (std::size_t x = 0; x < 8; ++x)
            out[y * 8 + x] = std::uint8_t(r[x] == '.' ? 0 : r[x] >= 'A' ? r[x] - 'A' + 10 : r[x] - '0');
        ++y;
    }
    return out;
}

// tile_at takes a byte offset into pixels plus the horizontal and vertical flips, and both flips
// together turn the tile half a turn.
TEST(Ncgr, TileFlipsByHand) {
    Ncgr g;
    g.pixels = corner_tile();
    EXPECT_EQ(g.tile_at(0, false, false),
              grid({"12345678", "........", "........", "........", "........", "........", "........", ".......F"}));
    EXPECT_EQ(g.tile_at(0, true, false),
              grid({"87654321", "........", "........", "........", "........", "........", "........", "F......."}));
    EXPECT_EQ(g.tile_at(0, false, true),
              grid({".......F", "........", "........", "........", "........", "........", "........", "12345678"}));
    EXPECT_EQ(g.tile_at(0, true, true),
              grid({"F.......", "........", "........", "........", "........", "........", "........", "87654321"}));
}

// At 8 bits a tile is 64 bytes, one per pixel, so pixel (x, y) of tile 0 is byte y*8 + x.
TEST(Ncgr, TiledReads) {
    Ncgr g8;
    g8.bpp8 = true;
    for (int i = 0; i < 64 + 40; ++i) g8.pixels.push_back(std::uint8_t(i));
    const auto t0 = g8.tile_at(0, true, false);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(t0[y * 8 + x], y * 8 + 7 - x);
    // The second tile is cut short: all of it reads 0.
    EXPECT_EQ(g8.tile_at(64, false, false), (std::array<std::uint8_t, 64>{}));
    // An offset near the top of the 64-bit range must not wrap around when the tile size is added.
    EXPECT_EQ(g8.tile_at(~0ull - 10, false, false), (std::array<std::uint8_t, 64>{}));

    Ncgr g4;
    g4.pixels = corner_tile();
    g4.pixels.resize(48, 0x11);
    // The second 4-bit tile starts at byte 32 and needs 32 bytes, but only 16 of the 48 remain.
    EXPECT_EQ(g4.tile_at(32, false, false), (std::array<std::uint8_t, 64>{}));
    // A bitmap layout with an unknown width is read as tiles.
    g4.linear = true;
    g4.width_tiles = 0xFFFF;
    // Pixel 7 of row 0 is 8, the same value the tiled read of the corner tile gives.
    EXPECT_EQ(g4.tile_at(0, false, false)[7], 8);
}

TEST(Ncgr, LinearBitmap) {
    // A bitmap two tiles wide and one high; pixel n holds n.
    Ncgr g8;
    g8.bpp8 = true;
    g8.linear = true;
    g8.width_tiles = 2;
    g8.height_tiles = 1;
    for (int n = 0; n < 128; ++n) g8.pixels.push_back(std::uint8_t(n));
    // In linear layout, offset 64 at 8 bits is tile 1, which is the right half of the
    // 16-pixel-wide bitmap. So (x, y) reads bitmap pixel y*16 + 8 + x; for example, (0, 1) holds
    // 24. Offset 128 would be tile 2, below the one tile row the bitmap has.
    const auto t1 = g8.tile_at(64, false, false);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(t1[y * 8 + x], y * 16 + 8 + x);
    // The tile below reads past the bitmap: 0.
    EXPECT_EQ(g8.tile_at(128, false, false), (std::array<std::uint8_t, 64>{}));

    Ncgr g4 = g8;
    g4.bpp8 = false;
    g4.pixels.clear();
    // Byte n packs pixel 2n in its low nibble and pixel 2n + 1 in its high nibble, so pixel k
    // holds k % 16. Offset 32 is tile 1 at 4 bits, and every row reads 8 + x.
    for (int n = 0; n < 64; ++n) g4.pixels.push_back(std::uint8_t((n * 2) % 16 | ((n * 2 + 1) % 16) << 4));
    const auto t = g4.tile_at(32, false, false);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(t[y * 8 + x], (y * 16 + 8 + x) % 16);
}

// y is bits 0-7 of attribute 0, and 0xF0 = 240 decodes as -16. x is bits 0-8 of attribute 1, where
// 0x1F0 = 496 decodes as -16 and 0xFF stays 255. Attribute 2 packs the tile in bits 0-9, priority
// in 10-11 and palette in 12-15, so 0x3BFF gives 0x3FF, 2 and 3. The flips are bits 12 and 13 of
// attribute 1 and are dropped when attribute 0 bit 8 (affine) is set.
TEST(Obj, DecodeAttributes) {
    struct Case {
        const char* name;
        ObjAttrs attrs;
        Obj want;
    } cases[] = {
        {"y 0xF0 and x 0x1F0", {0x00F0, 0x01F0, 0}, {.x = -16, .y = -16}},
        {"positive", {0x0010, 0x00FF, 0}, {.x = 255, .y = 16}},
        {"tile, priority, palette", {0, 0, 0x3BFF}, {.tile = 0x3FF, .priority = 2, .palette = 3}},
        {"flips", {0, 0x3000, 0}, {.hflip = true, .vflip = true}},
        {"affine drops flips", {0x0100, 0x3000, 0}, {.affine = true}},
        {"affine double size", {0x0300, 0, 0}, {.affine = true, .double_size = true}},
        {"double size bit on a plain object", {0x0200, 0, 0}, {}},
        {"256 colours", {0x2000, 0, 0}, {.bpp8 = true}},
        {"square 64", {0x0000, 0xC000, 0}, {.width = 64, .height = 64}},
        {"wide 16x8", {0x4000, 0x0000, 0}, {.width = 16, .height = 8}},
        {"wide 32x8", {0x4000, 0x4000, 0}, {.width = 32, .height = 8}},
        {"wide 32x16", {0x4000, 0x8000, 0}, {.width = 32, .height = 16}},
        {"wide 64x32", {0x4000, 0xC000, 0}, {.width = 64, .height = 32}},
        {"tall 8x16", {0x8000, 0x0000, 0}, {.width = 8, .height = 16}},
        {"tall 8x32", {0x8000, 0x4000, 0}, {.width = 8, .height = 32}},
        {"tall 16x32", {0x8000, 0x8000, 0}, {.width = 16, .height = 32}},
        {"shape 3 is tall 32x64", {0xC000, 0xC000, 0}, {.width = 32, .height = 64}},
        {"square 16", {0x0000, 0x4000, 0}, {.width = 16, .height = 16}},
        {"square 32", {0x0000, 0x8000, 0}, {.width = 32, .height = 32}},
    };
    // Bit 9 of attribute 0 counts as double size only on an affine object, and bit 13 selects 256
    // colours. Shape (attribute 0 bits 14-15) and size (attribute 1 bits 14-15) pick the
    // dimensions; shape 3 with size 3 gives the tall 32x64.
    for (const auto& c : cases) EXPECT_EQ(Obj::decode(c.attrs[0], c.attrs[1], c.attrs[2]), c.want) << c.name;
}

TEST(Ncer, Parse) {
    // The writer takes the cells as lists of attribute triples, the mapping value, and whether
    // bounds are written. Cell 0's first object has y 0xF0, hence -16, and a size-1 square, hence
    // 16 wide.
    auto n = Ncer::parse(ncer_file({{{0x00F0, 0x4000, 0x0001}, {0, 0, 2}}, {}, {{0x0010, 0x0010, 0x0005}}}, 1, true));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->mapping, 1u);
    ASSERT_EQ(n->cells.size(), 3u);
    EXPECT_EQ(n->cells[0].objs.size(), 2u);
    EXPECT_EQ(n->cells[0].objs[0].y, -16);
    EXPECT_EQ(n->cells[0].objs[0].width, 16);
    EXPECT_EQ(n->cells[0].objs[1].tile, 2);
    EXPECT_TRUE(n->cells[1].objs.empty());
    EXPECT_EQ(n->cells[2].objs[0].tile, 5);
    EXPECT_EQ(n->cells[0].bounds, (Bounds{-3, -4, 1, 2}));

    auto plain = Ncer::parse(ncer_file({{{0, 0, 7}}}, 0, false));
    ASSERT_TRUE(plain);
    // When no bounds are written, each cell's bounds are left empty.
    EXPECT_FALSE(plain->cells[0].bounds);

    Bytes objs_cut = ncer_file({{{0, 0, 7}}}, 0, false);
    objs_cut.resize(objs_cut.size() - 1);
    // After the last byte is dropped, the block size field, 4 bytes past the tag at byte 16, is
    // rewritten so the block still reaches the new end of the file.
    set32(objs_cut, 20, std::uint32_t(objs_cut.size() - 16));
    Bytes rows_cut = ncer_file({{}}, 0, false);
    set16(rows_cut, 24, 40);  // forty cells, one row present
    // The block header is 12 bytes, so 11 bytes is short. The other two cut cases run out partway
    // through the object list or the cell rows.
    struct Case {
        const char* name;
        Bytes in;
        std::string text;
    } cases[] = {
        {"11-byte block", nitro_file("RECN", {{"KBEC", Bytes(11, 0)}}), "the file is cut short"},
        {"objects cut", objs_cut, "the file is cut short"},
        {"rows cut", rows_cut, "the file is cut short"},
        {"no KBEC", nitro_file("RECN", {{"LBAL", Bytes(12, 0)}}), "no KBEC block"},
    };
    for (const auto& c : cases) {
        auto got = Ncer::parse(c.in);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), c.text) << c.name;
    }
}

TEST(Ncer, CellsSharingObjectsCannotMultiplyMemory) {
    // 65535 cells that each claim the same 10000 objects (about 9 GB once decoded).
    Bytes d;
    // The header holds 0xFFFF cells, a 16-bit field, 12 (the size of this header) and a zero word.
    // Every 8-byte cell row that follows claims 10000 objects at object offset 0, so all of them
    // name the same objects.
    put16(d, 0xFFFF);
    put16(d, 0);
    put32(d, 12);
    put32(d, 0);
    for (int i = 0; i < 0xFFFF; ++i) {
        put16(d, 10000);
        put16(d, 0);
        put32(d, 0);
    }
    // 60000 bytes is room for 10000 six-byte objects once, and the parse must still end with the
    // cut-short error.
    d.resize(d.size() + 60000, 0);
    auto got = Ncer::parse(nitro_file("RECN", {{"KBEC", d}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "the file is cut short");
}

// Graphics for cell tests: 4-bit tiles 0..7 where tile t is filled with value t
// (tile 0 is transparent), and a 64-colour palette whose colour i is i.
Ncgr solid_tiles(std::size_t count = 8) {
    Ncgr g;
    // t % 16 * 0x11 puts t % 16 in both nibbles, so tile 3 is 32 bytes of 0x33 and tile 17 looks
    // like tile 1.
    for (std::size_t t = 0; t < count; ++t) g.pixels.insert(g.pixels.end(), 32, std::uint8_t(t % 16 * 0x11));
    return g;
}
Palette ramp(std::size_t n = 64) {
    Palette p;
    // Colour i is the BGR555 value i, so c(i) below is exactly what palette index i renders as.
    for (std::size_t i = 0; i < n; ++i) p.colours.push_back(std::uint16_t(i));
    return p;
}
RGBA c(std::uint16_t index) { return colour(std::uint16_t(index)); }

// Objects are decoded and kept in list order, and that order breaks ties between objects of equal
// priority.
Cell cell_of(std::initializer_list<ObjAttrs> objs) {
    Cell cell;
    for (const auto& a : objs) cell.objs.push_back(Obj::decode(a[0], a[1], a[2]));
    return cell;
}

TEST(RenderCell, PriorityAndIndexOrder) {
    const Ncgr g = solid_tiles();
    const Palette p = ramp();
    // Mapping 0 with no cells: render_cell uses the bank only for its mapping mode here.
    const Ncer bank{{}, 0};
    // Tile numbers are 32-byte steps in mapping 0; priority in bits 10-11.
    struct Case {
        const char* name;
        Cell cell;
        std::uint16_t front;
    } cases[] = {
        {"priority 0 over 1", cell_of({{0, 0, 0x0401}, {0, 0, 0x0002}}), 2},
        {"priority 0 over 1, reversed", cell_of({{0, 0, 0x0001}, {0, 0, 0x0402}}), 1},
        {"same priority: lower index in front", cell_of({{0, 0, 0x0801}, {0, 0, 0x0802}}), 1},
        {"transparent front object", cell_of({{0, 0, 0x0000}, {0, 0, 0x0403}}), 3},
    };
    for (const auto& k : cases) {
        // Two overlapping 8x8 objects at the cell origin. Pixel (3, 3) shows which one is drawn in
        // front: the lower priority value wins, and with equal priorities the earlier object wins.
        // A value of 0 lets the object behind show through.
        const auto r = render_cell(bank, k.cell, g, p, 0);
        ASSERT_EQ(r.image.width, 8u) << k.name;
        EXPECT_EQ(r.image.at(3, 3), c(k.front)) << k.name;
    }
}

TEST(RenderCell, PlacementAndOrigin) {
    const Ncgr g = solid_tiles(64);
    const Palette p = ramp();
    const Ncer bank{{}, 0};
    // One 32x32 object at (-16, -16).
    auto r = render_cell(bank, cell_of({{0x00F0, 0x81F0, 1}}), g, p, 0);
    EXPECT_EQ(r.image.width, 32u);
    EXPECT_EQ(r.image.height, 32u);
    EXPECT_EQ(r.origin_x, 16);
    EXPECT_EQ(r.origin_y, 16);
    // The same object, affine with double size: moved by half its size.
    auto d = render_cell(bank, cell_of({{0x03F0, 0x81F0, 1}}), g, p, 0);
    EXPECT_EQ(d.image.width, 32u);
    EXPECT_EQ(d.origin_x, 0);
    EXPECT_EQ(d.origin_y, 0);
    EXPECT_EQ(d.image.at(0, 0), c(1));

    // Two objects apart: the image covers both, gaps stay transparent.
    auto two = render_cell(bank, cell_of({{0x00FC, 0x01FE, 1}, {0x0004, 0x0006, 2}}), g, p, 0);
    EXPECT_EQ(two.image.width, 16u);   // x from -2 to 14
    EXPECT_EQ(two.image.height, 16u);  // y from -4 to 12
    EXPECT_EQ(two.origin_x, 2);
    EXPECT_EQ(two.origin_y, 4);
    EXPECT_EQ(two.image.at(0, 0), c(1));
    // Image pixel (15, 15) is cell point (13, 11), inside the second object's x 6..14, y 4..12.
    EXPECT_EQ(two.image.at(15, 15), c(2));
    EXPECT_EQ(two.image.at(15, 0), clear);

    // A cell with no objects gives a 0x0 image with no pixel bytes and origin 0.
    auto empty = render_cell(bank, Cell{}, g, p, 0);
    EXPECT_EQ(empty.image.width, 0u);
    EXPECT_EQ(empty.image.pixels.size(), 0u);
    EXPECT_EQ(empty.origin_x, 0);
}

TEST(RenderCell, PaletteRowsAndBase) {
    Ncgr g;
    g.pixels.assign(32, 0x55);  // value 5 everywhere
    const Ncer bank{{}, 0};
    // Palette row 2 (bits 12-15 of attribute 2) with base 1: colour 53.
    EXPECT_EQ(render_cell(bank, cell_of({{0, 0, 0x2000}}), g, ramp(), 1).image.at(0, 0), c(53));
    // Past the palette: magenta.
    EXPECT_EQ(render_cell(bank, cell_of({{0, 0, 0x2000}}), g, ramp(), 3).image.at(0, 0), magenta);
    // 8 bits per pixel (from the graphics, not the object): colour v, rows ignored.
    Ncgr g8;
    g8.bpp8 = true;
    g8.pixels.assign(64, 40);
    EXPECT_EQ(render_cell(bank, cell_of({{0, 0, 0x2000}}), g8, ramp(), 1).image.at(0, 0), c(40));
}

// Maps each pixel to a character: '.' for clear, digit i for palette entry i from 1 to 9, and '?'
// for anything else. That includes entry 0, which converts to opaque black rather than clear.
std::vector<std::string> picture(const Rgba& img, const Palette& p) {
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < img.height; ++y) {
        std::string row;
        for (std::size_t x = 0; x < img.width; ++x) {
            const RGBA px = img.at(x, y);
            char ch = '?';
            if (px == clear) ch = '.';
            for (std::size_t i = 1; i < 10 && i < p.colours.size(); ++i)
                if (px == colour(p.colours[i])) ch = char('0' + i);
            row += ch;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RenderCell, ObjectFlipsByHand) {
    // Tile 0 has value 1 at its top-left pixel, tile 1 value 2 at its top-left pixel.
    Ncgr g;
    // Byte 0 is the low nibble of tile 0's top-left pixel, and byte 32 begins tile 1.
    g.pixels.assign(64, 0);
    g.pixels[0] = 0x01;
    g.pixels[32] = 0x02;
    const Palette p = ramp(16);
    const Ncer bank{{}, 0};
    // Attribute 0 0x4000 with size 0 is a 16x8 object over tiles 0 and 1. The attribute 1 word
    // passed in carries the flip bits.
    const auto wide = [&](std::uint16_t flips) {
        return picture(render_cell(bank, cell_of({{0x4000, flips, 0}}), g, p, 0).image, p);
    };
    EXPECT_EQ(wide(0x0000), (std::vector<std::string>{"1.......2.......", "................", "................",
                                                      "................", "................", "................",
                                                      "................", "................"}));
    // A horizontal flip mirrors the whole object: tile 1 moves to the left half and each tile is
    // mirrored, so its corner pixel lands at column 7 and tile 0's at 15.
    EXPECT_EQ(wide(0x1000), (std::vector<std::string>{".......2.......1", "................", "................",
                                                      "................", "................", "................",
                                                      "................", "................"}));
    EXPECT_EQ(wide(0x3000), (std::vector<std::string>{"................", "................", "................",
                                                      "................", "................", "................",
                                                      "................", ".......2.......1"}));
    // A tall 8x16 object flipped vertically: tile 1 on top, upside down.
    const auto tall = picture(render_cell(bank, cell_of({{0x8000, 0x2000, 0}}), g, p, 0).image, p);
    ASSERT_EQ(tall.size(), 16u);
    for (std::size_t y = 0; y < 16; ++y)
        EXPECT_EQ(tall[y], y == 7 ? "2......." : y == 15 ? "1......." : "........") << y;
}

TEST(RenderCell, TileMappingModes) {
    const Palette p = ramp();
    const Ncgr g = solid_tiles(40);
    // Quadrant colours of a 16x16 object starting at tile number 1.
    const auto quads = [&](const Ncer& bank, const Ncgr& gr) {
        const auto r = render_cell(bank, cell_of({{0, 0x4000, 1}}), gr, p, 0);
        std::vector<RGBA> out{r.image.at(0, 0), r.image.at(8, 0), r.image.at(0, 8), r.image.at(8, 8)};
        return out;
    };
    // Tile t holds t % 16, so tile 33 shows colour 1.
    const auto solid = [&](std::uint16_t t) { return c(t % 16); };
    // One-dimensional, 32-byte steps: tiles 1, 2, 3, 4.
    EXPECT_EQ(quads(Ncer{{}, 0}, g), (std::vector<RGBA>{solid(1), solid(2), solid(3), solid(4)}));
    // One-dimensional, 64-byte steps: the object starts at tile 2.
    EXPECT_EQ(quads(Ncer{{}, 1}, g), (std::vector<RGBA>{solid(2), solid(3), solid(4), solid(5)}));
    // Two-dimensional, a sheet 4 tiles wide: rows 4 tiles apart.
    Ncgr sheet = g;
    sheet.width_tiles = 4;
    // In 2D mapping, the object's second tile row starts width_tiles after its first: tile 1 + 4 =
    // 5.
    EXPECT_EQ(quads(Ncer{{}, 4}, sheet), (std::vector<RGBA>{solid(1), solid(2), solid(5), solid(6)}));
    // Two-dimensional with an unknown width: rows 32 tiles apart.
    sheet.width_tiles = 0xFFFF;
    EXPECT_EQ(quads(Ncer{{}, 4}, sheet), (std::vector<RGBA>{solid(1), solid(2), solid(33), solid(34)}));
}

TEST(RenderScreen, MapOrderFlipsAndTransparency) {
    const Ncgr g = solid_tiles(8);
    const Palette p = ramp();
    // 256 pixels wide: row by row.
    Nscr narrow{.entries = {}, .format = 0, .width = 256, .height = 16};
    for (int i = 0; i < 64; ++i) narrow.entries.push_back(std::uint16_t(i < 32 ? 1 : 2));
    auto a = render_screen(narrow, g, p, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 256u);
    EXPECT_EQ(a->height, 16u);
    EXPECT_EQ(a->at(255, 7), c(1));
    EXPECT_EQ(a->at(0, 8), c(2));

    // 512 pixels wide: blocks of 32 x 32 entries, the right half from the second block.
    Nscr wide{.entries = std::vector<std::uint16_t>(2048, 3), .format = 0, .width = 512, .height = 8};
    for (int k = 0; k < 32; ++k) wide.entries[std::size_t(k)] = 1, wide.entries[std::size_t(1024 + k)] = 2;
    auto b = render_screen(wide, g, p, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at(0, 0), c(1));
    EXPECT_EQ(b->at(255, 0), c(1));
    EXPECT_EQ(b->at(256, 0), c(2));
    EXPECT_EQ(b->at(511, 7), c(2));

    // Palette row and flips from the entry; value 0 transparent unless opaque.
    Ncgr corner;
    corner.pixels = corner_tile();
    // 0x2000 puts palette row 2 in bits 12-15, and 0x0400 is the horizontal flip. Tile 0 is the
    // corner tile, so (0, 0) shows the mirrored 8 as index 32 + 8.
    Nscr one{.entries = {std::uint16_t(0x2000 | 0x0400)}, .format = 0, .width = 8, .height = 8};
    auto f = render_screen(one, corner, p, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at(0, 0), c(32 + 8));
    EXPECT_EQ(f->at(7, 0), c(32 + 1));
    EXPECT_EQ(f->at(0, 7), c(32 + 15));
    EXPECT_EQ(f->at(3, 3), clear);
    // With the opaque flag, value 0 draws the row's first colour, index 32, instead of clear.
    auto o = render_screen(one, corner, p, true);
    EXPECT_EQ(o->at(3, 3), c(32));

    // Entries missing at the end: those tiles stay transparent; sizes round down to tiles.
    Nscr short_map{.entries = {1}, .format = 0, .width = 21, .height = 9};
    auto s = render_screen(short_map, g, p, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 16u);
    EXPECT_EQ(s->height, 8u);
    EXPECT_EQ(s->at(0, 0), c(1));
    EXPECT_EQ(s->at(8, 0), clear);
}

TEST(RenderScreen, HugeScreenFailsInsteadOfAllocating) {
    // 65535 x 65535 is about 4.3 billion pixels, some 17 GB at 4 bytes each, and the call must
    // return an error.
    Nscr huge{.entries = {1, 2, 3}, .format = 0, .width = 65535, .height = 65535};
    auto r = render_screen(huge, solid_tiles(), ramp(), false);
    ASSERT_FALSE(r);
}

Rgba decode_png(const Bytes& png_bytes) {
    // libpng's simplified API fills width and height on begin. Setting PNG_FORMAT_RGBA before the
    // finish step asks for 4 bytes a pixel, and stride 0 lets libpng compute the row size.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&img, png_bytes.data(), png_bytes.size()));
    img.format = PNG_FORMAT_RGBA;
    Rgba out = Rgba::make(img.width, img.height);
    EXPECT_TRUE(png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr));
    return out;
}

TEST(EncodePng, RoundTripsAndEmptyImages) {
    Rgba small = Rgba::make(3, 2);
    // Values 1, 11, ... 231 make every byte distinct, so any misplaced byte shows.
    for (std::size_t i = 0; i < small.pixels.size(); ++i) small.pixels[i] = std::uint8_t(i * 10 + 1);
    auto png = encode_png(small);
    ASSERT_TRUE(png);
    // 33 bytes is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(Bytes(png->begin(), png->begin() + 8), bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    // IHDR data begins at byte 16, after width and height (8 bytes) come depth, colour type, two
    // method bytes and interlace.
    EXPECT_EQ((*png)[16 + 8], 8);   // bit depth
    EXPECT_EQ((*png)[16 + 9], 6);   // colour type RGBA
    EXPECT_EQ((*png)[16 + 12], 0);  // not interlaced
    const Rgba back = decode_png(*png);
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, small.pixels);

    // A zero width, height or both each encode as a 1x1 image whose single pixel is four zero
    // bytes.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
        auto e = encode_png(Rgba::make(std::size_t(w), std::size_t(h)));
        ASSERT_TRUE(e);
        const Rgba one = decode_png(*e);
        EXPECT_EQ(one.width, 1u);
        EXPECT_EQ(one.height, 1u);
        EXPECT_EQ(one.pixels, Bytes(4, 0));
    }
}

}  // namespace

}  // namespace orvex::nds
