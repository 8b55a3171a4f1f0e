// The page calls `overview` after every change it makes, so its cost with a
// realistic number of profiles bounds how snappy the page feels.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// create_profile runs on the UI thread, so the window waits for it. With another
// program's unwritten data on the same disk (Arg: MiB of it), it still waits only
// for its own few files: compare the two rows.
void BM_CreateProfileBesideOthersWrites(benchmark::State& state) {
    Root root;
    core::layout::Layout l{root.path};
    make_profiles(l, 0);
    core::App app(l, core::Settings{});
    const std::string chunk(std::size_t(1) << 20, 'x');
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new file each time: a file cut to nothing and written again is flushed
        // early by some file systems (ext4's auto_da_alloc), which a program's fresh
        // data is not.
        const fs::path other = root.path / ("other-program-" + std::to_string(n) + ".bin");
        {
            std::ofstream out(other, std::ios::binary);
            for (int64_t i = 0; i < state.range(0); ++i) out << chunk;
        }
        const std::string name = "Player " + std::to_string(n++);
        state.ResumeTiming();
        auto r = core::cmd::create_profile(app, name, "");
        state.PauseTiming();
        if (!r) state.SkipWithError(r.error().c_str());
        (void)core::cmd::delete_profile(app, name);
        fs::remove(other);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateProfileBesideOthersWrites)->Arg(0)->Arg(200)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
