// Mod benchmarks, run by hand:
//   unpacking a 200 MiB package of 2,000 files, against `unzip -q` of the same
//   archive in the same run; listing a profile of 200 mods with icon files, the
//   answer written as text against the folder read alone (goal: within 5x) and
//   against the answer built as a JSON tree.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "modpack/package.hpp"
#include "mods/mods.hpp"

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

const fs::path work = fs::temp_directory_path() / ("orvex-mods-bench-" + std::to_string(::getpid()));

// Removes the work folder at exit; declared after `work`, so it goes first.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
} cleanup;

const fs::path& work_dir() {
    fs::create_directories(work);
    return work;
}

// 2,000 files of 100 KiB (200 MiB), data of 16 letters (deflates to about half),
// in 20 folders, written with libzip's default deflate.
const fs::path& big_package() {
    static const fs::path path = [] {
        fs::path p = work_dir() / "big.bw";
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) throw std::runtime_error("zip_open");
        std::mt19937_64 rng(1);
        auto add = [&](const std::string& name, std::string data) {
            void* copy = std::malloc(data.size());
            std::memcpy(copy, data.data(), data.size());
            zip_source_t* s = zip_source_buffer(z, copy, data.size(), 1);
            if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
        };
        add("orvex_mod.txt", "name = Bench\n");
        for (int i = 0; i < 2000; ++i) {
            std::string data(100 * 1024, '\0');
            for (char& c : data) c = static_cast<char>('a' + (rng() & 15));
            add("folder" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin", std::move(data));
        }
        if (zip_close(z) != 0) throw std::runtime_error("zip_close");
        return p;
    }();
    return path;
}

void BM_Unpack(benchmark::State& state) {
    const fs::path& pkg = big_package();
    const fs::path out = work_dir() / "unpacked";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        ::sync();
        state.ResumeTiming();
        auto r = modpack::package::unpack(files::Reader{}, pkg, out);
        if (!r) state.SkipWithError(r.error().c_str());
    }
    state.SetBytesProcessed(state.iterations() * 2000 * 100 * 1024);
    fs::remove_all(out);
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnzipQ(benchmark::State& state) {
    const fs::path& pkg = big_package();
    const fs::path out = work_dir() / "unzipped";
    const std::string cmd = "unzip -q -o '" + pkg.string() + "' -d '" + out.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        ::sync();
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * 2000 * 100 * 1024);
    fs::remove_all(out);
}
BENCHMARK(BM_UnzipQ)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A profile of 200 enabled mods, each with a manifest and an icon file of
// `icon_bytes` bytes (a 64x64 PNG header padded out).
fs::path profile_with_mods(std::size_t icon_bytes) {
    fs::path profile = work_dir() / ("profile-" + std::to_string(icon_bytes));
    if (fs::exists(profile)) return profile;
    for (int i = 0; i < 200; ++i) {
        fs::path mod = profile / "mods" / ("Mod " + std::to_string(i));
        fs::create_directories(mod / "art");
        std::ofstream(mod / "orvex_mod.txt") << "name = Mod number " << (i * 7919 % 200) << "\nname.fr = Mod " << i
                                             << "\nversion = 1." << i << "\ngame = IRBO\norvex = 0.2.9\n"
                                             << "tags = fast, big\nicon = art/icon.png\n";
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x40", 24);
        png.resize(icon_bytes, '\x55');
        std::ofstream(mod / "art/icon.png", std::ios::binary) << png;
        std::ofstream(mod / "quillane.json") << "{\n  \"id\": \"mod-" << i << "\",\n  \"version\": \"1\"\n}";
    }
    return profile;
}

// What mods_list does: read every folder, sort, and write the answer's text.
void BM_ModsList(benchmark::State& state) {
    fs::path profile = profile_with_mods(static_cast<std::size_t>(state.range(0)));
    std::size_t answer = 0;
    for (auto _ : state) {
        answer = mods::rows_text(mods::list_in(files::Reader{}, profile, "fr")).size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(answer);
}
BENCHMARK(BM_ModsList)->Arg(2 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// The same answer built as a JSON tree and dumped, as mods_list once did.
void BM_ModsListTree(benchmark::State& state) {
    fs::path profile = profile_with_mods(static_cast<std::size_t>(state.range(0)));
    std::size_t answer = 0;
    for (auto _ : state) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const mods::ModInfo& info : mods::list_in(files::Reader{}, profile, "fr")) rows.push_back(to_json(info));
        answer = rows.dump().size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(answer);
}
BENCHMARK(BM_ModsListTree)->Arg(2 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// The reading and sorting alone, without the JSON answer.
void BM_ListIn(benchmark::State& state) {
    fs::path profile = profile_with_mods(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(mods::list_in(files::Reader{}, profile, "fr"));
}
BENCHMARK(BM_ListIn)->Arg(2 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
