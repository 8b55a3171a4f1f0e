#include "orvex/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orvex::process {

namespace {

namespace fs = std::filesystem;

SystemStarter starter;

// Runs `script` under /bin/sh with its standard output on a pipe; what it wrote.
std::string output_of(const std::string& script, Options options = {}) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    options.out = fds[1];
    auto pid = starter.start("/bin/sh", {"-c", script}, options);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_TRUE(pid) << pid.error();
    if (pid) {
        auto status = starter.wait(*pid);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    return out;
}

// The launcher's threads may ignore or block signals and open descriptors without
// close-on-exec; none of that may reach a child.
TEST(Process, ChildStartsWithDefaultSignalsNoMaskAndOnlyItsStreams) {
    struct sigaction ignore {
    }, old_pipe{}, old_usr2{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    ::sigaction(SIGUSR2, &ignore, &old_usr2);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    const int leaky = ::open("/dev/null", O_RDONLY);  // no close-on-exec

    // Builtins only: while the shell waits for a child it blocks signals itself.
    const std::string signals =
        output_of("while read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac; done < /proc/$$/status");
    const std::string fds = output_of("exec ls /proc/self/fd");  // ls's own listing takes the next free one

    ::close(leaky);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::sigaction(SIGUSR2, &old_usr2, nullptr);
    EXPECT_EQ(signals, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(fds, "0\n1\n2\n3\n");
}

TEST(Process, FolderStreamsAndProgramLookup) {
    char tmpl[] = "/tmp/orvex-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = fs::canonical(tmpl);

    Options in_dir;
    in_dir.folder = dir;
    in_dir.in = Options::null;
    EXPECT_EQ(output_of("pwd; cat; echo end", in_dir), dir.string() + "\nend\n");
    EXPECT_EQ(output_of("pwd"), fs::current_path().string() + "\n");

    // A bare name is looked up in PATH only when asked to.
    Options lookup;
    lookup.search_path = true;
    auto found = starter.start("true", {}, lookup);
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(starter.wait(*found));
    auto not_looked_up = starter.start("true", {}, {});
    ASSERT_FALSE(not_looked_up);
    EXPECT_EQ(not_looked_up.error(), "No such file or directory (os error 2)");

    EXPECT_EQ(starter.start(dir / "missing", {}, {}).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(starter.wait(::getpid()).error(), "No child processes (os error 10)");
    fs::remove_all(dir);
}

// Handed descriptors arrive as 3, 4, ... in the order given, whatever their
// numbers in the launcher (here they may be the very numbers they go to) and
// although they are close-on-exec there; nothing else comes along.
TEST(Process, HandedDescriptorsArriveInOrderAndAlone) {
    char tmpl[] = "/tmp/orvex-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = fs::canonical(tmpl);
    std::vector<int> fds;
    for (const char* name : {"a", "b", "c"})
        fds.push_back(::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));

    Options options;
    options.pass = {fds[2], fds[1], fds[0]};
    const std::string out =
        output_of("for f in 3 4 5; do readlink /proc/$$/fd/$f; done; exec ls /proc/self/fd", options);
    EXPECT_EQ(out, (dir / "c").string() + "\n" + (dir / "b").string() + "\n" + (dir / "a").string() +
                       "\n0\n1\n2\n3\n4\n5\n6\n");

    options.pass = {1};
    EXPECT_EQ(starter.start("/bin/true", {}, options).error(), "Bad file descriptor (os error 9)");
    for (int fd : fds) ::close(fd);
    fs::remove_all(dir);
}

// What the launcher sets for itself alone stays out of its children; what the user
// set reaches them as the user set it.
TEST(Process, ChildrenGetTheUsersEnvironment) {
    ::setenv("ORVEX_TEST_USERS", "mine", 1);
    ::unsetenv("ORVEX_TEST_OWN");
    ::setenv("ORVEX_TEST_OWN_LONGER", "kept", 1);  // a longer name is another variable
    set_for_launcher_only("ORVEX_TEST_USERS", "1");
    set_for_launcher_only("ORVEX_TEST_OWN", "1");

    EXPECT_STREQ(::getenv("ORVEX_TEST_USERS"), "mine");
    EXPECT_STREQ(::getenv("ORVEX_TEST_OWN"), "1");
    EXPECT_EQ(output_of("echo \"${ORVEX_TEST_USERS-absent} ${ORVEX_TEST_OWN-absent} ${ORVEX_TEST_OWN_LONGER-absent}\""),
              "mine absent kept\n");
    ::unsetenv("ORVEX_TEST_USERS");
    ::unsetenv("ORVEX_TEST_OWN");
    ::unsetenv("ORVEX_TEST_OWN_LONGER");
}

}  // namespace

}  // namespace orvex::process
