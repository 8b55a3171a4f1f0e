// The page calls `overview` after every change it makes, so its cost with a
// realistic number of profiles bounds how snappy the page feels. `core_bench --flush`
// measures how long the window waits for a staged folder's flush (below).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "whole_process.hpp"

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/core_commands.hpp"
#include "core/host.hpp"
#include "core/profile.hpp"

namespace orvex::bench {

namespace {

namespace fs = std::filesystem;

struct Root {
    fs::path path;
    Root() {
        std::string tmpl = (fs::temp_directory_path() / "orvex-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Root() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Black and White plus `extra` made profiles, each with a typical profile.json.
void make_profiles(const core::layout::Layout& l, int extra) {
    (void)core::profile::ensure_default(files::Reader{}, l.root);
    for (int i = 0; i < extra; ++i) {
        core::ProfileFile f{"0.2." + std::to_string(i), "/games/data-" + std::to_string(i), i % 2 ? "fr" : "",
                            i % 3 ? "white" : ""};
        (void)core::profile::write_file(l.profile("Player " + std::to_string(i)), f);
    }
}

class NullHost : public core::Host {
public:
    void emit(std::string_view, std::string) override {}
    void raise_main_window() override {}
    void listen(std::string, Listener) override {}
};

class Inline : public core::commands::Executor {
public:
    void spawn(core::commands::RunsOn, std::function<void()> job) override { job(); }
};

void BM_Overview(benchmark::State& state) {
    Root root;
    core::layout::Layout l{root.path};
    make_profiles(l, static_cast<int>(state.range(0)) - 2);
    core::App app(l, core::Settings{});
    app.running->insert("Player 3", 1);
    for (auto _ : state) {
        auto r = core::cmd::overview(app);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Overview)->Arg(2)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same through the dispatcher, including the compact JSON text of the answer.
void BM_OverviewDispatched(benchmark::State& state) {
    Root root;
    core::layout::Layout l{root.path};
    make_profiles(l, 18);
    core::App app(l, core::Settings{});
    NullHost host;
    Inline ex;
    // The launcher's own line for the command; the rest of its table is not needed here.
    const auto table = core::commands::Table::of(
        {{"overview", core::commands::RunsOn::ui, core::commands::answer(core::cmd::overview)}});
    if (!table) return state.SkipWithError(table.error().c_str());
    core::commands::Dispatcher d(app, host, ex, *table);
    std::size_t bytes = 0;
    for (auto _ : state) {
        d.dispatch("overview", nlohmann::json::object(),
                   [&](std::expected<std::string, std::string> r) { bytes = r ? r->size() : 0; });
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OverviewDispatched)->Unit(benchmark::kMicrosecond);

void BM_ProfileGet(benchmark::State& state) {
    Root root;
    core::layout::Layout l{root.path};
    make_profiles(l, 18);
    for (auto _ : state) benchmark::DoNotOptimize(core::profile::get(files::Reader{}, l, "Player 17"));
}
BENCHMARK(BM_ProfileGet)->Unit(benchmark::kMicrosecond);

// --flush: the commit of a staged folder runs on the UI thread, so the window waits
// for it. A copy of a profile of 2,000 files of 4 KiB, made by a whole process that
// runs duplicate_profile (this program with --duplicate), against `cp -a` of the
// same folder followed by one `sync -f`, alternating, each on a clean disk; then
// create_profile on a clean disk against create_profile beside 300 MiB of another
// program's unwritten data, alternating, timed in this process: a commit that
// waited for that data would take hundreds of milliseconds more.
int duplicate_once(const fs::path& root, const std::string& name) {
    core::App app(core::layout::Layout{root}, core::Settings{});
    return core::cmd::duplicate_profile(app, name) ? 0 : 1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int flush_report() {
    Root root;
    core::layout::Layout l{root.path};
    make_profiles(l, 0);
    core::App app(l, core::Settings{});
    if (!core::cmd::create_profile(app, "Source", "")) return 1;
    const fs::path source = l.profile("Source");
    std::string bytes(4096, '\0');
    for (int i = 0; i < 2000; ++i) {
        const fs::path folder = source / "saves" / ("slot-" + std::to_string(i / 100));
        fs::create_directories(folder);
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>('a' + (i + k) % 26);
        std::ofstream(folder / ("save-" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
    const fs::path theirs_copy = root.path / "cp-copy";
    auto clean = [&] {
        std::error_code ec;
        fs::remove_all(l.profile("Source copy"), ec);
        fs::remove_all(theirs_copy, ec);
        ::sync();
    };
    const std::vector<std::string> ours{"/proc/self/exe", "--duplicate", root.path.string(), "Source"};
    const std::vector<std::string> theirs{
        "sh", "-c", "cp -a \"$1\" \"$2\" && sync -f \"$2\"", "sh", source.string(), theirs_copy.string()};
    // Once each first, so both read a source in the page cache.
    if (whole_process_ms(ours) < 0 || whole_process_ms(theirs) < 0) return 1;
    clean();
    std::printf("A copy of a profile of 2,000 files of 4 KiB, as whole processes:\n");
    if (!compare_alternating(ours, "duplicate_profile", theirs, "cp -a + sync -f", 11, clean)) return 1;

    std::printf("create_profile, on a clean disk and beside 300 MiB of another program's unwritten data:\n");
    const std::string chunk(std::size_t(1) << 20, 'x');
    // On a clean disk the same 300 MiB go to memory (where /dev/shm is), so both
    // rounds follow the same work and differ only in what waits on the disk.
    const fs::path in_memory = "/dev/shm/orvex-core-bench-other.bin";
    const bool memory_there = fs::is_directory(in_memory.parent_path());
    std::vector<double> alone, beside;
    for (int round = 0; round < 41; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool others = (round + k) % 2 == 1;
            // A new file each time: a file cut to nothing and written again is flushed
            // early by some file systems (ext4's auto_da_alloc), which a program's
            // fresh data is not.
            const fs::path other = others ? root.path / ("other-program-" + std::to_string(round) + ".bin") : in_memory;
            if (others || memory_there) {
                std::ofstream out(other, std::ios::binary);
                for (int i = 0; i < 300; ++i) out << chunk;
            }
            const auto t0 = std::chrono::steady_clock::now();
            auto r = core::cmd::create_profile(app, "Player", "");
            const double took = ms_since(t0);
            if (!r) {
                std::fprintf(stderr, "create_profile failed: %s\n", r.error().c_str());
                return 1;
            }
            (others ? beside : alone).push_back(took);
            (void)core::cmd::delete_profile(app, "Player");
            std::error_code ec;
            fs::remove(other, ec);
            ::sync();
        }
    }
    const double a = median(alone), b = median(beside);
    std::printf("clean disk: %.1f ms (median of %zu)\n", a, alone.size());
    std::printf("beside 300 MiB unwritten: %.1f ms (median of %zu)\n", b, beside.size());
    std::printf("ratio: %.2fx\n", b / a);
    return 0;
}

}  // namespace

}  // namespace orvex::bench

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--flush") return orvex::bench::flush_report();
    if (argc > 3 && std::string(argv[1]) == "--duplicate") return orvex::bench::duplicate_once(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
