#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/core_commands.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testcore::Harness;
using testcore::RecordingStarter;
using testcore::TempRoot;

// Puts only `dir` on PATH while it lives.
class PathOnly {
public:
    explicit PathOnly(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) old_ = p;
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~PathOnly() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Waits for the stub opener to record its argument; it runs detached from the command.
std::string recorded(const fs::path& file) {
    for (int i = 0; i < 500; ++i) {
        if (auto r = files::Reader{}.read(file); r && r->ends_with("\n")) return *r;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<nothing recorded>";
}

// What open_folder asks the App's starter for: the desktop opener looked up in PATH
// on `folder`, with the launcher's streams and folder.
RecordingStarter::Start opener_on(const fs::path& folder) {
    process::Options options;
    options.search_path = true;
    return {"xdg-open", {folder.native()}, options};
}

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    return {
        {"open_folder", commands::answer(cmd::open_folder, "what", "profile")},
    };
}

TEST(OpenFolder, CreatesTheFolderAndHandsItToTheOpener) {
    struct Case {
        json args;
        std::expected<std::string, std::string> want;
        const char* folder;  // under the data root; null when nothing is opened
    };
    const Case cases[] = {
        {{{"what", "root"}, {"profile", nullptr}}, "null", ""},
        {{{"what", "root"}, {"profile", "ignored"}}, "null", ""},
        {{{"what", "profile"}, {"profile", "alice"}}, "null", "profiles/alice"},
        {{{"what", "saves"}, {"profile", "alice"}}, "null", "profiles/alice/saves"},
        {{{"what", "mods"}, {"profile", "alice"}}, "null", "profiles/alice/mods"},
        {{{"what", "saves"}, {"profile", nullptr}}, std::unexpected("Unknown folder."), nullptr},
        {{{"what", "mods"}}, std::unexpected("Unknown folder."), nullptr},
        {{{"what", "Root"}}, std::unexpected("Unknown folder."), nullptr},
        {{{"what", "profile"}, {"profile", "nobody"}}, std::unexpected("There is no profile named nobody."), nullptr},
        {{{"what", "mods"}, {"profile", "Alice"}}, std::unexpected("There is no profile named Alice."), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Harness h{rows()};
        auto starter = std::make_shared<RecordingStarter>();
        h.app.services.processes = starter;
        h.root.write("profiles/alice/profile.json", "{}");
        // The data root itself is made when it is missing.
        fs::path root = h.app.layout.root;
        fs::remove_all(root / "profiles/alice/mods");
        EXPECT_EQ(h.call("open_folder", c.args), c.want);
        if (c.folder) {
            fs::path want = *c.folder ? root / c.folder : root;
            EXPECT_TRUE(fs::is_directory(want));
            EXPECT_EQ(starter->starts(), std::vector{opener_on(want)});
            // Nothing waits for the opener, so it is reaped in the background.
            EXPECT_EQ(starter->reaped(), std::vector{RecordingStarter::first_pid});
        } else {
            EXPECT_TRUE(starter->starts().empty());
            EXPECT_FALSE(fs::exists(root / "profiles/nobody"));
            EXPECT_FALSE(fs::exists(root / "profiles/Alice"));
        }
    }
}

TEST(OpenFolder, MakesAMissingDataRoot) {
    TempRoot parent;
    auto starter = std::make_shared<RecordingStarter>();
    Services services;
    services.processes = starter;
    App app(layout::Layout{parent.path() / "not" / "yet"}, Settings{}, std::move(services));
    testcore::RecordingHost host;
    testcore::InlineExecutor ex;
    const auto table = testcore::table_of(rows());
    commands::Dispatcher d(app, host, ex, table);
    std::expected<std::string, std::string> reply;
    d.dispatch("open_folder", {{"what", "root"}, {"profile", nullptr}}, [&](auto r) { reply = r; });
    EXPECT_EQ(reply, "null");
    EXPECT_TRUE(fs::is_directory(parent.path() / "not" / "yet"));
    EXPECT_EQ(starter->starts(), std::vector{opener_on(parent.path() / "not" / "yet")});
}

// The App's own starter is the system's: the real opener starts clean.
TEST(OpenFolder, TheOpenerStartsWithNoSignalIgnored) {
    TempRoot bin;
    auto stub = bin.write("xdg-open",
                          "#!/bin/sh\n"
                          "while read -r l; do case $l in SigIgn*) echo \"$l\";; esac; done"
                          " < /proc/$$/status > \"${0%/*}/opened\"\n");
    ::chmod(stub.c_str(), 0755);
    PathOnly path(bin.path());
    // Toolkits ignore SIGPIPE for themselves; the opener and what it starts must not inherit that.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    Harness h{rows()};
    const auto reply = h.call("open_folder", {{"what", "root"}, {"profile", nullptr}});
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(reply, "null");
    EXPECT_EQ(recorded(bin.path() / "opened"), "SigIgn:\t0000000000000000\n");
}

// What stands in a profile folder's place and is no folder (a file, a link that leads
// nowhere) is left alone, and the system's text is the answer.
TEST(OpenFolder, AFolderThatCannotBeMadeAnswersTheSystemsText) {
    struct Case {
        const char* what;
        bool link;  // a link to nowhere in the folder's place, else a file
    } cases[] = {{"mods", false}, {"saves", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot elsewhere;
        Harness h{rows()};
        auto starter = std::make_shared<RecordingStarter>();
        h.app.services.processes = starter;
        h.root.write("profiles/alice/profile.json", "{}");
        const fs::path folder = h.app.layout.profile("alice") / c.what;
        if (c.link)
            fs::create_symlink(elsewhere.path() / "gone", folder);
        else
            h.root.write(fs::path("profiles/alice") / c.what, "x");
        EXPECT_EQ(h.call("open_folder", {{"what", c.what}, {"profile", "alice"}}),
                  std::unexpected(std::string("File exists (os error 17)")));
        EXPECT_TRUE(starter->starts().empty());
        EXPECT_EQ(fs::is_symlink(folder), c.link);
        EXPECT_FALSE(fs::exists(elsewhere.path() / "gone"));
    }
}

TEST(OpenFolder, WithoutAnOpenerFailsAfterMakingTheFolder) {
    Harness h{rows()};
    h.app.services.processes = std::make_shared<RecordingStarter>("No such file or directory (os error 2)");
    h.root.write("profiles/alice/profile.json", "{}");
    EXPECT_EQ(h.call("open_folder", {{"what", "mods"}, {"profile", "alice"}}),
              std::unexpected(std::string("xdg-open: No such file or directory (os error 2)")));
    EXPECT_TRUE(fs::is_directory(h.app.layout.profile("alice") / "mods"));
}

}  // namespace

}  // namespace orvex::core
