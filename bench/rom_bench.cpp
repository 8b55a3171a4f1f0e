// Cartridge image benchmarks: recognising a 256 MiB image against sha1sum on the same
// file, rom_library over 50 unchanged records, and the five art commands on an image
// with realistically sized archives, alone and 16 at once. `rom_bench --peak` prints
// the peak memory of each operation instead: the growth of a fresh child process's
// high-water mark (VmHWM) over its resident size when the operation starts.
// `rom_bench --first-call` compares a whole process that runs orvex::rom::read once
// (`rom_bench --read IMAGE`) with a whole `openssl sha1` of the same image.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rom_fixtures.hpp"
#include "whole_process.hpp"
#include "core/app.hpp"
#include "core/settings.hpp"
#include "nds_test/writers.hpp"
#include "orvex/digest.hpp"
#include "rom/art.hpp"
#include "rom/commands.hpp"
#include "rom/rom.hpp"

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

// Shared by the helper processes of --peak (children leave with _exit, so only the
// first process removes it).
const fs::path& dir() {
    static const fs::path d = [] {
        fs::path p = fs::temp_directory_path() / "orvex-rom-bench";
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / "orvex-rom-bench", ec);
        });
        return p;
    }();
    return d;
}

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

// Resets VmHWM to the current resident size and returns that size.
long start_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS:");
}

// A complete-size image: a valid header, then pseudo-random bytes.
const fs::path& full_image() {
    static const fs::path p = [] {
        const fs::path f = dir() / "full.nds";
        if (fs::exists(f)) return f;
        std::ofstream out(f, std::ios::binary);
        const auto head = testrom::cart("IRBO");
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        std::mt19937_64 rng(7);
        std::vector<std::uint64_t> chunk(1 << 17);
        for (std::uint64_t left = rom::FULL_SIZE - head.size(); left > 0;) {
            for (auto& v : chunk) v = rng();
            const auto k = std::min<std::uint64_t>(left, chunk.size() * 8);
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(k));
            left -= k;
        }
        return f;
    }();
    return p;
}

void BM_RomRead256MiB(benchmark::State& state) {
    const fs::path& f = full_image();
    (void)rom::read(files::Reader{}, f);  // warm the page cache like sha1sum's first run
    for (auto _ : state) {
        auto e = rom::read(files::Reader{}, f);
        if (!e) state.SkipWithError(e.error().c_str());
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * rom::FULL_SIZE));
}
BENCHMARK(BM_RomRead256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Sha1sum256MiB(benchmark::State& state) {
    const std::string cmd = "sha1sum '" + full_image().string() + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha1sum failed");
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * rom::FULL_SIZE));
}
BENCHMARK(BM_Sha1sum256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A trimmed image (8 MiB): one pass over the file plus 248 MiB of padding from memory.
void BM_RomReadTrimmed8MiB(benchmark::State& state) {
    const fs::path f = dir() / "trimmed.nds";
    auto b = testrom::cart("IRBO");
    b.resize(8 << 20, 0x11);
    testnds::write_file(f, b);
    for (auto _ : state) benchmark::DoNotOptimize(rom::read(files::Reader{}, f));
}
BENCHMARK(BM_RomReadTrimmed8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RomLibrary50Unchanged(benchmark::State& state) {
    const fs::path root = dir() / "lib";
    core::Settings s;
    for (int i = 0; i < 50; ++i) {
        std::string name = "c";  // built in steps: GCC 12 warns falsely on "c" + std::string
        name += std::to_string(i);
        name += ".nds";
        const fs::path p = root / name;
        fs::create_directories(root);
        testnds::write_file(p, testrom::cart(i % 2 ? "IRAO" : "IRBO"));
        s.roms.push_back(*rom::read(files::Reader{}, p));
    }
    core::App app(core::layout::Layout{root / "data"}, s);
    for (auto _ : state) {
        auto r = rom::cmd::library(app);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RomLibrary50Unchanged)->Unit(benchmark::kMicrosecond);

// An image whose archives are about as large as the game's: 1.5 KiB per member, so
// the battle sprite archive (12,899 members) is about 19 MiB.
const fs::path& art_file() {
    static const fs::path p = [] {
        const fs::path f = dir() / "art.nds";
        if (fs::exists(f)) return f;
        testrom::ArtOptions o;
        o.filler = 1536;
        testnds::write_file(f, testrom::art_image(o));
        return f;
    }();
    return p;
}

core::App& art_app() {
    static core::App app = [] {
        core::Settings s;
        s.roms.push_back(core::RomEntry{art_file(), fs::file_size(art_file()), 1, "x", "IRBO"});
        return core::App(core::layout::Layout{dir() / "art-data"}, s);
    }();
    return app;
}

nlohmann::ordered_json run_art(int which) {
    core::App& app = art_app();
    switch (which) {
        case 0: return rom::cmd::cover_art(app, "black");
        case 1: return rom::cmd::species_art(app, 643, "black");
        case 2: return rom::cmd::item_art(app, 30);
        case 3: return rom::cmd::badge_art(app, "black");
        default: return rom::cmd::player_art(app, "black", true);
    }
}
const char* const ART_NAMES[] = {"cover_art", "species_art", "item_art", "badge_art", "player_art"};

void BM_Art(benchmark::State& state) {
    const int which = int(state.range(0));
    state.SetLabel(ART_NAMES[which]);
    if (run_art(which).is_null()) state.SkipWithError("no picture");
    for (auto _ : state) benchmark::DoNotOptimize(run_art(which));
}
BENCHMARK(BM_Art)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Art16AtOnce(benchmark::State& state) {
    const int which = int(state.range(0));
    state.SetLabel(ART_NAMES[which]);
    (void)run_art(which);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) threads.emplace_back([which] { benchmark::DoNotOptimize(run_art(which)); });
        for (auto& t : threads) t.join();
    }
}
BENCHMARK(BM_Art16AtOnce)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs f in a child process forked from this one and answers the number f gives
// there (-1 when the child gives none).
template <class F>
double in_child(F f) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const double got = f();
        (void)!::write(fds[1], &got, sizeof got);
        ::_exit(0);
    }
    double got = -1;
    (void)!::read(fds[0], &got, sizeof got);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    return got;
}

// Runs f in a child process forked from this one (which has not run it before) and
// answers the growth of the child's peak resident size over its size at the start.
template <class F>
double child_peak_mib(F f) {
    return in_child([&] {
        const long start = start_peak();
        f();
        return double(status_kib("VmHWM:") - start) / 1024.0;
    });
}

// --peak: the peak memory of one call of each operation, each in a fresh child so
// that no heap left resident by an earlier run hides the growth.
int peak_report() {
    // Make the files in a child too, so this process never holds their bytes.
    child_peak_mib([] {
        (void)full_image();
        (void)art_file();
    });
    (void)art_app();
    // Load the digest code and the PNG writer once here: one-time library set-up is
    // not what is measured.
    (void)digest::sha1_hex("warm");
    (void)nds::encode_png(nds::Rgba::make(1, 1));
    std::printf("rom::read 256 MiB: %.2f MiB\n",
                child_peak_mib([] { (void)rom::read(files::Reader{}, full_image()); }));
    const fs::path trimmed = dir() / "trimmed.nds";
    child_peak_mib([&] {
        auto b = testrom::cart("IRBO");
        b.resize(8 << 20, 0x11);
        testnds::write_file(trimmed, b);
    });
    std::printf("rom::read 8 MiB trimmed: %.2f MiB\n",
                child_peak_mib([&] { (void)rom::read(files::Reader{}, trimmed); }));
    for (int which = 0; which < 5; ++which) {
        std::printf("%s: %.2f MiB alone, ", ART_NAMES[which], child_peak_mib([&] { (void)run_art(which); }));
        std::printf("%.2f MiB 16 at once\n", child_peak_mib([&] {
                        std::vector<std::thread> threads;
                        for (int i = 0; i < 16; ++i) threads.emplace_back([which] { (void)run_art(which); });
                        for (auto& t : threads) t.join();
                    }));
    }
    return 0;
}

// --first-call: a whole process that recognises the 256 MiB image (this program with
// --read) against a whole `openssl sha1` of the same file, alternating which goes
// first, in one run. Both start from a warm page cache and pay their own start-up.
int first_call_report() {
    child_peak_mib([] { (void)full_image(); });
    const std::string image = full_image().string();
    const std::vector<std::string> ours_cmd{"/proc/self/exe", "--read", image};
    const std::vector<std::string> theirs_cmd{"openssl", "sha1", image};
    if (whole_process_ms(theirs_cmd) < 0 || whole_process_ms(ours_cmd) < 0) return 1;  // also warms the cache
    return compare_alternating(ours_cmd, "a process that runs rom::read, 256 MiB", theirs_cmd, "openssl sha1, 256 MiB",
                               11, [] {})
               ? 0
               : 1;
}

}  // namespace

}  // namespace orvex::bench

using namespace orvex::bench;

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--peak") return peak_report();
    if (argc > 1 && std::string(argv[1]) == "--first-call") return first_call_report();
    if (argc > 2 && std::string(argv[1]) == "--read") return orvex::rom::read(orvex::files::Reader{}, argv[2]) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
