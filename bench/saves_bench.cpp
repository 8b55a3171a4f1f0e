// Save slots and data moves, run by hand:
//   ./bench/saves_bench --benchmark_filter=Saves      (a profile with 10 slots)
//   ./bench/saves_bench --benchmark_filter=Move       (500 MiB in 2,000 files)
// The move compares the launcher's staged copy and check with `cp -a` followed by
// `diff -rq` over the same tree in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "places_fixture.hpp"
#include "core_testsupport.hpp"
#include "core/profile.hpp"
#include "datamove/datamove.hpp"
#include "main/commands_table.hpp"
#include "nds_test/writers.hpp"
#include "saves/saves.hpp"

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

// A profile "Black" with 10 slots and one Black image with 600 place names.
struct SavesSetup {
    // Builds ten slot files under the profile's "saves" folder and one image file, then points the
    // settings at that image; each benchmark builds this once, before its timed loop.
    SavesSetup() {
        core::profile::ensure_default(files::Reader{}, h.root.path());
        const fs::path saves = h.app.layout.profile("Black") / "saves";
        for (std::uint32_t slot = 1; slot <= 10; ++slot) {
            testnds::SaveBuilder b;
            // Each slot gets a different zone, slot times 7, so slot 1 holds 7 and slot 10 holds
            // 70, and a party of six default records.
            b.first.zone = static_cast<std::uint16_t>(slot * 7);
            b.first.party = std::vector<testnds::Record>(6);
            const fs::path p = saves::slot_path(saves, slot);
            fs::create_directories(p.parent_path());
            testnds::write_file(p, b.build());
        }
        std::vector<std::u16string> names;
        // Names cycle through "Place A" to "Place Z". With 600 names over 26 letters, A and B
        // appear 24 times and every other letter 23 times.
        for (int i = 0; i < 600; ++i)
            names.push_back(u"Place " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
        image = h.root.path() / "black.nds";
        testnds::write_file(image, testsaves::image_with_places(names, "IRBO"));
        point_at(image);
    }
    void point_at(const fs::path& p) {
        // Replaces the whole ROM list, so after each call exactly one entry, with the code "IRBO",
        // is configured.
        h.app.with_settings([&](core::Settings& s) { s.roms = {core::RomEntry{.path = p, .code = "IRBO"}}; });
    }
    testcore::Harness h{main::table()};
    fs::path image;
};

void BM_SavesFirstCall(benchmark::State& state) {
    SavesSetup s;
    int n = 0;
    for (auto _ : state) {
        // A new path each time: the place-name cache has not seen it yet.
        state.PauseTiming();
        // The counter makes every link name new (image-0.nds, image-1.nds, ...). Links are not
        // removed, so they pile up in the root during the run.
        const fs::path link = s.h.root.path() / ("image-" + std::to_string(n++) + ".nds");
        // A hard link gives a new path to the same bytes without writing the image again. Making
        // the link and repointing the settings both stay outside the timing.
        fs::create_hard_link(s.image, link);
        s.point_at(link);
        state.ResumeTiming();
        auto r = s.h.call("saves", {{"profile", "Black"}});
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SavesFirstCall)->Unit(benchmark::kMicrosecond);

void BM_SavesCached(benchmark::State& state) {
    SavesSetup s;
    // One untimed call comes first, so every timed call repeats a call already made with the same
    // image path, which is the case the first-call benchmark avoids.
    s.h.call("saves", {{"profile", "Black"}});
    for (auto _ : state) {
        auto r = s.h.call("saves", {{"profile", "Black"}});
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SavesCached)->Unit(benchmark::kMicrosecond);

// ---- moving 500 MiB in 2,000 files ----

struct Tree {
    Tree() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must live in a mutable
        // string; on failure the program aborts.
        std::string tmpl = (fs::temp_directory_path() / "orvex-move-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        // 20 folders of 100 files of 256 KiB each make 2,000 files and 500 MiB, the size the byte
        // counts below assume.
        std::string block(256 * 1024, '\0');
        std::uint64_t x = 88172645463325252ull;
        for (int folder = 0; folder < 20; ++folder) {
            const fs::path sub = dir / "src" / ("folder" + std::to_string(folder));
            fs::create_directories(sub);
            for (int file = 0; file < 100; ++file) {
                for (std::size_t i = 0; i < block.size(); i += 8) {
                    // A shift-and-xor generator refills the whole block for every file, so no two
                    // files share content.
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    std::memcpy(block.data() + i, &x, 8);
                }
                std::ofstream(sub / ("file" + std::to_string(file) + ".bin"), std::ios::binary) << block;
            }
        }
        std::ofstream(dir / "src" / "orvex_manifest.json") << "{}";
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

Tree& tree() {
    // Built on first use and kept until exit, so the tree is written once and shared by both move
    // benchmarks, before either timed loop starts.
    static Tree t;
    return t;
}

void BM_MoveStagedCopy(benchmark::State& state) {
    const fs::path src = tree().dir / "src";
    const fs::path out = tree().dir / "copy";
    for (auto _ : state) {
        // The output folder is removed at the end of every iteration, so it is made again here.
        fs::create_directories(out);
        auto copied = datamove::copy_tree(files::Reader{}, src, out);
        if (!copied) state.SkipWithError(copied.error().c_str());
        auto same = datamove::verify(files::Reader{}, src, out, out);
        if (!same) state.SkipWithError(same.error().c_str());
        state.PauseTiming();
        fs::remove_all(out);
        ::sync();
        state.ResumeTiming();
    }
    // Each iteration moves the tree once, so the reported rate is iterations times 500 MiB over
    // the measured time.
    state.SetBytesProcessed(state.iterations() * 500LL * 1024 * 1024);
}
// UseRealTime counts wall-clock time, including time spent waiting on the disk, rather than the
// CPU time of the benchmark thread.
BENCHMARK(BM_MoveStagedCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MoveCpAndDiff(benchmark::State& state) {
    const fs::path src = tree().dir / "src";
    const fs::path out = tree().dir / "copy";
    // cp -a creates out as a copy of src because out does not exist yet; && runs diff only after a
    // successful copy, and diff -rq exits nonzero on any difference.
    const std::string cmd =
        "cp -a '" + src.string() + "' '" + out.string() + "' && diff -rq '" + src.string() + "' '" + out.string() + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp or diff failed");
        state.PauseTiming();
        fs::remove_all(out);
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 500LL * 1024 * 1024);
}
BENCHMARK(BM_MoveCpAndDiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
