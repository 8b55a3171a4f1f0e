// Starting the game, run by hand: the time from the `play` command to the start
// of the game program's main (the stub game stands in for it), and the time until
// the command answers. Each round lets the game end and waits for its
// "running-changed" before the next. The bare process start is measured beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "launch/launch.hpp"
#include "main/commands_table.hpp"
#include "orvex/process.hpp"
#include "rom/rom.hpp"
#include "stubgame_record.hpp"

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

constexpr rom::Known kKnown[] = {{"IRBO", "1111111111111111111111111111111111111111", "Black EN"}};

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void BM_PlayToGameStart(benchmark::State& state) {
    testcore::TempRoot tmp;
    const fs::path root = tmp.path() / "orvex";
    ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    rom::KnownOverride known{kKnown};
    (void)core::profile::ensure_default(files::Reader{}, root);
    stubgame::install(root / "versions" / "1.0.0");

    core::Settings settings;
    core::RomEntry image;
    image.path = tmp.write("roms/black.nds", "image");
    image.code = "IRBO";
    image.sha1 = std::string(kKnown[0].sha1);
    settings.roms.push_back(image);

    core::App app{core::layout::Layout{root}, settings};
    testcore::RecordingHost host;
    testcore::InlineExecutor executor;
    core::commands::Dispatcher dispatcher{app, host, executor, main::table()};
    const fs::path dir = root / "profiles" / "Black";

    double reply_ns = 0;
    process::SystemStarter starter;
    for (auto _ : state) {
        stubgame::forget(dir);
        const std::size_t events = host.events().size();
        const long long t0 = monotonic_ns();
        bool ok = false;
        dispatcher.dispatch("play", {{"name", "Black"}}, [&](auto r) { ok = r.has_value(); });
        reply_ns += double(monotonic_ns() - t0);
        auto rec = ok ? stubgame::wait_record(dir) : std::nullopt;
        if (!rec) {
            state.SkipWithError("the game did not start");
            break;
        }
        state.SetIterationTime(double(rec->start_ns - t0) / 1e9);
        stubgame::let_end(dir);
        while (host.events().size() == events) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["reply_us"] = benchmark::Counter(reply_ns / 1e3, benchmark::Counter::kAvgIterations);
    // The last waiter may still be inside its event when the host goes.
    app.running->wait_settled();
    ::unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_PlayToGameStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The process start alone, for comparison: launch::spawn to the stub's main.
void BM_SpawnToGameStart(benchmark::State& state) {
    testcore::TempRoot tmp;
    const fs::path exe = stubgame::install(tmp.path() / "versions" / "1.0.0");
    const fs::path dir = tmp.path() / "record";
    fs::create_directories(dir);
    ::setenv("STUBGAME_DIR", dir.c_str(), 1);
    process::SystemStarter starter;
    for (auto _ : state) {
        stubgame::forget(dir);
        const long long t0 = monotonic_ns();
        auto p = launch::spawn(starter, exe, {"--window", "--two-screens"});
        auto rec = p ? stubgame::wait_record(dir) : std::nullopt;
        if (!rec) {
            state.SkipWithError("the game did not start");
            break;
        }
        state.SetIterationTime(double(rec->start_ns - t0) / 1e9);
        stubgame::let_end(dir);
        (void)starter.wait(static_cast<pid_t>(p->id));
    }
    ::unsetenv("STUBGAME_DIR");
}
BENCHMARK(BM_SpawnToGameStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
