// Recognising cartridge image files and the rows the page shows for them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "nds_test/writers.hpp"
#include "orvex/digest.hpp"
#include "rom/rom.hpp"
#include "rom_fixtures.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using core::RomEntry;
using testrom::Bytes;
using testrom::cart;

namespace {

void write(const fs::path& p, const Bytes& b) { testnds::write_file(p, b); }

// Sets both the access and the modification time to `seconds`. A failed ASSERT here only returns
// from this helper, not from the calling test.
void set_mtime(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A trimmed synthetic "known" dump: the table lists the digest of its padded form.
struct KnownDump {
    // The second argument of cart sets the capacity; Statuses shows capacity 11 on an unknown
    // image reads as damaged, so this one passes only because the table knows it.
    Bytes trimmed = cart("IRBO", 11);  // capacity 11: shorter than its header says
    // The table holds the digest of the padded form, and read() is expected to report this digest
    // for the trimmed file.
    std::string sha1 = testrom::padded_sha1(trimmed);
    // Only the IRBO row matches a file; the IRBJ row is matched by the RomEntry that
    // KnownJapaneseDumpIsVerifiedButNotPlayable builds by hand with that row's digest string.
    std::array<rom::Known, 2> table{{
        {"IRBO", sha1, "Test Black (Here)"},
        {"IRBJ", "0000000000000000000000000000000000000000", "Test Japan"},
    }};
};

// Function-local static: initialised on the first call, so the padded digest is computed once for
// all tests.
const KnownDump& known_dump() {
    static const KnownDump d;
    return d;
}

// Each test gets a fresh temporary root, and the known titles checked below show that
// known_dump().table is the known list for the fixture's tests; the RomCodes and RomHex tests do
// not use it.
class Records : public ::testing::Test {
protected:
    testcore::TempRoot root;
    rom::KnownOverride known{known_dump().table};
    fs::path at(const std::string& name) const { return root.path() / name; }
};

// Each refusal of read(): a folder and a missing path share the "is not a file." text, a 15-byte
// file fails while reading, another code is refused by its code, and a failing reader surfaces the
// OS error text.
TEST_F(Records, ReadRefusals) {
    fs::create_directories(at("folder"));
    write(at("short.nds"), Bytes(15, 0));
    Bytes not_game = cart("IRCO");
    write(at("other.nds"), not_game);
    write(at("unreadable.nds"), cart("IRBO"));
    // Every case goes through this reader, so the errors of the other cases come from the files
    // themselves.
    const files::Reader reader = testcore::failing_on(at("unreadable.nds"));

    const struct {
        std::string name;
        std::string error_prefix;
    } cases[] = {
        {"folder", at("folder").string() + " is not a file."},
        {"missing.nds", at("missing.nds").string() + " is not a file."},
        {"short.nds", "Could not read " + at("short.nds").string() + ": "},
        {"other.nds", "That file is not Kelvari Black or White."},
        {"unreadable.nds", "Could not read " + at("unreadable.nds").string() + ": Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto r = rom::read(reader, at(c.name));
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.name << ": " << r.error();
        // For short.nds only the prefix is fixed; the detail after the colon is not pinned down.
        if (c.name != "short.nds") {
            EXPECT_EQ(r.error(), c.error_prefix) << c.name;
        }
    }
}

// read() fills the path as given, the byte size, the mtime in whole seconds, the SHA-1 hex of the
// file and the four-letter code.
TEST_F(Records, ReadGivesStampDigestAndCode) {
    const Bytes b = cart("IRBJ");
    write(at("j.nds"), b);
    set_mtime(at("j.nds"), 1'700'000'000);
    auto e = rom::read(files::Reader{}, at("j.nds"));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->path, at("j.nds"));
    EXPECT_EQ(e->size, b.size());
    EXPECT_EQ(e->modified, 1'700'000'000u);
    // For an image that is not a known dump the digest is plainly that of the file's bytes.
    EXPECT_EQ(e->sha1, digest::sha1_hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
    EXPECT_EQ(e->code, "IRBJ");

    // Before 1970 counts as no time at all.
    set_mtime(at("j.nds"), -5);
    EXPECT_EQ(rom::read(files::Reader{}, at("j.nds"))->modified, 0u);
}

TEST_F(Records, TrimmedKnownDumpGetsTheKnownDigest) {
    const auto& d = known_dump();
    write(at("trimmed.nds"), d.trimmed);
    auto e = rom::read(files::Reader{}, at("trimmed.nds"));
    ASSERT_TRUE(e) << e.error();
    // The file holds only the trimmed bytes, yet read() reports the padded digest that the table
    // lists.
    EXPECT_EQ(e->sha1, d.sha1);
    // Known dumps are trusted before the size test, so the short copy is not "damaged".
    EXPECT_EQ(rom::status(files::Reader{}, *e), "verified");
    // known() needs both the code and the digest to match, as the two checks below show by
    // changing each one alone.
    ASSERT_NE(rom::known(*e), nullptr);
    EXPECT_EQ(rom::known(*e)->title, "Test Black (Here)");

    // One changed byte past the dump: the padded digest no longer matches.
    Bytes extra = d.trimmed;
    extra.push_back(0x00);
    write(at("extra.nds"), extra);
    auto x = rom::read(files::Reader{}, at("extra.nds"));
    ASSERT_TRUE(x);
    // The longer file keeps the digest of its own bytes; the padded digest is not reported for it.
    EXPECT_EQ(x->sha1, digest::sha1_hex(std::string_view(reinterpret_cast<const char*>(extra.data()), extra.size())));
    EXPECT_EQ(rom::known(*x), nullptr);

    // The digest matches but the code does not: not that known dump.
    RomEntry other = *e;
    // Copying e keeps the matching digest, so only the code differs.
    other.code = "IRAO";
    EXPECT_EQ(rom::known(other), nullptr);
}

// The trimmed dump followed by 0xFF filler up to FULL_SIZE has the same digest as the trimmed
// file, so padded_sha1 agrees with this full-size form. Needs trimmed.size() <= FULL_SIZE, or the
// unsigned subtraction wraps.
TEST_F(Records, FullSizeKnownDumpHasTheSameDigest) {
    const auto& d = known_dump();
    {
        std::ofstream out(at("full.nds"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(d.trimmed.data()), std::streamsize(d.trimmed.size()));
        const std::string ff(1 << 20, '\xFF');
        // Writes in 1 MiB pieces; with 100 bytes left, k is 100 and left drops to 0, ending the
        // loop.
        for (std::uint64_t left = rom::FULL_SIZE - d.trimmed.size(); left > 0;) {
            const auto k = std::min<std::uint64_t>(left, ff.size());
            out.write(ff.data(), std::streamsize(k));
            left -= k;
        }
    }
    auto e = rom::read(files::Reader{}, at("full.nds"));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->size, rom::FULL_SIZE);
    EXPECT_EQ(e->sha1, d.sha1);
}

// The expected digest hashes the head and then zeros in 1 MiB chunks, so read() must hash every
// byte of a 300 MiB file, with no padding or cut.
TEST_F(Records, LargeSparseImageHashesItsOwnBytes) {
    const std::uint64_t size = 300ull << 20;
    const Bytes head = cart("IRBO");
    write(at("big.nds"), head);
    // The bytes added by resize_file read back as zeros.
    fs::resize_file(at("big.nds"), size);

    digest::Sha1 sha;
    sha.update(head.data(), head.size());
    const Bytes zeros(1 << 20, 0);
    for (std::uint64_t left = size - head.size(); left > 0;) {
        const auto k = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
        sha.update(zeros.data(), k);
        left -= k;
    }
    auto e = rom::read(files::Reader{}, at("big.nds"));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->size, size);
    EXPECT_EQ(e->sha1, digest::hex(sha.finish()));
}

// A known dump is verified even when short; a code that is not supported is unsupported; a short
// capacity, a bad CRC or a short header is damaged; anything else is modified.
TEST_F(Records, Statuses) {
    Bytes bad_crc = cart("IRBO");
    // Flipping this one byte turns an otherwise modified image into a damaged one.
    bad_crc[0x15E] ^= 0xFF;
    // With capacity 0 the size test needs exactly 131072 bytes: that size passes as modified,
    // 131071 is damaged.
    Bytes big_enough = cart("IRBO", 0);
    big_enough.resize(131072, 0);
    Bytes one_short = big_enough;
    one_short.pop_back();
    Bytes tiny(100, 0);
    // Only the code at bytes 12 to 15 is set: read() accepts the 100-byte file, yet status() calls
    // it damaged.
    tiny[12] = 'I', tiny[13] = 'R', tiny[14] = 'B', tiny[15] = 'O';

    const struct {
        std::string name;
        Bytes bytes;
        std::string status;
    } cases[] = {
        {"modified", cart("IRBO"), "modified"},
        {"capacity-fits", big_enough, "modified"},
        {"capacity-short", one_short, "damaged"},
        {"capacity-11", cart("IRAF", 11), "damaged"},
        {"bad-crc", bad_crc, "damaged"},
        {"header-short", tiny, "damaged"},
        {"japanese", cart("IRBJ"), "unsupported"},
        {"korean", cart("IRAK"), "unsupported"},
        {"known", known_dump().trimmed, "verified"},
    };
    for (const auto& c : cases) {
        write(at(c.name), c.bytes);
        auto e = rom::read(files::Reader{}, at(c.name));
        ASSERT_TRUE(e) << c.name << ": " << e.error();
        EXPECT_EQ(rom::status(files::Reader{}, *e), c.status) << c.name;
    }
    // The entry is read before the file is removed; then status() says missing and refresh() gives
    // none.
    auto gone = rom::read(files::Reader{}, at("modified"));
    fs::remove(at("modified"));
    EXPECT_EQ(rom::status(files::Reader{}, *gone), "missing");
    EXPECT_FALSE(rom::refresh(files::Reader{}, *gone));
}

TEST_F(Records, KnownJapaneseDumpIsVerifiedButNotPlayable) {
    // Size and time are made up: status() goes by the entry's recorded digest and code, not by the
    // bytes on disk.
    const RomEntry j{at("j.nds"), 1, 1, "0000000000000000000000000000000000000000", "IRBJ"};
    write(j.path, cart("IRBJ"));
    EXPECT_EQ(rom::status(files::Reader{}, j), "verified");
    // Verified, yet not playable: a Japanese code keeps even a known dump out of the playable
    // list, while views still shows its table title and language.
    EXPECT_TRUE(rom::playable(files::Reader{}, {j}).empty());
    auto v = rom::views(files::Reader{}, {j});
    EXPECT_EQ(v[0].name, "Test Japan");
    EXPECT_EQ(v[0].language, "Japanese");
}

// An empty game means black and an empty language English; the game matches in any case ("White");
// both Japanese scripts give none.
TEST(RomCodes, CodeFor) {
    const struct {
        std::string game, language;
        std::optional<std::string> code;
    } cases[] = {
        {"", "", "IRBO"},
        {"black", "es", "IRBS"},
        {"White", "en", "IRBO"},
        {"white", "", "IRAO"},
        {"white", "fr", "IRAF"},
        {"", "de", "IRBD"},
        {"", "it", "IRBI"},
        {"white", "ja-kanji", std::nullopt},
        {"", "ja-kana", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rom::code_for(c.game, c.language), c.code) << c.game << "/" << c.language;
}

// The third letter picks Black or White and the fourth the language, an unknown letter giving
// "Unknown"; codes under four characters come back unchanged, and the first two letters are not
// checked ("XXAP").
TEST(RomCodes, DescribeAndLanguageNames) {
    const struct {
        std::string code, text;
    } cases[] = {
        {"IRBO", "Black, English"},  {"IRAK", "White, Korean"}, {"IRBX", "Black, Unknown"}, {"IR", "IR"},
        {"IRAJ", "White, Japanese"}, {"IRBF", "Black, French"}, {"XXAP", "White, English"},
    };
    for (const auto& c : cases) EXPECT_EQ(rom::describe(c.code), c.text) << c.code;
    EXPECT_TRUE(rom::supported("IRAS"));
    EXPECT_FALSE(rom::supported("IRAJ"));
    EXPECT_FALSE(rom::supported("IRCO"));
    // supported() refuses five characters, a Japanese code and a third letter that is neither A
    // nor B.
    EXPECT_FALSE(rom::supported("IRBOX"));
}

// with_code prefers a known dump over list order, otherwise takes the first usable entry in list
// order, skipping damaged ones and files that are gone; none when no entry is usable.
TEST_F(Records, WithCodePrefersKnownDumpThenListOrder) {
    write(at("mod.nds"), cart("IRBO"));
    write(at("mod2.nds"), cart("IRBO"));
    write(at("known.nds"), known_dump().trimmed);
    write(at("damaged.nds"), cart("IRBO", 12));
    const RomEntry mod = *rom::read(files::Reader{}, at("mod.nds"));
    const RomEntry mod2 = *rom::read(files::Reader{}, at("mod2.nds"));
    const RomEntry known = *rom::read(files::Reader{}, at("known.nds"));
    const RomEntry damaged = *rom::read(files::Reader{}, at("damaged.nds"));
    // The known digest but a path never written, so it must be passed over for mod.
    RomEntry known_gone = known;
    known_gone.path = at("gone.nds");

    const auto pick = [](const std::vector<RomEntry>& list, std::string_view code) -> std::optional<fs::path> {
        const RomEntry* e = rom::with_code(files::Reader{}, list, code);
        if (!e) return std::nullopt;
        return e->path;
    };
    EXPECT_EQ(pick({mod, known}, "IRBO"), at("known.nds"));
    EXPECT_EQ(pick({mod2, mod}, "IRBO"), at("mod2.nds"));
    EXPECT_EQ(pick({known_gone, mod}, "IRBO"), at("mod.nds"));
    EXPECT_EQ(pick({damaged}, "IRBO"), std::nullopt);
    EXPECT_EQ(pick({mod}, "IRAO"), std::nullopt);
    EXPECT_EQ(pick({damaged, mod}, "IRBO"), at("mod.nds"));
    const std::vector<RomEntry> list{damaged, mod2};
    // for_game returns the address of an element of `list`, here mod2 after skipping damaged, so
    // the vector must outlive the pointer.
    EXPECT_EQ(rom::for_game(files::Reader{}, list), &list[1]);
}

TEST_F(Records, ViewsMarkTheImageGivenToTheGame) {
    write(at("black.nds"), cart("IRBO"));
    write(at("white.nds"), cart("IRAO"));
    write(at("odd.nds"), cart("IRBX"));
    const RomEntry black = *rom::read(files::Reader{}, at("black.nds"));
    const RomEntry white = *rom::read(files::Reader{}, at("white.nds"));
    const RomEntry odd = *rom::read(files::Reader{}, at("odd.nds"));
    RomEntry same_path = black;
    // An extra "." component and a changed digest still mark the image in use, so the match goes
    // by path, not digest.
    same_path.path = root.path() / "." / "black.nds";
    same_path.sha1 = "changed";
    RomEntry short_code = white;
    // A three-letter code gives no game and the language "Unknown".
    short_code.code = "IRA";

    const auto v = rom::views(files::Reader{}, {white, black, odd, same_path, short_code});
    ASSERT_EQ(v.size(), 5u);
    // The full shape of a row: keys in this order, name null without a known title, inUse false
    // for the White image.
    EXPECT_EQ(rom::to_json(v[0]).dump(),
              R"({"path":")" + white.path.string() +
                  R"(","game":"white","language":"English","status":"modified","name":null,"inUse":false})");
    EXPECT_TRUE(v[1].in_use);
    EXPECT_EQ(v[1].game, rom::Game::black);
    EXPECT_FALSE(v[2].in_use);
    EXPECT_EQ(v[2].language, "Unknown");
    EXPECT_EQ(v[2].status, "unsupported");
    EXPECT_TRUE(v[3].in_use) << "same path, component by component";
    EXPECT_EQ(v[4].game, std::nullopt);
    EXPECT_EQ(v[4].language, "Unknown");

    // Without a usable English Black image nothing is in use.
    for (const auto& row : rom::views(files::Reader{}, {white, odd})) EXPECT_FALSE(row.in_use);
}

// files() lists a folder's .nds files in any letter case, and links to them, sorted by name; a
// folder named d.nds, ".nds", other extensions and dangling links are left out. A file or a
// missing path comes back as itself.
TEST_F(Records, FilesOfAFolder) {
    fs::create_directories(at("lib/d.nds"));
    for (const char* n : {"b.NDS", "a.nds", "c.nd", ".nds", "e.nds.txt", "f.Nds"}) write(at("lib") / n, Bytes{1});
    fs::create_symlink(at("lib/a.nds"), at("lib/link.nds"));
    fs::create_symlink(at("lib/none"), at("lib/dangling.nds"));

    const auto got = rom::files(at("lib").string());
    const std::vector<fs::path> want{at("lib/a.nds"), at("lib/b.NDS"), at("lib/f.Nds"), at("lib/link.nds")};
    EXPECT_EQ(got, want);

    EXPECT_EQ(rom::files(at("lib/a.nds").string()), std::vector<fs::path>{at("lib/a.nds")});
    EXPECT_EQ(rom::files(at("nothing").string()), std::vector<fs::path>{at("nothing")});
}

// refresh() keeps the old record while size and mtime match, without rereading, though the code
// changed from IRBO to IRBD; a new mtime makes it reread the file.
TEST_F(Records, RefreshDigestsOnlyChangedFiles) {
    write(at("a.nds"), cart("IRBO"));
    set_mtime(at("a.nds"), 1'000'000);
    const RomEntry old = *rom::read(files::Reader{}, at("a.nds"));

    // Same size and time: the record is kept even though the bytes changed.
    write(at("a.nds"), cart("IRBD"));
    set_mtime(at("a.nds"), 1'000'000);
    auto same = rom::refresh(files::Reader{}, old);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, old);

    set_mtime(at("a.nds"), 2'000'000);
    auto fresh = rom::refresh(files::Reader{}, old);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->code, "IRBD");
    EXPECT_EQ(fresh->modified, 2'000'000u);

    // No longer a cartridge image: none.
    write(at("a.nds"), Bytes(64, 'x'));
    EXPECT_FALSE(rom::refresh(files::Reader{}, old));
}

// move_legacy appends black and then white after the existing entries with no check for duplicates
// and clears both keys; a key whose file is gone is just cleared. It returns true when a key was
// set, false when neither was.
TEST_F(Records, MoveLegacyKeys) {
    write(at("black.nds"), cart("IRBO"));
    write(at("white.nds"), cart("IRAO"));
    core::Settings s;
    s.roms.push_back(*rom::read(files::Reader{}, at("black.nds")));
    s.rom_white = at("white.nds");
    s.rom_black = at("black.nds");
    EXPECT_TRUE(rom::move_legacy(files::Reader{}, s));
    EXPECT_FALSE(s.rom_black);
    EXPECT_FALSE(s.rom_white);
    ASSERT_EQ(s.roms.size(), 3u) << "appended without a check against the list";
    EXPECT_EQ(s.roms[1].code, "IRBO");
    EXPECT_EQ(s.roms[2].code, "IRAO");

    core::Settings gone;
    gone.rom_white = at("nowhere.nds");
    EXPECT_TRUE(rom::move_legacy(files::Reader{}, gone));
    EXPECT_TRUE(gone.roms.empty());
    EXPECT_FALSE(gone.rom_white);

    core::Settings none;
    EXPECT_FALSE(rom::move_legacy(files::Reader{}, none));
}

TEST(RomHex, LowerCaseTwoDigitsPerByte) {
    const std::uint8_t b[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(rom::hex(b), "0aff00");
}

}  // namespace

}  // namespace orvex::rom
