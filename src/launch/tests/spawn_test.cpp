/*
 * Tests launch::spawn and launch::watch with the real process::SystemStarter. Each test starts an
 * installed stub game program, which writes a record into the folder named by STUBGAME_DIR. Each
 * test that starts a child spawns it, waits for the record, lets the stub end, and then reaps it
 * through the starter, so no child outlives its test. The spawn tests compare the record with the
 * launcher's own folder, arguments, environment and descriptors. The watch tests check through
 * core::Running and a host that the entry leaves the map and the event is sent before the map
 * reports settled.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/app.hpp"
#include "core_testsupport.hpp"
#include "launch/launch.hpp"
#include "stubgame_record.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;

namespace {

// Reads where a /proc symlink such as /proc/self/fd/1 points. One byte of the buffer is kept
// spare, and since readlink does not NUL-terminate, the returned length n bounds the string. If
// the link cannot be read it gives an empty string.
std::string link_of(const std::string& proc_path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(proc_path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Runs the stub directly; it records into `dir`, given through the environment.
class Spawn : public ::testing::Test {
protected:
    // Each test gets a fresh record folder under its own TempRoot. setenv with overwrite 1
    // replaces any value left in the process, and the stub inherits it through the environment at
    // spawn.
    void SetUp() override {
        dir = root.path() / "record";
        fs::create_directories(dir);
        ::setenv("STUBGAME_DIR", dir.c_str(), 1);
    }
    // Unset so the variable does not carry into later tests run in the same process.
    void TearDown() override { ::unsetenv("STUBGAME_DIR"); }

    // Owns the temporary tree that holds both the install targets and the record folder.
    testcore::TempRoot root;
    fs::path dir;
    // The real thing: these tests are about what a game really starts with.
    std::shared_ptr<process::SystemStarter> starter = std::make_shared<process::SystemStarter>();
    // Reaps the child through the same starter that started it. The result is dropped because
    // these tests check the record, not the exit status; every test calls it only after let_end.
    void wait(const Process& p) { (void)starter->wait(static_cast<pid_t>(p.id)); }
};

// The arguments include a space, an empty string and shell characters, so they arrive unchanged
// only if each one reaches the program as one argument, as given. The record is read before
// let_end, while the stub still runs.
TEST_F(Spawn, RunsInItsOwnFolderWithTheLaunchersEnvironmentAndStreams) {
    const fs::path exe = stubgame::install(root.path() / "versions" / "1.0", "orvex");
    ::setenv("STUBGAME_MARK", "inherited value", 1);
    // The mark is set only around this call and unset right after, so the child can report it only
    // if the environment was passed at spawn.
    auto p = launch::spawn(*starter, exe, {"one", "two words", "", "$HOME;|"});
    ::unsetenv("STUBGAME_MARK");
    ASSERT_TRUE(p) << p.error();
    auto rec = stubgame::wait_record(dir);
    ASSERT_TRUE(rec);
    // The record is taken before the stub is released, so all checks below use what the running
    // child saw.
    stubgame::let_end(dir);
    wait(*p);

    // The game must start in the folder of its executable, not in the launcher's current folder.
    EXPECT_EQ(rec->cwd, exe.parent_path().native());
    // argv[0] is the full path of the executable as passed to spawn.
    EXPECT_EQ(rec->argv0, exe.native());
    EXPECT_EQ(rec->args, (std::vector<std::string>{"one", "two words", "", "$HOME;|"}));
    EXPECT_EQ(rec->mark, "inherited value");
    // rec->fds is keyed by descriptor number. Each of the child's standard descriptors must point
    // where the test's own does, and a missing one reads as an empty string here.
    for (int fd : {0, 1, 2}) EXPECT_EQ(rec->fds[fd], link_of("/proc/self/fd/" + std::to_string(fd))) << fd;
}

// The file and both pipe ends stay open in the parent across the spawn. The child must report
// exactly descriptors 0, 1 and 2, so any inherited extra shows up in the list.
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
    // The extra descriptors are closed only after the child is reaped, so they stay open in the
    // parent for the child's whole life.
    wait(*p);
    ::close(file);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    // Asserted only after cleanup, so a missing record does not skip let_end, the reap and the
    // closes.
    ASSERT_TRUE(rec);
    std::vector<int> open;
    for (const auto& [fd, target] : rec->fds) open.push_back(fd);
    EXPECT_EQ(open, (std::vector<int>{0, 1, 2}));
}

// A failed start is reported as the system's error text followed by the OS error number in
// parentheses. A program installed with the third argument false and a path under a folder that
// does not exist each give their own text.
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
    // No child starts in these cases, so there is nothing to let end or reap.
    for (const auto& c : cases) {
        auto p = launch::spawn(*starter, c.program, {});
        ASSERT_FALSE(p) << c.what;
        EXPECT_EQ(p.error(), c.want) << c.what;
    }
}

// Two entries are in the running map, and only Black is watched. While the stub is alive, the
// entry stays, no event is sent and the map is not settled. After it ends, Black is gone, White
// remains, and exactly one running-changed event with payload null was emitted.
TEST_F(Spawn, WaiterRemovesTheEntryThenSendsOneEvent) {
    testcore::RecordingHost host;
    auto running = std::make_shared<core::Running>();
    auto p = launch::spawn(*starter, stubgame::install(root.path() / "v", "orvex"), {});
    ASSERT_TRUE(p) << p.error();
    running->insert("Black", p->id);
    // White's id is not this child's, so the waiter must remove only its own name and leave other
    // entries alone.
    running->insert("White", 1);  // another game, not watched here
    ASSERT_TRUE(launch::watch(starter, *p, "Black", running, host));
    // Waiting for the record makes sure the child has started before the checks below.
    ASSERT_TRUE(stubgame::wait_record(dir));

    EXPECT_TRUE(running->contains("Black"));
    EXPECT_TRUE(host.events().empty());
    EXPECT_FALSE(running->settled());
    stubgame::let_end(dir);

    // Settled: the waiter has sent its event and is done with the host.
    running->wait_settled();
    EXPECT_FALSE(running->contains("Black"));
    EXPECT_TRUE(running->contains("White"));
    EXPECT_EQ(host.events(), (std::vector<testcore::RecordingHost::Event>{{"running-changed", "null"}}));
}

// The page hears of the end once the game has left the map; whoever owns the host
// learns that the waiter is done with it only after the event is sent.
TEST_F(Spawn, TheWaiterIsDoneWithTheHostOnlyOnceItsEventIsSent) {
    // A host whose emit records, under its mutex, whether Black is still listed and whether the
    // map reports settled at the moment of the event. It then holds the waiter inside emit until
    // the test opens the gate.
    struct GateHost final : core::Host {
        std::shared_ptr<core::Running> running;
        std::mutex mu;
        std::condition_variable changed;
        bool entered = false, open = false;
        // These start true, so the false values checked later must have been written by emit.
        bool listed = true, settled = true;  // as the emit found them
        void emit(std::string_view, std::string) override {
            std::unique_lock lock(mu);
            listed = running->contains("Black");
            settled = running->settled();
            entered = true;
            changed.notify_all();
            // Blocking here keeps the waiter inside emit, so the test can observe the state while
            // the event is still being sent.
            changed.wait(lock, [&] { return open; });
        }
        void listen(std::string, Listener) override {}
        void raise_main_window() override {}
    };
    auto running = std::make_shared<core::Running>();
    GateHost host;
    host.running = running;
    auto p = launch::spawn(*starter, stubgame::install(root.path() / "v", "orvex"), {});
    ASSERT_TRUE(p) << p.error();
    running->insert("Black", p->id);
    ASSERT_TRUE(launch::watch(starter, *p, "Black", running, host));
    ASSERT_TRUE(stubgame::wait_record(dir));
    stubgame::let_end(dir);

    {
        std::unique_lock lock(host.mu);
        // Gives the waiter up to 20 seconds to reach emit. listed and settled are read under the
        // same mutex that emit wrote them with.
        EXPECT_TRUE(host.changed.wait_for(lock, std::chrono::seconds(20), [&] { return host.entered; }));
        EXPECT_FALSE(host.listed);
        EXPECT_FALSE(host.settled);
        // The gate is opened under the lock and notified after the lock is released, so emit's
        // wait sees open and returns.
        host.open = true;
    }
    host.changed.notify_all();
    // This can return only after emit has returned, which the gate made depend on open.
    running->wait_settled();
    EXPECT_TRUE(running->settled());
}

}  // namespace

}  // namespace orvex::launch
