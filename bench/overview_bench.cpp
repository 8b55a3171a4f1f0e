// `overview` as the running launcher answers it: every profile fitted to the
// cartridge list and the installed versions listed, with the real features wired.
// Goal: 1,000 profiles in under 200 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/host.hpp"
#include "core/profile.hpp"
#include "main/features.hpp"

namespace orvex::bench {

namespace {

namespace fs = std::filesystem;

// Every method does nothing, so the timed answer includes no event delivery.
class NullHost : public core::Host {
public:
    void emit(std::string_view, std::string) override {}
    void raise_main_window() override {}
    void listen(std::string, Listener) override {}
};

void BM_OverviewWired(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "orvex-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique suffix; if the folder cannot be made, the
    // run aborts.
    if (!::mkdtemp(tmpl.data())) std::abort();
    const fs::path root = tmpl;
    core::layout::Layout l{root};
    (void)core::profile::ensure_default(files::Reader{}, root);
    // Writes range(0) - 2 named profiles besides the default one. Their last two fields vary with
    // i, so the profiles are not all alike.
    for (int i = 0; i < state.range(0) - 2; ++i)
        (void)core::profile::write_file(l.profile("Player " + std::to_string(i)),
                                        core::ProfileFile{"latest", "", i % 2 ? "fr" : "", i % 3 ? "white" : ""});
    // Makes range(1) version folders, each holding a small script as its program file.
    for (int i = 0; i < state.range(1); ++i) {
        fs::create_directories(l.version("0.2." + std::to_string(i)));
        std::ofstream(l.version("0.2." + std::to_string(i)) / "orvex.AppImage") << "#!/bin/sh\n";
    }
    NullHost host;
    core::Services services;
    services.features = main::wire(host, services.http).features;
    core::App app(l, core::Settings{}, std::move(services));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = core::cmd::overview(app);
        if (!r) state.SkipWithError(r.error().c_str());
        // bytes keeps the size of the last answer's JSON text, or 0 if that answer failed.
        bytes = r ? r->dump().size() : 0;
    }
    state.counters["answer_bytes"] = double(bytes);
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing after the measurement.
    fs::remove_all(root, ec);
}
BENCHMARK(BM_OverviewWired)
    ->Args({2, 0})
    ->Args({20, 10})
    ->Args({100, 10})
    ->Args({1000, 10})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
