// Two launches against one session bus. The second launch is this test program
// run again as a child (ORVEX_SI_ROLE set), so each process has its own bus state.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "single_instance.hpp"

namespace orvex::shell {

namespace {

namespace si = shell::single_instance;

// The child prints this name for the parent to find in its output. An error prints "error", and
// any other enum value prints "?".
const char* outcome_name(const std::expected<si::Outcome, std::string>& o) {
    if (!o) return "error";
    switch (*o) {
        case si::Outcome::first: return "first";
        case si::Outcome::forwarded: return "forwarded";
        case si::Outcome::alone: return "alone";
    }
    return "?";
}

// Runs this program as a second launch; returns its exit status and its output.
std::pair<int, std::string> launch_child(const std::string& identifier, const std::vector<std::string>& env_extra,
                                         const std::string& extra_arg) {
    // The second launch is this same test binary, and the gtest filter makes it run only the child
    // test.
    g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
    std::vector<char*> argv{self, const_cast<char*>("--gtest_filter=SingleInstanceChild.Claim"),
                            const_cast<char*>(extra_arg.c_str()), nullptr};
    g_auto(GStrv) envp = g_get_environ();
    // ORVEX_SI_ROLE carries the identifier and switches the child test on. Each env_extra entry is
    // NAME=value, split at its first '='.
    envp = g_environ_setenv(envp, "ORVEX_SI_ROLE", identifier.c_str(), TRUE);
    for (const auto& kv : env_extra) {
        auto eq = kv.find('=');
        envp = g_environ_setenv(envp, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), TRUE);
    }
    GPid pid;
    gint out_fd;
    g_autoptr(GError) err = nullptr;
    // Started in "/" so the parent can check the working folder that is forwarded.
    // DO_NOT_REAP_CHILD is needed for g_child_watch_add to collect the exit status. Only stdout is
    // piped.
    if (!g_spawn_async_with_pipes("/", argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr,
                                  &out_fd, nullptr, &err))
        return {-1, err->message};
    struct Wait {
        bool done = false;
        int status = 0;
    } w;
    // The watch runs on the default main context, which the loop below iterates. The same loop
    // serves the parent's claim while the child waits for its answer.
    g_child_watch_add(
        pid,
        [](GPid, gint status, gpointer d) {
            auto* wt = static_cast<Wait*>(d);
            wt->done = true;
            wt->status = status;
        },
        &w);
    // The first launch answers the child's call from this thread's main loop.
    gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
    while (!w.done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_fd, buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    close(out_fd);
    if (!w.done) return {-1, "timed out: " + output};
    // A child killed by a signal counts as -1, as a spawn failure or a timeout does.
    return {WIFEXITED(w.status) ? WEXITSTATUS(w.status) : -1, output};
}

// Skips unless started by launch_child. The command line includes a byte that is not UTF-8, so the
// parent can see how it arrives.
TEST(SingleInstanceChild, Claim) {
    const char* id = std::getenv("ORVEX_SI_ROLE");
    if (!id) GTEST_SKIP() << "only as a second launch";
    std::vector<std::string> argv{"orvex-launcher", "orvex://join/ABC",
                                  "not\xff"
                                  "utf8"};
    // No callback is given, since this launch is only checked for its outcome.
    auto o = si::claim(id, argv, nullptr);
    std::printf("OUTCOME=%s\n", outcome_name(o));
}

TEST(SingleInstance, WithoutABusEveryLaunchRunsAlone) {
    // The address names a socket that does not exist, so the child finds no bus, reports alone and
    // still exits with status 0.
    auto [status, out] =
        launch_child("org.dunel.orvex.sitest", {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}, "");
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("OUTCOME=alone"), std::string::npos) << out;
}

TEST(SingleInstance, LaterLaunchForwardsItsCommandLineAndWorkingFolder) {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    // The pid in the name keeps runs of this test on one bus from meeting.
    const std::string id = "org.dunel.orvex.sitest" + std::to_string(getpid());
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> dirs;
    // The parent claims first. Its callback records each forwarded command line and folder, and it
    // is called while launch_child spins the main loop.
    auto first = si::claim(id, {"orvex-launcher"}, [&](const std::vector<std::string>& a, const std::string& cwd) {
        calls.push_back(a);
        dirs.push_back(cwd);
    });
    ASSERT_TRUE(first) << first.error();
    if (*first == si::Outcome::alone) GTEST_SKIP() << "the session bus is not reachable";
    ASSERT_EQ(*first, si::Outcome::first);

    auto [status, out] = launch_child(id, {}, "");
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("OUTCOME=forwarded"), std::string::npos) << out;
    // Exactly one call has arrived by the time the child has exited.
    ASSERT_EQ(calls.size(), 1u);
    // the whole command line, program path first; text that is not UTF-8 arrives repaired
    EXPECT_EQ(calls[0], (std::vector<std::string>{"orvex-launcher", "orvex://join/ABC", "not\xEF\xBF\xBDutf8"}));
    EXPECT_EQ(dirs[0], "/");

    // A second later launch is forwarded as well.
    auto [status2, out2] = launch_child(id, {}, "");
    EXPECT_NE(out2.find("OUTCOME=forwarded"), std::string::npos) << out2;
    EXPECT_EQ(calls.size(), 2u);
}

}  // namespace

}  // namespace orvex::shell
