// Download with SHA-256 verification of a large asset over loopback, against
// sha256sum and a plain copy of the same file; an install end to end; and
// reading a release list of 100 releases.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

namespace orvex::bench {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ASSET_SIZE = std::size_t(256) << 20;
const std::string PROGRAM = "orvex-standalone-0.2.9-linux-x86_64.AppImage";

struct World {
    fs::path dir;
    fs::path asset;
    std::string digest;
    testhttp::Hub hub;
    releases::http::Client client = hub.client();
    claims::Registry claims;

    World() {
        const char* base = std::getenv("ORVEX_BENCH_DIR");
        dir =
            fs::path(base ? base : fs::temp_directory_path().string()) / ("orvex-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        asset = dir / "asset.bin";
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block(1 << 16);
        digest::Sha256 sha;
        std::ofstream out(asset, std::ios::binary);
        for (std::size_t done = 0; done < ASSET_SIZE; done += block.size() * 8) {
            for (auto& v : block) v = rng();
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
            sha.update(block.data(), block.size() * 8);
        }
        out.close();
        digest = digest::hex(sha.finish());
        const std::string dl = "/Project-Dunel/orvex/releases/download/v0.2.9/";
        hub.web.file(dl + PROGRAM, asset);
        hub.web.text(dl + "SHA256SUMS", digest + "  " + PROGRAM + "\n");
        hub.web.text("/Project-Dunel/orvex/releases.atom", "<feed></feed>");
        auto a = [&](const std::string& name, int id) {
            return R"({"name":")" + name + R"(","url":")" + hub.api.url("/a/") + std::to_string(id) +
                   R"(","browser_download_url":")" + hub.web.url(dl + name) + R"(","size":1})";
        };
        hub.api.text("/repos/Project-Dunel/orvex/releases",
                     R"([{"tag_name":"v0.2.9","assets":[)" + a(PROGRAM, 1) + "," + a("SHA256SUMS", 2) + "]}]");
    }
    ~World() { fs::remove_all(dir); }

    releases::Asset program() const {
        const std::string url = hub.web.url("/Project-Dunel/orvex/releases/download/v0.2.9/" + PROGRAM);
        return {PROGRAM, url, url, ASSET_SIZE};
    }
};

World& world() {
    static World w;
    return w;
}

void BM_DownloadAndVerify(benchmark::State& state) {
    auto& w = world();
    const fs::path dest = w.dir / "out" / PROGRAM;
    fs::create_directories(dest.parent_path());
    for (auto _ : state) {
        auto d = releases::download(w.client, w.program(), std::nullopt, dest, w.digest);
        if (!d) state.SkipWithError(d.error().text().c_str());
    }
    fs::remove(dest);
    state.SetBytesProcessed(std::int64_t(state.iterations() * ASSET_SIZE));
}

void BM_Sha256sumTool(benchmark::State& state) {
    auto& w = world();
    const std::string cmd = "sha256sum '" + w.asset.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(std::int64_t(state.iterations() * ASSET_SIZE));
}

void BM_PlainCopy(benchmark::State& state) {
    auto& w = world();
    const fs::path dest = w.dir / "copy.bin";
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        int in = ::open(w.asset.c_str(), O_RDONLY);
        int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (;;) {
            ssize_t n = ::read(in, buf.data(), buf.size());
            if (n <= 0) break;
            if (::write(out, buf.data(), std::size_t(n)) != n) state.SkipWithError("write failed");
        }
        ::close(in);
        ::close(out);
    }
    fs::remove(dest);
    state.SetBytesProcessed(std::int64_t(state.iterations() * ASSET_SIZE));
}

void BM_InstallVersion(benchmark::State& state) {
    auto& w = world();
    const fs::path root = w.dir / "root";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
        auto r = versions::install::install_blocking(w.claims, w.client, files::Reader{}, root, core::Settings{},
                                                     "v0.2.9", [](std::string_view) {});
        if (!r) state.SkipWithError(r.error().c_str());
    }
    fs::remove_all(root);
    state.SetBytesProcessed(std::int64_t(state.iterations() * ASSET_SIZE));
}

void BM_ParseReleaseList100(benchmark::State& state) {
    std::string text = "[";
    for (int i = 0; i < 100; ++i) {
        const std::string tag = "v0." + std::to_string(i / 10) + "." + std::to_string(i % 10);
        if (i) text += ",";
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
        if (!list || list->size() != 100) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InstallVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ParseReleaseList100)->Unit(benchmark::kMicrosecond);

}  // namespace orvex::bench

BENCHMARK_MAIN();
