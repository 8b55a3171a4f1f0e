// `releases_bench --download`: a whole process that downloads a 256 MiB asset with
// SHA-256 verification (this program with --fetch) against a whole `curl` of the
// same file, alternating, both from one stand-in server on loopback running as a
// process of its own (this program with --serve). Without an option: an install
// end to end and reading a release list of 100 releases.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "core/settings.hpp"
#include "orvex/claims.hpp"
#include "orvex/digest.hpp"
#include "releases/releases.hpp"
#include "testhttp/server.hpp"
#include "versions/install.hpp"
#include "whole_process.hpp"

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

// 256 MiB, that is 268435456 bytes, used both for the asset written and for the size the fetch
// expects.
constexpr std::size_t ASSET_SIZE = std::size_t(256) << 20;
const std::string PROGRAM = "orvex-standalone-0.2.9-linux-x86_64.AppImage";

// The folder a run keeps its files in, removed with it.
fs::path bench_dir() {
    // ORVEX_BENCH_DIR, when set, replaces the system temporary folder; the process id keeps
    // parallel runs apart.
    const char* base = std::getenv("ORVEX_BENCH_DIR");
    return fs::path(base ? base : fs::temp_directory_path().string()) / ("orvex-bench-" + std::to_string(::getpid()));
}

// Writes ASSET_SIZE pseudo-random bytes to `path`; answers their SHA-256 in hex.
std::string write_asset(const fs::path& path) {
    // A fixed seed gives the same asset and digest every run. Each pass writes 65536 eight-byte
    // words (512 KiB), and 512 passes fill ASSET_SIZE exactly. The hash is fed the same bytes as
    // the file.
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block(1 << 16);
    digest::Sha256 sha;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < ASSET_SIZE; done += block.size() * 8) {
        for (auto& v : block) v = rng();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
        sha.update(block.data(), block.size() * 8);
    }
    return digest::hex(sha.finish());
}

struct World {
    fs::path dir;
    fs::path asset;
    std::string digest;
    testhttp::Hub hub;
    releases::http::Client client = hub.client();
    claims::Registry claims;

    // Writes the asset and publishes it on the web side. Also published: a checksum line "<digest>
    // <name>", an empty feed, and an API release list naming the program and the checksum file.
    World() {
        dir = bench_dir();
        fs::create_directories(dir);
        asset = dir / "asset.bin";
        digest = write_asset(asset);
        const std::string dl = "/Project-Dunel/orvex/releases/download/v0.2.9/";
        hub.web.file(dl + PROGRAM, asset);
        hub.web.text(dl + "SHA256SUMS", digest + "  " + PROGRAM + "\n");
        hub.web.text("/Project-Dunel/orvex/releases.atom", "<feed></feed>");
        // Builds one asset object of the list. Its size is 1 whatever the file, and only its URLs
        // lead to the real data.
        auto a = [&](const std::string& name, int id) {
            return R"({"name":")" + name + R"(","url":")" + hub.api.url("/a/") + std::to_string(id) +
                   R"(","browser_download_url":")" + hub.web.url(dl + name) + R"(","size":1})";
        };
        hub.api.text("/repos/Project-Dunel/orvex/releases",
                     R"([{"tag_name":"v0.2.9","assets":[)" + a(PROGRAM, 1) + "," + a("SHA256SUMS", 2) + "]}]");
    }
    // Removes the folder and the asset when the static World is destroyed at exit.
    ~World() { fs::remove_all(dir); }

    releases::Asset program() const {
        const std::string url = hub.web.url("/Project-Dunel/orvex/releases/download/v0.2.9/" + PROGRAM);
        // The same web URL goes in both URL fields.
        return {PROGRAM, url, url, ASSET_SIZE};
    }
};

World& world() {
    // Built on first use, so the 256 MiB asset is written only when a benchmark that needs it
    // runs.
    static World w;
    return w;
}

void BM_InstallVersion(benchmark::State& state) {
    auto& w = world();
    const fs::path root = w.dir / "root";
    for (auto _ : state) {
        // Removing the previous install is untimed, so each round installs into an empty root.
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
        auto r = versions::install::install_blocking(w.claims, w.client, files::Reader{}, root, core::Settings{},
                                                     "v0.2.9", [](std::string_view) {});
        if (!r) state.SkipWithError(r.error().c_str());
    }
    fs::remove_all(root);
    // Counts the asset once per round, so throughput is asset bytes per second.
    state.SetBytesProcessed(std::int64_t(state.iterations() * ASSET_SIZE));
}

void BM_ParseReleaseList100(benchmark::State& state) {
    std::string text = "[";
    for (int i = 0; i < 100; ++i) {
        // Tags run from v0.0.0 to v0.9.9: i = 37 gives "v0.3.7".
        const std::string tag = "v0." + std::to_string(i / 10) + "." + std::to_string(i % 10);
        if (i) text += ",";
        // Each release carries a 1500-character body and four assets, so the text resembles a full
        // release list.
        text += R"({"url":"https://api/x","id":)" + std::to_string(i) + R"(,"tag_name":")" + tag +
                R"(","name":"orvex )" + tag + R"(","draft":false,"prerelease":false,)" +
                R"("published_at":"2024-01-01T00:00:00Z","author":{"login":"someone","id":1},"body":")" +
                std::string(1500, 'n') + R"(","assets":[)";
        for (int k = 0; k < 4; ++k)
            text += std::string(k ? "," : "") + R"({"name":"orvex-)" + tag + "-" + std::to_string(k) +
                    R"(.zip","url":"https://api/a","browser_download_url":"https://web/d","size":123456,)" +
                    R"("content_type":"application/zip","download_count":7})";
        text += "]}";
    }
    text += "]";
    for (auto _ : state) {
        auto list = releases::parse_releases(text);
        // An error, or a count other than 100, marks the run as failed.
        if (!list || list->size() != 100) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

// --serve FILE: serves FILE at /asset on 127.0.0.1, prints the server's origin on
// a line of its own and serves until its standard input closes.
int serve(const fs::path& file) {
    testhttp::Server server("127.0.0.1");
    server.file("/asset", file);
    std::printf("%s\n", server.origin().c_str());
    std::fflush(stdout);
    // Blocks until standard input reaches end of file; download_report stops the server by closing
    // its end of the pipe.
    while (std::getchar() != EOF) {
    }
    return 0;
}

// --fetch URL DEST DIGEST: one verified download, as the launcher makes it.
int fetch(const std::string& url, const fs::path& dest, const std::string& digest) {
    const std::string origin = url.substr(0, url.find('/', url.find("//") + 2));
    // All three host roles point at the one origin.
    const releases::http::Client client(releases::hosts::Hosts{origin, origin, origin});
    auto d = releases::download(client, {PROGRAM, url, url, ASSET_SIZE}, std::nullopt, dest, digest);
    if (!d) std::fprintf(stderr, "%s\n", d.error().text().c_str());
    // Exit status is 0 only for a verified download; otherwise the error text goes to stderr.
    return d ? 0 : 1;
}

int download_report() {
    const fs::path dir = bench_dir();
    fs::create_directories(dir);
    // Removes the bench folder on every return below, including the early failures.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    const fs::path asset = dir / "asset.bin";
    const std::string digest = write_asset(asset);

    // Close-on-exec: the server keeps only the two ends it is given.
    int to_server[2], from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) return 1;
    const pid_t server = spawn({"/proc/self/exe", "--serve", asset.string()}, from_server[1], to_server[0]);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // Checked only after the child's ends are closed, so those ends are closed in both outcomes.
    if (server < 0) return 1;
    std::string origin;
    // Reads the origin one byte at a time up to the newline. This process has closed its copy of
    // the write end, so a server that dies first gives end of file and an empty origin, which
    // makes ok false below.
    for (char c; ::read(from_server[0], &c, 1) == 1 && c != '\n';) origin += c;
    ::close(from_server[0]);

    const std::string url = origin + "/asset";
    const fs::path dest = dir / "out" / PROGRAM;
    fs::create_directories(dest.parent_path());
    const std::vector<std::string> ours_cmd{"/proc/self/exe", "--fetch", url, dest.string(), digest};
    const std::vector<std::string> theirs_cmd{"curl", "-sSf", "-o", (dir / "curl.bin").string(), url};
    // Seven alternating rounds of each command; the callback deletes both downloaded files.
    const bool ok = !origin.empty() && compare_alternating(ours_cmd, "download and verify, 256 MiB, whole process",
                                                           theirs_cmd, "curl from the same server, 256 MiB", 7, [&] {
                                                               fs::remove(dest);
                                                               fs::remove(dir / "curl.bin");
                                                           });
    ::close(to_server[1]);  // the server ends when its input closes
    ::waitpid(server, nullptr, 0);
    // Reached only after the server has been told to stop and has been reaped.
    return ok ? 0 : 1;
}

}  // namespace

BENCHMARK(BM_InstallVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ParseReleaseList100)->Unit(benchmark::kMicrosecond);

}  // namespace orvex::bench

int main(int argc, char** argv) {
    using namespace orvex::bench;
    // The option modes are checked before benchmark::Initialize, so they run without the benchmark
    // library. --serve or --fetch without enough arguments falls through to the benchmarks.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--download") return download_report();
    if (mode == "--serve" && argc > 2) return serve(argv[2]);
    if (mode == "--fetch" && argc > 4) return fetch(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
