// The catalogue over loopback: listing an index of 300 entries with a cold and a
// warm download cache, and installing a 100 MiB package compared with curl + unzip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "orvex/claims.hpp"
#include "fixture.hpp"
#include "orvex/digest.hpp"
#include "testhttp/server.hpp"
#include "zip_writer.hpp"

namespace orvex::bench {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Both setups publish the index at this path on the hub's raw server, with format 1 and a "mods"
// list.
const std::string INDEX_PATH = "/Project-Dunel/quillane/main/index.json";

// The run's own folder; it holds the 100 MiB package and its unpacked copies.
fs::path scratch_path() { return fs::temp_directory_path() / ("catalog-bench-" + std::to_string(::getpid())); }

// The folder is made once, on the first call; later calls return the same path.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = scratch_path();
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The catalogue's record with this benchmark's own icon and package counts.
Json record(const std::string& short_name, const std::string& pkg, std::uint64_t files) {
    // With pkg "p" the unpacked size is 1; the install setup passes "" and so gets 0.
    Json r = testcatalog::official_record(short_name, "Mod " + short_name, "1.0.0", pkg);
    r["icon"] = {{"item", 5}};
    r["package"]["files"] = files;
    r["package"]["unpacked"] = pkg.size();
    return r;
}

// For "mod-7" this gives ".../releases/download/mod-7-v1.0.0/"; each mod's mod.json, and for "big"
// also mod.bw, is served under it.
std::string release(const std::string& short_name) {
    return "/Project-Dunel/quillane/releases/download/" + short_name + "-v1.0.0/";
}

struct ListSetup {
    // `hub` is declared before `client`, so it is constructed first and can hand out the client.
    testhttp::Hub hub;
    releases::http::Client client = hub.client();
    // Publishes 300 entries, each with its own record on the web server, then the index that names
    // them all.
    ListSetup() {
        Json mods = Json::array();
        std::string pkg = "p";
        for (int i = 0; i < 300; ++i) {
            std::string name = "mod-" + std::to_string(i);
            mods.push_back({{"mod", name}, {"version", "1.0.0"}});
            hub.web.text(release(name) + "mod.json", record(name, pkg, 1).dump());
        }
        hub.raw.text(INDEX_PATH, Json({{"format", 1}, {"mods", mods}}).dump());
    }
};

void BM_CatalogListCold(benchmark::State& state) {
    // The cache is removed with timing paused, so each timed listing downloads every record again;
    // a listing that fails or returns other than 300 mods stops the benchmark with an error.
    ListSetup s;
    const fs::path cache = scratch() / "cold-cache";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(cache);
        state.ResumeTiming();
        auto c = catalog::list(s.client, files::Reader{}, "", cache);
        if (!c || c->mods.size() != 300) state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_CatalogListCold)->Unit(benchmark::kMillisecond);

void BM_CatalogListWarm(benchmark::State& state) {
    ListSetup s;
    const fs::path cache = scratch() / "warm-cache";
    // One untimed listing fills the cache, so every timed listing runs warm.
    fs::remove_all(cache);
    (void)catalog::list(s.client, files::Reader{}, "", cache);
    for (auto _ : state) {
        auto c = catalog::list(s.client, files::Reader{}, "", cache);
        if (!c || c->mods.size() != 300) state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_CatalogListWarm)->Unit(benchmark::kMillisecond);

// A 100 MiB package of incompressible data in four stored files, on disk.
struct Package {
    fs::path file = scratch() / "big.bw";
    std::string sha;
    std::uint64_t size = 0;
    // Seed 7 gives the same bytes on every run; each part is 25 << 20 = 26214400 bytes, a multiple
    // of 8, so the 8-byte fill covers it all and the four parts make 100 MiB.
    Package() {
        std::mt19937_64 rng(7);
        std::vector<testzip::Entry> entries{{"orvex_mod.txt", "name = Big\n"}};
        for (int i = 0; i < 4; ++i) {
            std::string data(25 << 20, '\0');
            for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
                std::uint64_t v = rng();
                std::memcpy(data.data() + at, &v, 8);
            }
            entries.push_back({"data/part" + std::to_string(i) + ".bin", std::move(data)});
        }
        std::string bytes = testzip::build(entries);
        // The archive's digest and size are published in the record by InstallSetup.
        sha = digest::sha256_hex(bytes);
        size = bytes.size();
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

// Built once, on the first call, and shared by both install benchmarks.
const Package& big() {
    static const Package p;
    return p;
}

struct InstallSetup {
    testhttp::Hub hub;
    releases::http::Client client = hub.client();
    claims::Registry claims;
    InstallSetup() {
        hub.raw.text(INDEX_PATH, Json({{"format", 1}, {"mods", {{{"mod", "big"}, {"version", "1.0.0"}}}}}).dump());
        // Five files: the manifest and the four data parts.
        Json r = record("big", "", 5);
        r["package"]["sha256"] = big().sha;
        r["package"]["size"] = big().size;
        hub.web.text(release("big") + "mod.json", r.dump());
        hub.web.file(release("big") + "mod.bw", big().file);
    }
};

void BM_CatalogInstall100MiB(benchmark::State& state) {
    InstallSetup s;
    // The profile is emptied and made again with timing paused, so every install starts from an
    // empty profile.
    const fs::path profile = scratch() / "profile";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(profile);
        fs::create_directories(profile);
        state.ResumeTiming();
        auto r = catalog::install(s.claims, s.client, files::Reader{}, profile, "", 0);
        if (!r) state.SkipWithError(r.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size));
}
// UseRealTime reports wall-clock time, which includes the time spent waiting on the network and
// the disk.
BENCHMARK(BM_CatalogInstall100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlUnzip100MiB(benchmark::State& state) {
    InstallSetup s;
    const fs::path out = scratch() / "curl";
    const std::string url = s.hub.web.url(release("big") + "mod.bw");
    // The paths and URL are single-quoted for the shell; curl -f fails on an HTTP error, and then
    // && skips unzip.
    const std::string cmd = "curl -sSfL -o '" + (out / "mod.bw").string() + "' '" + url + "' && unzip -qo '" +
                            (out / "mod.bw").string() + "' -d '" + (out / "mod").string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl or unzip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size));
}
BENCHMARK(BM_CurlUnzip100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace orvex::bench

// A main of its own so the scratch folder is removed after every benchmark has run; unrecognised
// arguments end it with status 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload reports a failed removal in `ec` instead of throwing.
    std::filesystem::remove_all(orvex::bench::scratch_path(), ec);
    return 0;
}
