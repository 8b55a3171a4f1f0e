#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/app.hpp"
#include "core_testsupport.hpp"
#include "launch/launch.hpp"
#include "stubgame_record.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;

namespace {

std::string link_of(const std::string& proc_path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(proc_path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Runs the stub directly; it records into `dir`, given through the environment.
class Spawn : public ::testing::Test {
protected:
    void SetUp() override {
        dir = root.path() / "record";
        fs::create_directories(dir);
        ::setenv("STUBGAME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("STUBGAME_DIR"); }

    testcore::TempRoot root;
    fs::path dir;
    // The real thing: these tests are about what a game really starts with.
    std::shared_ptr<process::SystemStarter> starter = std::make_shared<process::SystemStarter>();
    void wait(const Process& p) { (void)starter->wait(static_cast<pid_t>(p.id)); }
};

TEST_F(Spawn, RunsInItsOwnFolderWithTheLaunchersEnvironmentAndStreams) {
    const fs::path exe = stubgame::install(root.path() / "versions" / "1.0", "orvex");
    ::setenv("STUBGAME_MARK", "inherited value", 1);
    auto p = launch::spawn(*starter, exe, {"one", "two words", "", "$HOME;|"});
    ::unsetenv("STUBGAME_MARK");
    ASSERT_TRUE(p) << p.error();
    auto rec = stubgame::wait_record(dir);
    ASSERT_TRUE(rec);
    stubgame::let_end(dir);
    wait(*p);

    EXPECT_EQ(rec->cwd, exe.parent_path().native());
    EXPECT_EQ(rec->argv0, exe.native());
    EXPECT_EQ(rec->args, (std::vector<std::string>{"one", "two words", "", "$HOME;|"}));
    EXPECT_EQ(rec->mark, "inherited value");
    for (int fd : {0, 1, 2}) EXPECT_EQ(rec->fds[fd], link_of("/proc/self/fd/" + std::to_string(fd))) << fd;
}

TEST_F(Spawn, LeaksNoOtherDescriptor) {
    // Descriptors opened without close-on-exec, as a careless library would.
    const int file = ::open("/proc/self/status", O_RDONLY);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_GE(file, 0);

    auto p = launch::spawn(*starter, stubgame::install(root.path() / "v", "orvex"), {});
    ASSERT_TRUE(p) << p.error();
    auto rec = stubgame::wait_record(dir);
    stubgame::let_end(dir);
    wait(*p);
    ::close(file);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    ASSERT_TRUE(rec);
    std::vector<int> open;
    for (const auto& [fd, target] : rec->fds) open.push_back(fd);
    EXPECT_EQ(open, (std::vector<int>{0, 1, 2}));
}

TEST_F(Spawn, FailuresCarryTheSystemsText) {
    struct Case {
        const char* what;
        fs::path program;
        std::string want;
    };
    const fs::path not_exec = stubgame::install(root.path() / "noexec", "orvex", false);
    const std::vector<Case> cases = {
        {"not executable", not_exec, "Permission denied (os error 13)"},
        {"missing", root.path() / "nothing" / "orvex", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto p = launch::spawn(*starter, c.program, {});
        ASSERT_FALSE(p) << c.what;
        EXPECT_EQ(p.error(), c.want) << c.what;
    }
}

TEST_F(Spawn, WaiterRemovesTheEntryThenSendsOneEvent) {
    testcore::RecordingHost host;
    auto running = std::make_shared<core::Running>();
    auto p = launch::spawn(*starter, stubgame::install(root.path() / "v", "orvex"), {});
    ASSERT_TRUE(p) << p.error();
    running->insert("Black", p->id);
    running->insert("White", 1);  // another game, not watched here
    ASSERT_TRUE(launch::watch(starter, *p, "Black", running, host));
    ASSERT_TRUE(stubgame::wait_record(dir));

    EXPECT_TRUE(running->contains("Black"));
    EXPECT_TRUE(host.events().empty());
    stubgame::let_end(dir);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.events().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The entry is gone by the time the page hears of it.
    EXPECT_FALSE(running->contains("Black"));
    EXPECT_TRUE(running->contains("White"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host.events(), (std::vector<testcore::RecordingHost::Event>{{"running-changed", "null"}}));
}

}  // namespace

}  // namespace orvex::launch
