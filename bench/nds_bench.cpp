// DS library benchmarks: decompression throughput, opening a large image, drawing a
// sprite with its PNG, and reading a save file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "nds/graphics.hpp"
#include "nds/image.hpp"
#include "nds/lz.hpp"
#include "nds/rom.hpp"
#include "nds/save.hpp"
#include "nds_test/writers.hpp"

namespace orvex::bench {

namespace {

using namespace nds;
using namespace testnds;

// About 4 MiB of game-like data: runs, repeated records and some noise.
const Bytes& sample_data() {
    // Built once, on the first call, with a fixed seed, so every run and every codec compresses
    // the same bytes. The loop stops at the first size of at least 4 MiB and overshoots it by at
    // most 79 bytes.
    static const Bytes data = [] {
        Bytes out;
        std::mt19937 rng(42);
        while (out.size() < (4u << 20)) {
            // Cases 2 and 3 both take the default branch, so half of the draws add noise.
            switch (rng() % 4) {
                // A run of one byte repeated 16 to 79 times.
                case 0: out.insert(out.end(), 16 + rng() % 64, std::uint8_t(rng())); break;
                case 1: {
                    // Once more than 4096 bytes exist, this copies 8 to 47 bytes from up to 4000
                    // bytes back; before that it copies from the start. The clamp to out.size() -
                    // from makes the copy empty while out is empty. Indexing, rather than holding
                    // iterators, keeps the copy valid when push_back reallocates.
                    const std::size_t from = out.size() > 4096 ? out.size() - 1 - rng() % 4000 : 0;
                    const std::size_t n = std::min<std::size_t>(8 + rng() % 40, out.size() - from);
                    for (std::size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
                    break;
                }
                default:
                    // 24 bytes, each below 16, as low-variety noise.
                    for (int i = 0; i < 24; ++i) out.push_back(std::uint8_t(rng() % 16));
            }
        }
        return out;
    }();
    return data;
}

// Times lz::decompress on packed. out keeps the size of the last result, so throughput counts
// decompressed bytes. The ratio is decompressed size over packed size: 4 MiB from 1 MiB gives 4.
void decompress_bench(benchmark::State& state, const Bytes& packed) {
    std::size_t out = 0;
    for (auto _ : state) {
        auto r = lz::decompress(packed);
        out = r->size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * out));
    state.counters["ratio"] = double(out) / double(packed.size());
}

void BM_Lz10(benchmark::State& state) {
    // Static, so the compression is done once per process and stays outside the timed loop.
    static const Bytes packed = lz10(sample_data());
    decompress_bench(state, packed);
}
void BM_Lz11(benchmark::State& state) {
    static const Bytes packed = lz11(sample_data());
    decompress_bench(state, packed);
}
void BM_Blz(benchmark::State& state) {
    // The same loop as decompress_bench, but it calls blz::decompress and reports no ratio
    // counter.
    static const Bytes packed = blz_file(sample_data(), 0x4000, 0);
    std::size_t out = 0;
    for (auto _ : state) {
        auto r = blz::decompress(packed);
        out = r->size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * out));
}

// Counts what is read from the file.
class Counting : public Storage {
public:
    // n is held by reference, so the caller owns the counter, which must outlive this storage.
    Counting(std::unique_ptr<Storage> s, std::atomic<std::uint64_t>& n) : s_(std::move(s)), n_(n) {}
    std::uint64_t len() const override { return s_->len(); }
    std::expected<Bytes, std::string> read_at(std::uint64_t off, std::size_t len) const override {
        // The requested length is added before the read is forwarded, so the count is what was
        // asked for.
        n_ += len;
        return s_->read_at(off, len);
    }

private:
    std::unique_ptr<Storage> s_;
    std::atomic<std::uint64_t>& n_;
};

// A 512 MiB sparse image whose archive of 64 KiB lies near its end.
std::filesystem::path big_image() {
    // Built once per process and named by the process id, so parallel runs use separate files. The
    // Cleanup object below removes the file at exit.
    static const std::filesystem::path path = [] {
        RomBuilder b;
        // Makes 300 files named by the digits of i: i = 123 gives "a/1/2/3" and i = 299 gives
        // "a/2/9/9".
        for (int i = 0; i < 300; ++i)
            b.add("a/" + std::to_string(i / 100) + "/" + std::to_string(i / 10 % 10) + "/" + std::to_string(i % 10),
                  Bytes(16, 1));
        Bytes img = b.build();
        // Move file "a/2/9/9" (the last id) to 500 MiB.
        const std::size_t fat = img[0x48] | img[0x49] << 8 | img[0x4A] << 16 | std::size_t(img[0x4B]) << 24;
        const std::size_t last = fat + 299 * 8;
        set32(img, last, 500u << 20);
        set32(img, last + 4, (500u << 20) + 65536);
        auto p = std::filesystem::temp_directory_path() / ("nds_bench_" + std::to_string(::getpid()) + ".nds");
        write_file(p, img);
        // Growing the file past the built bytes leaves the rest unwritten, so the image reaches
        // 512 MiB and the moved file's range lies inside it.
        std::filesystem::resize_file(p, 512ull << 20);
        return p;
    }();
    return path;
}

void BM_RomOpenAndOneFile(benchmark::State& state) {
    const auto path = big_image();
    std::atomic<std::uint64_t> read_open{0}, read_file{0};
    for (auto _ : state) {
        // Each round uses a fresh counter and a fresh storage. read_open is the bytes read by
        // from_storage; read_file is the extra bytes read for the one file.
        std::atomic<std::uint64_t> n{0};
        auto storage = FileStorage::open(files::Reader{}, path);
        auto rom = Rom::from_storage(std::make_unique<Counting>(std::move(*storage), n));
        read_open = n.load();
        auto f = rom->file("a/2/9/9");
        read_file = n.load() - read_open;
        benchmark::DoNotOptimize(f);
    }
    // These counters show the last round's byte counts, not sums.
    state.counters["bytes_read_open"] = double(read_open.load());
    state.counters["bytes_read_file"] = double(read_file.load());
}

// A 64x64 sprite made of four 32x32 objects over 4-bit tiles.
struct Sprite {
    Ncer bank;
    Ncgr gfx;
    Palette pal;
    // The bank holds one cell built from four objects. 2048 pixel bytes hold 4096 four-bit pixels,
    // enough for 64x64, and about a third of the bytes are zero.
    Sprite() {
        auto b = Ncer::parse(
            ncer_file({{{0x00E0, 0x81E0, 0}, {0x00E0, 0x8000, 16}, {0x0000, 0x81E0, 32}, {0x0000, 0x8000, 48}}}, 0));
        bank = *b;
        Bytes px;
        std::mt19937 rng(1);
        for (int i = 0; i < 64 * 32; ++i) px.push_back(std::uint8_t(rng() % 3 == 0 ? 0 : rng()));
        gfx = *Ncgr::parse(ncgr_file(px, 0xFFFF, 0xFFFF, false));
        Units colours;
        // Sixteen colours, one for each four-bit pixel value.
        for (int i = 0; i < 16; ++i) colours.push_back(std::uint16_t(i * 0x0842));
        pal = *Palette::parse(palette_file(colours));
    }
};

void BM_RenderSprite(benchmark::State& state) {
    // Static, so parsing happens once and only render_cell is timed.
    static const Sprite s;
    for (auto _ : state) {
        auto img = render_cell(s.bank, s.bank.cells[0], s.gfx, s.pal, 0);
        benchmark::DoNotOptimize(img);
    }
}

void BM_RenderSpriteAndPng(benchmark::State& state) {
    static const Sprite s;
    std::size_t png_size = 0;
    for (auto _ : state) {
        auto img = render_cell(s.bank, s.bank.cells[0], s.gfx, s.pal, 0);
        auto png = encode_png(img.image);
        png_size = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(png_size);
}

void BM_SaveRead(benchmark::State& state) {
    static const Bytes file = [] {
        SaveBuilder b;
        // Both copies hold six default records and differ only in counter.
        b.first.party.assign(6, Record{});
        b.second = b.first;
        b.second.counter = 2;
        return b.build();
    }();
    for (auto _ : state) {
        auto s = save::read(file);
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_Lz10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RomOpenAndOneFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSpriteAndPng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveRead)->Unit(benchmark::kMicrosecond);

// Its destructor runs at program exit and removes the image big_image made, using the same name
// built from the process id. If no image was made, remove just returns false.
struct Cleanup {
    ~Cleanup() {
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                ("nds_bench_" + std::to_string(::getpid()) + ".nds"));
    }
} cleanup;

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
