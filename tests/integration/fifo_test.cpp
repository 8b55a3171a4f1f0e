// Every reader of a file against a named pipe where its file belongs. Opening a pipe
// for reading waits for a writer for ever; each reader must instead fail (or treat
// the file as missing) at once. Each case runs in a thread: one still waiting after
// the deadline fails the case, and a writer opened and closed then lets it end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "catalog/catalog.hpp"
#include "core/profile.hpp"
#include "core/settings.hpp"
#include "core_testsupport.hpp"
#include "datamove/datamove.hpp"
#include "modpack/package.hpp"
#include "mods/mods.hpp"
#include "nds/rom.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"
#include "saves/saves.hpp"
#include "testhttp/server.hpp"
#include "versions/remote.hpp"
#include "versions/versions.hpp"

namespace orvex::integration {

namespace fs = std::filesystem;

namespace {

// The error text the cartridge-art, mod-package and version-archive readers are expected to give.
const std::string PIPE = "the file is a named pipe, not a regular file";

TEST(NamedPipes, NoFileReaderWaitsOnAPipe) {
    testcore::TempRoot root;
    const fs::path dir = root.path();
    // The hub serves an empty release list, a 404 feed and a "/kept" body of "fresh", so the
    // readers that also reach the network have something to return while their cache file is a
    // pipe.
    testhttp::Hub hub;
    const releases::http::Client client = hub.client();
    hub.api.text("/repos/o/r/releases", "[]");
    hub.web.text("/o/r/releases.atom", "", 404);
    hub.raw.text("/kept", "fresh");
    const std::string kept_address = hub.raw.url("/kept");

    struct Row {
        const char* reader;
        fs::path pipe;
        // What the reader gave, as a short text to compare.
        std::function<std::string()> read;
        std::string want;
    };
    const Row rows[] = {
        {"profile.json", dir / "profiles" / "Black" / "profile.json",
         [&] { return core::profile::read_file(files::Reader{}, dir / "profiles" / "Black").version; }, "latest"},
        {"settings.json", dir / "launcher" / "settings.json",
         [&] { return core::Settings::load(files::Reader{}, dir / "launcher" / "settings.json").repo; },
         core::Settings{}.repo},
        {"orvex_mod.txt of a mod", dir / "mods" / "m" / "orvex_mod.txt",
         [&] { return std::to_string(mods::read_info(files::Reader{}, dir / "mods" / "m", true, "en").has_manifest); },
         "0"},
        {"quillane.json of a mod", dir / "mods" / "q" / "quillane.json",
         [&] { return std::to_string(mods::installed(files::Reader{}, dir / "mods" / "q").has_value()); }, "0"},
        {"cartridge image opened for art", dir / "art.nds",
         [&] {
             auto r = nds::Rom::open(files::Reader{}, dir / "art.nds");
             return r ? std::string("opened") : r.error().text();
         },
         PIPE},
        {"cartridge image recognised", dir / "rec.nds",
         [&] {
             auto r = rom::read(files::Reader{}, dir / "rec.nds");
             return r ? std::string("read") : r.error();
         },
         (dir / "rec.nds").string() + " is not a file."},
        {"config.txt rewritten", dir / "home1" / "config.txt",
         [&] {
             auto r = rom::remember(files::Reader{}, dir / "home1", fs::path("/g/b.nds"));
             return r ? std::string("written") : r.error();
         },
         "config.txt is not a regular file"},
        {"config.txt of a data move", dir / "home2" / "config.txt",
         [&] { return datamove::source_for(files::Reader{}, dir / "home2", "").filename().string(); }, "extract"},
        {"save slot", dir / "saves" / "slots" / "save2.sav",
         [&] { return std::to_string(saves::list(files::Reader{}, dir / "saves").size()); }, "0"},
        {"mod package", dir / "p.bw",
         [&] {
             auto r = modpack::package::open_archive(files::Reader{}, dir / "p.bw");
             return r ? std::string("opened") : r.error();
         },
         PIPE},
        {"version archive", dir / "v.zip",
         [&] {
             // The archive itself is the pipe; the target folder does not exist yet.
             auto r = versions::unzip(files::Reader{}, dir / "v.zip", dir / "versions" / "1");
             return r ? std::string("unpacked") : r.error();
         },
         PIPE},
        {"release list cache", dir / "launcher" / "releases-cache.json",
         [&] {
             // "0" is the size of the empty list the hub serves.
             auto r = versions::remote::list(client, files::Reader{}, dir, "o/r", "token");
             return r ? std::to_string(r->size()) : r.error();
         },
         "0"},
        {"catalogue cache", dir / "cache" / catalog::kept_path(kept_address),
         [&] {
             // The expected "fresh" is the body the hub serves at kept_address, so the result
             // comes from the server, not from the pipe.
             auto r = catalog::get_kept(client, files::Reader{}, releases::http::Agent::download(), dir / "cache",
                                        kept_address, 1024, true);
             return r ? *r : r.error();
         },
         "fresh"},
    };
    // Each row makes its pipe at a path no other row uses, so pipes left by earlier rows are never
    // in the way.
    for (const auto& row : rows) {
        fs::create_directories(row.pipe.parent_path());
        // The pipe stands where the reader expects its file; the ASSERT ends the whole test if it
        // cannot be made.
        ASSERT_EQ(::mkfifo(row.pipe.c_str(), 0644), 0) << row.reader;
        std::promise<std::string> done;
        auto result = done.get_future();
        // The thread holds references to row and done, so it must be joined before either goes out
        // of scope.
        std::thread reader([&] { done.set_value(row.read()); });
        const bool finished = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // On Linux, O_RDWR opens a FIFO without waiting for a partner and counts as a writer, so a
        // reader stuck in open wakes and the close then gives it end of file; with no reader
        // waiting it changes nothing.
        if (const int fd = ::open(row.pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
        // Joined before get, so the value is already set and get does not block.
        reader.join();
        EXPECT_TRUE(finished) << row.reader << " waited on the pipe";
        // Rows whose reader falls back to a default expect that default: profile.json gives
        // version "latest" and settings.json the default repo.
        EXPECT_EQ(result.get(), row.want) << row.reader;
    }
}

}  // namespace

}  // namespace orvex::integration
