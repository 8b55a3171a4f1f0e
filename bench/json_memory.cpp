// Peak memory of the strict JSON reader on the documents it is handed from
// outside, against the document's own size: a release list and a settings file
// of 15.9 MiB shaped `[0,0,...]` (under the 16 MiB cap) and a catalogue index of
// about 1 MiB. The counters `peak_x_doc` are the heap's high-water mark above
// what was live before the read, divided by the document's size.
// Goal: at most 4.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "catalogformat/index.hpp"
#include "index_doc.hpp"
#include "core/settings.hpp"
#include "releases/releases.hpp"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = live += ::malloc_usable_size(p);
    for (std::size_t old = peak.load(); now > old && !peak.compare_exchange_weak(old, now);) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    live -= ::malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace orvex::bench {

namespace {

// Just under the 16 MiB cap of a downloaded document.
constexpr std::size_t big = 15'900 * 1024;

std::string zeros(std::size_t bytes) {
    std::string s = "[0";
    s.reserve(bytes);
    while (s.size() + 3 <= bytes) s += ",0";
    s += ']';
    return s;
}

template <class Read>
void measure(benchmark::State& state, const std::string& doc, Read read) {
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = live.load();
        peak = before;
        read(doc);
        ratio = double(peak.load() - before) / double(doc.size());
    }
    state.counters["peak_x_doc"] = ratio;
    state.counters["doc_MiB"] = double(doc.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ReleaseListZeros(benchmark::State& state) {
    measure(state, zeros(big), [](const std::string& d) { benchmark::DoNotOptimize(releases::parse_releases(d)); });
}
BENCHMARK(BM_ReleaseListZeros)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SettingsZeros(benchmark::State& state) {
    measure(state, zeros(big), [](const std::string& d) { benchmark::DoNotOptimize(core::Settings::parse(d)); });
}
BENCHMARK(BM_SettingsZeros)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatalogueIndex(benchmark::State& state) {
    measure(state, index_of(1 << 20, false),
            [](const std::string& d) { benchmark::DoNotOptimize(catalogformat::parse_index(d)); });
}
BENCHMARK(BM_CatalogueIndex)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace orvex::bench

BENCHMARK_MAIN();
