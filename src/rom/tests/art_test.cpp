// The art pickers, the three crops and the five art commands, on synthetic images
// whose archives hold known pictures; answers are decoded from PNG and compared
// pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "nds/lz.hpp"
#include "nds/nitro.hpp"
#include "nds_test/writers.hpp"
#include "rom/art.hpp"
#include "rom/pickers.hpp"
#include "rom/rom.hpp"
#include "rom_fixtures.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using nds::Rgba;
using nlohmann::json;
using Px = std::array<std::uint8_t, 4>;

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    return {
        {"cover_art", answer(cmd::cover_art, "game")},
        {"species_art", answer(cmd::species_art, "species", "game")},
        {"item_art", answer(cmd::item_art, "item")},
        {"badge_art", answer(cmd::badge_art, "game")},
        {"player_art", answer(cmd::player_art, "game", "female")},
    };
}

// Fully transparent black, the value every pixel outside a visible box must have after a crop or
// an outline.
constexpr Px CLEAR{0, 0, 0, 0};

// An image with `visible` pixels set to `c` everywhere else transparent black, except
// for `hidden` (transparent but coloured) pixels.
Rgba canvas(std::size_t w, std::size_t h, std::size_t bx, std::size_t by, std::size_t bw, std::size_t bh,
            Px c = {9, 8, 7, 255}) {
    // The picture starts as Rgba::make gives it, and only the bw x bh box at (bx, by) is painted.
    Rgba r = Rgba::make(w, h);
    // Each pixel's four bytes start at (y * w + x) * 4. For example, (7, 9) of a 40-wide picture
    // starts at byte (9 * 40 + 7) * 4 = 1468.
    for (std::size_t y = by; y < by + bh; ++y)
        for (std::size_t x = bx; x < bx + bw; ++x) std::copy(c.begin(), c.end(), &r.pixels[(y * w + x) * 4]);
    return r;
}

// Where the visible pixels of an image are.
struct Found {
    // w and h are the picture's size. left, top, bw and bh are the bounding box of its pixels with
    // nonzero alpha, all zero when there are none.
    std::size_t w, h, left, top, bw, bh;
    // The defaulted comparison lets EXPECT_EQ compare a whole result with its expected value.
    bool operator==(const Found&) const = default;
};
// Only alpha decides what is visible, so coloured pixels with alpha 0 do not count.
Found where(const Rgba& r) {
    // l and t start past the picture so that the first visible pixel lowers them. rt and b are
    // exclusive ends that start at zero.
    std::size_t l = r.width, t = r.height, rt = 0, b = 0;
    for (std::size_t y = 0; y < r.height; ++y)
        for (std::size_t x = 0; x < r.width; ++x)
            if (r.at(x, y)[3]) l = std::min(l, x), t = std::min(t, y), rt = std::max(rt, x + 1), b = std::max(b, y + 1);
    // rt stays 0 only when no pixel has alpha, and that includes a 0 x 0 picture. The size is
    // still reported, with an empty box at the origin.
    if (rt == 0) return {r.width, r.height, 0, 0, 0, 0};
    // A box of 3 x 5 at (7, 9) gives l = 7, t = 9, rt = 10 and b = 14, so the result is 3 wide and
    // 5 high.
    return {r.width, r.height, l, t, rt - l, b - t};
}

// Square crops. A 10 x 20 box goes to a 20 x 20 picture at (5, 0), so the 10 spare columns split 5
// and 5. An 11 x 8 box goes to 11 x 11 at top 1, so of the 3 spare rows the extra one goes after
// the box. A 3 x 5 box is expected in an 8 x 8 picture at (2, 1).
TEST(Crops, PlaceTheVisibleBox) {
    // Centre keeps the picture's size and puts the box at half the spare room, rounded down. A 10
    // x 11 box in 64 x 64 lands at (54 / 2, 53 / 2) = (27, 26). A 2 x 2 box in 7 x 5 lands at (2,
    // 1). Tight returns exactly the box.
    const struct {
        const char* what;
        Rgba (*crop)(const Rgba&);
        Rgba in;
        Found want;
    } cases[] = {
        {"square, small box", art::square_crop, canvas(40, 30, 7, 9, 3, 5), {8, 8, 2, 1, 3, 5}},
        {"square, tall box", art::square_crop, canvas(40, 30, 1, 2, 10, 20), {20, 20, 5, 0, 10, 20}},
        {"square, odd leftover right", art::square_crop, canvas(40, 30, 0, 0, 11, 8), {11, 11, 0, 1, 11, 8}},
        {"centre", art::centre, canvas(64, 64, 0, 50, 10, 11), {64, 64, 27, 26, 10, 11}},
        {"centre, odd leftover", art::centre, canvas(7, 5, 0, 0, 2, 2), {7, 5, 2, 1, 2, 2}},
        {"tight", art::tight_crop, canvas(64, 64, 13, 2, 5, 9), {5, 9, 0, 0, 5, 9}},
        {"square, all transparent", art::square_crop, Rgba::make(64, 64), {64, 64, 0, 0, 0, 0}},
        {"centre, all transparent", art::centre, Rgba::make(64, 64), {64, 64, 0, 0, 0, 0}},
        {"tight, all transparent", art::tight_crop, Rgba::make(64, 64), {64, 64, 0, 0, 0, 0}},
        {"tight, empty", art::tight_crop, Rgba::make(0, 0), {0, 0, 0, 0, 0, 0}},
    };
    // A picture with nothing visible comes back at its own size from all three crops, and an empty
    // picture stays 0 x 0. The label names the failing case.
    for (const auto& c : cases) EXPECT_EQ(where(c.crop(c.in)), c.want) << c.what;
}

// The 2 x 1 box at (4, 4) of a 16 x 16 picture is centred to (14 / 2, 15 / 2) = (7, 7). So source
// pixel (4, 4) lands at (7, 7) and (5, 4) lands at (8, 7).
TEST(Crops, KeepPixelsAndDropHiddenColour) {
    Rgba in = canvas(16, 16, 4, 4, 2, 1, {1, 2, 3, 255});
    in.pixels[(5 * 16 + 5) * 4 + 0] = 200;  // coloured but transparent, inside the box's rows
    in.pixels[(4 * 16 + 5) * 4 + 0] = 77;   // visible, distinct
    // Both visible pixels keep their exact bytes, including the distinct red of 77.
    const Rgba c = art::centre(in);
    EXPECT_EQ(c.at(7, 7), (Px{1, 2, 3, 255}));
    EXPECT_EQ(c.at(8, 7), (Px{77, 2, 3, 255}));
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x)
            if (y != 7 || (x != 7 && x != 8)) {
                // Every other pixel must be all zero. The red of 200 on the transparent pixel is
                // not carried into the output even though its alpha is 0.
                EXPECT_EQ(c.at(x, y), CLEAR) << x << "," << y;
            }
}

// frame_colour reads raw RGBA bytes four at a time. It counts only groups with nonzero alpha,
// keyed by all four bytes. It returns the most frequent group, or all zero when none counts, and
// any trailing group shorter than four bytes is ignored.
TEST(Badges, FrameColourIsTheMostFrequentVisibleColour) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> pixels;
        Px want;
    } cases[] = {
        {"most frequent", {1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255}, {2, 2, 2, 255}},
        {"transparent never counts", {5, 5, 5, 0, 5, 5, 5, 0, 1, 1, 1, 9}, {1, 1, 1, 9}},
        {"alpha is part of the colour", {1, 1, 1, 255, 1, 1, 1, 254, 1, 1, 1, 254}, {1, 1, 1, 254}},
        {"none visible", {5, 5, 5, 0}, {0, 0, 0, 0}},
        {"partial pixel ignored", {3, 3, 3, 255, 4, 4, 4}, {3, 3, 3, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(badges::frame_colour(c.pixels), c.want) << c.what;

    // With one pixel of each colour, the two tie. Either answer is accepted, so no order between
    // them is fixed.
    const std::vector<std::uint8_t> tie{1, 1, 1, 255, 2, 2, 2, 255};
    const Px got = badges::frame_colour(tie);
    EXPECT_TRUE(got == (Px{1, 1, 1, 255}) || got == (Px{2, 2, 2, 255}));
}

// The strip is 256 wide, room for eight 32-column slots. Slot 2 covers columns 64 to 95 and rows
// 96 to 159, which become the 32 x 64 outline. A pixel is kept only in columns 1 to 30, only when
// it is visible, and only when its RGB sum is strictly below the frame's.
TEST(Badges, OutlineTakesDarkerPixelsOfTheSlot) {
    Rgba strip = Rgba::make(256, 160);
    // put writes colour c at (x, y) of the strip.
    const auto put = [&](std::size_t x, std::size_t y, Px c) {
        std::copy(c.begin(), c.end(), &strip.pixels[(y * 256 + x) * 4]);
    };
    const Px frame{66, 66, 66, 255};          // sum 198
    put(32 * 2 + 0, 96, {0, 0, 0, 255});      // column 0 of slot 2: never
    put(32 * 2 + 1, 96, {0, 0, 0, 255});      // darker: kept
    put(32 * 2 + 30, 159, {10, 0, 0, 255});   // last row, last column used: kept
    put(32 * 2 + 31, 100, {0, 0, 0, 255});    // column 31: never
    put(32 * 2 + 5, 97, {132, 33, 33, 255});  // same sum as the frame: not darker
    put(32 * 2 + 6, 97, {0, 0, 0, 0});        // transparent
    put(32 * 2 + 7, 95, {0, 0, 0, 255});      // above the slot's rows
    put(32 * 3 + 1, 96, {0, 0, 0, 255});      // another slot

    // The result is cut from slot 2 alone. A pixel of slot 3 at the same row must not appear.
    const Rgba o = badges::outline(strip, 2, frame);
    ASSERT_EQ(o.width, 32u);
    ASSERT_EQ(o.height, 64u);
    for (std::size_t y = 0; y < 64; ++y)
        for (std::size_t x = 0; x < 32; ++x) {
            Px want = CLEAR;
            // Strip pixel (65, 96) becomes (1, 0) of the outline: x is taken less 64 and y less
            // 96.
            if (x == 1 && y == 0) want = {0, 0, 0, 255};
            // Strip pixel (94, 159) becomes (30, 63), the last kept column and the last row.
            if (x == 30 && y == 63) want = {10, 0, 0, 255};
            EXPECT_EQ(o.at(x, y), want) << x << "," << y;
        }
}

// Wraps the bytes as an in-memory image. A refusal from from_storage is recorded as a failure.
nds::Rom open(const testrom::Bytes& b) {
    auto r = nds::Rom::from_storage(std::make_unique<nds::MemoryStorage>(b));
    EXPECT_TRUE(r);
    return std::move(*r);
}

// badge_cells of 7 leaves a badge case the picker rejects; a later block shows that 9 is accepted.
// species of {2} gives an image holding species 2, which answers, while species 3 does not.
TEST(Pickers, Errors) {
    testrom::ArtOptions o;
    o.species = {2};
    o.badge_cells = 7;
    const nds::Rom rom = open(testrom::art_image(o));

    // Species 3 asks for member 60, and species 1's graphics are member 20. The error reports both
    // the member asked for and the archive's count.
    EXPECT_EQ(sprite::battle_front(rom, 3).error(), "member 60 does not exist (59 members)");
    // 627 items means rows 0 to 626, so item 627 is the first one past the table.
    EXPECT_EQ(item::icon_members(rom, 627).error(), "item 627 is past the table (627 items)");
    EXPECT_EQ(badges::badge_art(rom).error(), "the badge case is not laid out as Black and White's");
    EXPECT_TRUE(sprite::battle_front(rom, 2));

    o.code = "IRBK";
    const nds::Rom korean = open(testrom::art_image(o));
    // A code with no entry in the per-code table yields an error that names the code.
    EXPECT_EQ(item::icon_members(korean, 1).error(), "no item icon table known for IRBK");

    // Item 626 is the table's last row; a program one byte short of it is refused.
    o.code = "IRBO";
    o.items = {626};
    const nds::Rom last = open(testrom::art_image(o));
    // The last row still answers, as a pair of 16-bit member numbers.
    EXPECT_EQ(item::icon_members(last, 626), (std::pair<std::uint16_t, std::uint16_t>{10, 11}));

    // A cell bank with no cells, placed as member 2 of an eight-member archive at a/0/7/2. The
    // other seven members are empty.
    testrom::Bytes bank_without_cells = testnds::ncer_file({}, 0);
    testnds::RomBuilder b;
    b.add("a/0/7/2", testnds::narc_file({{}, {}, bank_without_cells, {}, {}, {}, {}, {}}));
    // Graphics and palette members are empty, so the graphics parse fails first.
    EXPECT_FALSE(sprite::trainer_front(open(b.build()), 0));
    // A built image with nothing added has no archive at that path, and the picker fails instead
    // of answering.
    EXPECT_FALSE(sprite::trainer_front(open(testnds::RomBuilder{}.build()), 0)) << "no archive";
}

// A member that decodes to far more than any picture: it is taken as stored
// rather than decoded, and the picture fails without the memory it asked for.
TEST(Pickers, CompressedMemberLargerThanArtIsNotDecoded) {
    // 8 MiB, the size the stream below really decodes to, which is far beyond a 32 x 32 sprite.
    constexpr std::uint32_t declared = 8u << 20;
    testrom::Bytes bomb{0x11, 0, 0, 0, 0, 0, 0x80, 0, 0x7F, 'x'};
    // Chunks are appended until the running count of output bytes reaches the declared size. This
    // keeps the stored stream small while its decoded form is large.
    for (std::uint64_t made = 1, slot = 1; made < declared; ++slot, made += 65808) {
        if (slot % 8 == 0) bomb.push_back(0xFF);
        bomb.insert(bomb.end(), {0x1F, 0xFF, 0xF0, 0x00});
    }
    // Decodes the stream directly once, to show that the stream is genuine and that only the
    // picker declines to expand it.
    ASSERT_EQ(nds::lz::decompress(bomb).value().size(), declared) << "the stream really yields 8 MiB";

    // 21 members so that index 20 exists.
    std::vector<testrom::Bytes> members(21);
    members[20] = bomb;  // species 1's graphics
    auto archive = nds::Narc::parse(testnds::narc_file(members));
    ASSERT_TRUE(archive);
    // member hands back the stored bytes unchanged for this stream instead of decoding them.
    EXPECT_EQ(badges::member(*archive, 20).value(), bomb);

    testnds::RomBuilder b;
    b.add("a/0/0/4", testnds::narc_file(members));
    // Given the undecoded stream as graphics, species 1's picture fails.
    EXPECT_FALSE(sprite::battle_front(open(b.build()), 1));
}

// table_address maps a four-letter game code to an address in the game program. Some codes share
// one address, such as IRBF, IRBD and IRBI.
TEST(Pickers, ItemTablesPerCode) {
    const struct {
        const char* code;
        std::uint32_t address;
    } cases[] = {
        {"IRBO", 0x0209EB6C}, {"IRAO", 0x0209EB84}, {"IRBF", 0x0209EAEC}, {"IRBD", 0x0209EAEC},
        {"IRBI", 0x0209EAEC}, {"IRAF", 0x0209EB04}, {"IRAD", 0x0209EB04}, {"IRAI", 0x0209EB04},
        {"IRBS", 0x0209EB3C}, {"IRAS", 0x0209EB54}, {"IRBJ", 0x0209EA14}, {"IRAJ", 0x0209EA2C},
    };
    for (const auto& c : cases) EXPECT_EQ(item::table_address(c.code), c.address) << c.code;
    // An unknown code yields no address, and so does a code of only three letters.
    EXPECT_EQ(item::table_address("IRAK"), std::nullopt);
    EXPECT_EQ(item::table_address("IRB"), std::nullopt);
}

// ---- the commands ----

class ArtCommands : public ::testing::Test {
protected:
    // Writes a fixture image under the harness root. It then records it in the settings with the
    // file's size and the image's code, so the art commands find it without add_roms.
    fs::path add_image(const std::string& name, const testrom::ArtOptions& o) {
        const fs::path p = h.root.path() / name;
        const auto bytes = testrom::art_image(o);
        testnds::write_file(p, bytes);
        h.app.with_settings([&](core::Settings& s) {
            s.roms.push_back(core::RomEntry{p, bytes.size(), 1, "x", o.code});
        });
        return p;
    }
    // A failed call is recorded and gives JSON null. This is the same value a successful "nothing
    // found" answer gives, so the recorded failure is what tells them apart.
    json call(std::string_view name, const json& args) {
        auto r = h.call(name, args);
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
        return r ? json::parse(*r) : json();
    }
    // Art comes back as a JSON array of PNG bytes. A decode failure gives an empty picture, which
    // then fails the size checks.
    static Rgba png(const json& bytes) {
        auto r = testrom::decode_png(bytes.get<std::vector<std::uint8_t>>());
        EXPECT_TRUE(r);
        return r.value_or(Rgba{});
    }

    // The harness dispatches only the five rows above.
    testcore::Harness h{rows()};
};

// The sprite's visible box (10 x 11 at 5, 3 of 32 x 32) placed at (left, top) of a w x h picture.
void expect_sprite(const Rgba& got, int seed, std::size_t w, std::size_t h, std::size_t left, std::size_t top) {
    // Compares each pixel with the fixture's sprite at the matching source coordinate. For
    // example, with left = top = 0, output (0, 0) must equal sprite_pixel(seed, 5, 3). The first
    // mismatch stops the check.
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const bool in = x >= left && x < left + testrom::BOX_W && y >= top && y < top + testrom::BOX_H;
            const Px want =
                in ? testrom::sprite_pixel(seed, x - left + testrom::BOX_X, y - top + testrom::BOX_Y) : CLEAR;
            ASSERT_EQ(got.at(x, y), want) << x << "," << y;
        }
}

// With no image recorded, each command answers JSON null rather than an error.
TEST_F(ArtCommands, NothingRemembered) {
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"cover_art", {{"game", "black"}}},
             {"species_art", {{"species", 1}, {"game", "black"}}},
             {"item_art", {{"item", 1}}},
             {"badge_art", {{"game", "white"}}},
             {"player_art", {{"game", "black"}, {"female", true}}},
         })
        EXPECT_EQ(call(name, args), nullptr) << name;
}

// gone.nds is recorded and then deleted, so a recorded but missing file has to be passed over.
TEST_F(ArtCommands, CoverArtPicksTheEditionsSpecies) {
    add_image("white.nds", {.code = "IRAO", .seed = 1});
    add_image("gone.nds", {.code = "IRBO", .seed = 2});
    fs::remove(h.root.path() / "gone.nds");
    add_image("black.nds", {.code = "IRBF", .seed = 3});

    // No crop: the whole 32 x 32 sprite.
    expect_sprite(png(call("cover_art", {{"game", "white"}})), testrom::species_seed(1, 644), 32, 32, 5, 3);
    // IRBF is the only Black image still on disk.
    expect_sprite(png(call("cover_art", {{"game", "black"}})), testrom::species_seed(3, 643), 32, 32, 5, 3);
    // "White" is not exactly "white", so it is answered like Black, with the IRBF image's species.
    expect_sprite(png(call("cover_art", {{"game", "White"}})), testrom::species_seed(3, 643), 32, 32, 5, 3);
}

// The sprite's 10 x 11 box is squared to 11 x 11 at (0, 0). The one spare column goes after the
// box.
TEST_F(ArtCommands, SpeciesArtIsSquared) {
    add_image("b1.nds", {.code = "IRBO", .seed = 1, .species = {7}});
    add_image("b2.nds", {.code = "IRBO", .seed = 2, .species = {25}});
    // The first image lacks species 25 and is passed over.
    expect_sprite(png(call("species_art", {{"species", 25}, {"game", "black"}})), testrom::species_seed(2, 25), 11, 11,
                  0, 0);
    // A species in no recorded image gives null.
    EXPECT_EQ(call("species_art", {{"species", 26}, {"game", "black"}}), nullptr);
    // No White image is recorded, so this answers null.
    EXPECT_EQ(call("species_art", {{"species", 25}, {"game", "white"}}), nullptr);
    // 70000 does not fit 16 bits and is refused as an error, not answered with null.
    EXPECT_FALSE(h.call("species_art", {{"species", 70000}, {"game", "black"}})) << "not 16-bit";
}

// The Black image answers item 30 even though the White image was recorded first. Item 626 exists
// only in the White image.
TEST_F(ArtCommands, ItemArtTriesBlackThenWhite) {
    add_image("w.nds", {.code = "IRAS", .seed = 1, .items = {30, 626}});
    add_image("b.nds", {.code = "IRBD", .seed = 2, .items = {30}});
    // The box is centred in 32 x 32, at ((32 - 10) / 2, (32 - 11) / 2) = (11, 10).
    expect_sprite(png(call("item_art", {{"item", 30}})), testrom::item_seed(2, 30), 32, 32, 11, 10);
    expect_sprite(png(call("item_art", {{"item", 626}})), testrom::item_seed(1, 626), 32, 32, 11, 10);
    // 627 is past the table, and 31 is in neither image. Both answer null.
    EXPECT_EQ(call("item_art", {{"item", 627}}), nullptr);
    EXPECT_EQ(call("item_art", {{"item", 31}}), nullptr);
}

// Tight crop: the picture is exactly the 10 x 11 box. female picks trainer_seed(4, 1), otherwise
// trainer_seed(4, 0).
TEST_F(ArtCommands, PlayerArtIsTightAndFollowsFemale) {
    add_image("w.nds", {.code = "IRAO", .seed = 4});
    expect_sprite(png(call("player_art", {{"game", "white"}, {"female", true}})), testrom::trainer_seed(4, 1), 10, 11,
                  0, 0);
    expect_sprite(png(call("player_art", {{"game", "white"}, {"female", false}})), testrom::trainer_seed(4, 0), 10, 11,
                  0, 0);
    EXPECT_EQ(call("player_art", {{"game", "black"}, {"female", false}}), nullptr) << "only White images";
}

// bad.nds carries the rejected 7-cell layout and is skipped. The answer comes from ok.nds, seed 2.
TEST_F(ArtCommands, BadgeArt) {
    add_image("bad.nds", {.code = "IRBO", .seed = 1, .badge_cells = 7});
    add_image("ok.nds", {.code = "IRBO", .seed = 2, .badge_cells = 9});
    const json r = call("badge_art", {{"game", "black"}});
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r.begin().key(), "badges");
    // One badge and one outline for each of the eight strip slots.
    ASSERT_EQ(r["badges"].size(), 8u);
    ASSERT_EQ(r["outlines"].size(), 8u);
    for (std::size_t b = 0; b < 8; ++b) {
        // Each badge is 32 x 64 and matches the fixture's badge pixels exactly.
        const Rgba badge = png(r["badges"][b]);
        ASSERT_EQ(badge.width, 32u);
        ASSERT_EQ(badge.height, 64u);
        for (std::size_t y = 0; y < 64; ++y)
            for (std::size_t x = 0; x < 32; ++x) ASSERT_EQ(badge.at(x, y), testrom::badge_pixel(2, b, x, y)) << b;

        // The outline: the strip's darker-than-frame pixels of the slot, columns 1 to 30.
        const Rgba outline = png(r["outlines"][b]);
        // The expected frame colour is taken from the strip pixel at (0, 0) of seed 2.
        const Px frame = testrom::strip_pixel(2, 0, 0);
        ASSERT_EQ(outline.width, 32u);
        ASSERT_EQ(outline.height, 64u);
        std::size_t kept = 0;
        for (std::size_t y = 0; y < 64; ++y)
            for (std::size_t x = 0; x < 32; ++x) {
                // Outline pixel (x, y) of badge b comes from strip pixel (32 * b + x, 96 + y).
                const Px s = testrom::strip_pixel(2, 32 * b + x, 96 + y);
                const bool darker = s[3] && s[0] + s[1] + s[2] < frame[0] + frame[1] + frame[2];
                const Px want = x >= 1 && x <= 30 && darker ? s : CLEAR;
                kept += want[3] != 0;
                ASSERT_EQ(outline.at(x, y), want) << b << ": " << x << "," << y;
            }
        // At least 100 kept pixels, so the outline is not simply empty.
        EXPECT_GT(kept, 100u);
    }
    // No White image is recorded, so this answers null.
    EXPECT_EQ(call("badge_art", {{"game", "white"}}), nullptr);
}

}  // namespace

}  // namespace orvex::rom
