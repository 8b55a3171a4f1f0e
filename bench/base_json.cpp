// The shared JSON reader and digests on inputs the size the launcher meets:
// a catalogue index of about 1 MiB and settings files of a few KiB.
#include <benchmark/benchmark.h>

#include <string>

#include "orvex/digest.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace {

std::string index_of(std::size_t bytes) {
    std::string s = "{\n  \"format\": 1,\n  \"mods\": [\n";
    for (int i = 0; s.size() < bytes; ++i) {
        if (i) s += ",\n";
        s += "    {\"mod\": \"mod-" + std::to_string(i) + "\", \"repo\": \"owner/name-" + std::to_string(i) +
             "\", \"version\": \"1." + std::to_string(i % 50) + ".0\", \"official\": " + (i % 3 ? "true" : "false") +
             ", \"note\": \"caf\xc3\xa9 \\u00e9 \\n\"}";
    }
    s += "\n  ]\n}\n";
    return s;
}

void BM_ParseIndex(benchmark::State& state) {
    const std::string doc = index_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto v = sjson::parse(doc);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseIndex)->Arg(4 << 10)->Arg(1 << 20);

void BM_ParseAndReadIndex(benchmark::State& state) {
    const std::string doc = index_of(1 << 20);
    for (auto _ : state) {
        auto v = sjson::parse(doc);
        std::uint32_t format = 0;
        std::size_t official = 0;
        auto flag = [&](const sjson::Value& x) -> std::expected<void, std::string> {
            auto b = sjson::get_bool(x);
            if (!b) return std::unexpected(b.error());
            official += *b;
            return {};
        };
        auto text = [](const sjson::Value& x) -> std::expected<void, std::string> {
            auto s = sjson::get_string(x);
            if (!s) return std::unexpected(s.error());
            benchmark::DoNotOptimize(*s);
            return {};
        };
        auto r = sjson::read_record(
            *v, "struct Index",
            {{"format", true, false,
              [&](const sjson::Value& x) -> std::expected<void, std::string> {
                  auto n = sjson::get_u32(x);
                  if (!n) return std::unexpected(n.error());
                  format = *n;
                  return {};
              }},
             {"mods", true, false, [&](const sjson::Value& x) {
                  return sjson::read_array(x, [&](const sjson::Value& e) {
                      return sjson::read_record(e, "struct Entry",
                                                {{"mod", false, true, text},
                                                 {"repo", false, true, text},
                                                 {"version", false, true, text},
                                                 {"unofficial", false, false, flag},
                                                 {"official", false, false, flag}});
                  });
              }}});
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(official);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseAndReadIndex);

void BM_Sha256(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(digest::sha256_hex(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Arg(1 << 20);

void BM_ToLower(benchmark::State& state) {
    const std::string name = "Black \xc3\x89" "DITION Save 2";
    for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(name));
}
BENCHMARK(BM_ToLower);

}  // namespace

BENCHMARK_MAIN();
