// Writes a small seed corpus for each fuzz target into the folder given (one sub-folder per target).
#include <filesystem>
#include <iostream>

#include "nds_test/writers.hpp"

using namespace orvex::testnds;

// Expects exactly one argument, the output folder. Any other count prints usage and returns 2
// without writing anything.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: nds_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    int n = 0;
    // The counter n is shared by every call, so names keep counting across targets: the three lz
    // seeds are seed0 to seed2, and the blz seed is seed3.
    const auto seed = [&](const char* target, const Bytes& b) {
        std::filesystem::create_directories(root / target);
        write_file(root / target / ("seed" + std::to_string(n++)), b);
    };
    // Nitro targets take an even first byte to wrap the rest as one block.
    const auto block_of = [](const Bytes& file) {
        // Offset 24 is where the first block's payload starts in a file from nitro_file: a 16-byte
        // file header plus the block's 8-byte tag and size. The leading 0 is the even selector
        // byte.
        Bytes out{0};
        if (file.size() > 24) out.insert(out.end(), file.begin() + 24, file.end());
        return out;
    };

    const Bytes text = text_bytes("the quick brown fox jumps over the lazy dog, the quick brown fox again and again");
    seed("lz", lz10(text));
    seed("lz", lz11(text));
    seed("lz", lz11(Bytes(5000, 7)));
    Bytes code;
    // A repeating byte pattern, so backward LZ shrinks it; blz_file throws if the data does not
    // shrink.
    for (int i = 0; i < 600; ++i) code.push_back(std::uint8_t(i % 7 * 3 + i / 100));
    seed("blz", blz_file(code, 8, 1));

    const Bytes pal = palette_file({0x7FFF, 0x001F, 0x03E0, 0x7C00});
    const Bytes gfx = ncgr_file(pack4(Bytes(128, 3)), 2, 1, false);
    const Bytes cells =
        ncer_file({{{0x00F0, 0x41F0, 0x0401}, {0x0300, 0x8000, 0x2002}}, {{0x4000, 0x1000, 3}}}, 0, true);
    const Bytes screen = nscr_file(16, 16, {0x0001, 0x0402, 0x0803, 0x1004});
    seed("narc", narc_file({pal, gfx, lz10(cells), Bytes{}}));
    seed("nclr", block_of(pal));
    // Odd selector byte 1, followed by the whole palette file with its headers, rather than just
    // its block.
    Bytes raw_pal{1};
    raw_pal.insert(raw_pal.end(), pal.begin(), pal.end());
    seed("nclr", raw_pal);
    seed("ncgr", block_of(gfx));
    seed("ncgr", block_of(ncgr_file(Bytes(128, 5), 2, 1, true, true)));
    seed("ncer", block_of(cells));
    seed("nscr", block_of(screen));
    seed("nscr", block_of(nscr_file(512, 8, Units(2048, 0x1001))));
    const Bytes bank =
        bank_file({{utf16(u"Harbour Town"), {'A', 0xFFFE, 0xF000, 0x100, 1, 2}, packed({'P', 300, 257})}});
    seed("msg", bank);

    RomBuilder rom;
    rom.add("a/0/1/2", narc_file({Bytes(96, 0)})).add("a/0/0/2", narc_file({bank})).add("d/e/f", text);
    rom.arm9 = blz_file(code, 4, 0);
    seed("rom", rom.build());

    Bytes save_input;
    // One byte per position over the combined lengths of the player, party, location and progress
    // blocks, 1,828 bytes in all.
    for (int i = 0; i < 0x68 + 0x534 + 0x9C + 0xEC; ++i) save_input.push_back(std::uint8_t(i * 31));
    seed("save", save_input);
    // An empty player block, then a party of one record.
    const auto rec = party_record(Record{});
    // Offset 0x68 + 4 holds the party count, set to 1 here. The result is zero-padded to 1,836
    // bytes, 8 more than the plain seed.
    Bytes with_party(0x68 + 8, 0);
    with_party[0x68 + 4] = 1;
    with_party.insert(with_party.end(), rec.begin(), rec.end());
    with_party.resize(0x68 + 0x534 + 0x9C + 0xEC + 8, 0);
    seed("save", with_party);
    return 0;
}
