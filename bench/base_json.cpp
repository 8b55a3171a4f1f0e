// The shared JSON reader and digests on inputs the size the launcher meets:
// a catalogue index of about 1 MiB and settings files of a few KiB.
#include <benchmark/benchmark.h>

#include <string>

#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "index_doc.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::bench {

namespace {

// The index text is built once, before the loop, so only json::parse is timed; range(0) is the
// target size, and index_of keeps adding whole entries until the text reaches it, so the document
// may run slightly past that size.
void BM_ParseIndex(benchmark::State& state) {
    const std::string doc = index_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto v = json::parse(doc);
        benchmark::DoNotOptimize(v);
    }
    // Bytes processed is the iteration count times the document size, which makes the report a
    // parse throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
// 4 << 10 is 4096 bytes, about a settings file, and 1 << 20 is 1048576 bytes, about a catalogue
// index.
BENCHMARK(BM_ParseIndex)->Arg(4 << 10)->Arg(1 << 20);

// Times a parse followed by a walk of the whole tree with read_record, as a reader of the index
// does.
void BM_ParseAndReadIndex(benchmark::State& state) {
    const std::string doc = index_of(1 << 20);
    for (auto _ : state) {
        auto v = json::parse(doc);
        std::uint32_t format = 0;
        std::size_t official = 0;
        // Adds each boolean it reads to `official`, so both the "unofficial" and the "official"
        // fields count 1 when true and 0 when false.
        auto flag = [&](const json::Value& x) -> std::expected<void, std::string> {
            ORVEX_TRY(b, json::get_bool(x));
            official += *b;
            return {};
        };
        // Reads the string and hands it to DoNotOptimize so the read is not dropped.
        auto text = [](const json::Value& x) -> std::expected<void, std::string> {
            ORVEX_TRY(s, json::get_string(x));
            benchmark::DoNotOptimize(*s);
            return {};
        };
        auto r = json::read_record(*v, "struct Index",
                                   {{"format", true, false,
                                     [&](const json::Value& x) -> std::expected<void, std::string> {
                                         ORVEX_TRY(n, json::get_u32(x));
                                         format = *n;
                                         return {};
                                     }},
                                    {"mods", true, false, [&](const json::Value& x) {
                                         return json::read_array(x, [&](const json::Value& e) {
                                             return json::read_record(e, "struct Entry",
                                                                      {{"mod", false, true, text},
                                                                       {"repo", false, true, text},
                                                                       {"version", false, true, text},
                                                                       {"unofficial", false, false, flag},
                                                                       {"official", false, false, flag}});
                                         });
                                     }}});
        // Keeping the walk's result and the count observable stops the compiler from removing the
        // walk.
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(official);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseAndReadIndex);

void BM_Sha256(benchmark::State& state) {
    // A buffer of range(0) copies of 'x', here 1 MiB.
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(digest::sha256_hex(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Arg(1 << 20);

void BM_ToLower(benchmark::State& state) {
    // The escaped bytes end their literal because a hex escape would otherwise also take the hex
    // digit D that follows; the adjacent literals are joined into one string.
    const std::string name =
        "Black \xc3\x89"
        "DITION Save 2";
    for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(name));
}
BENCHMARK(BM_ToLower);

}  // namespace

}  // namespace orvex::bench

// Supplies a main that runs every benchmark registered above.
BENCHMARK_MAIN();
