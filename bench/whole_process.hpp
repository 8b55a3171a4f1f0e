// Whole-process timing for the benchmarks that compare the launcher's work with a
// command-line tool: both sides pay their own exec, start-up and exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace orvex::bench {

// Starts argv (argv[0] found on PATH) with its standard output going to `out` (or
// dropped when `out` is -1) and its standard input from `in` (or kept when -1);
// answers the child's pid, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, int out = -1, int in = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (in >= 0) ::posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out < 0)
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        ::posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs argv as a whole process, its output dropped; answers its wall time from
// spawn to exit in ms, or -1 when it could not start or failed.
inline double whole_process_ms(const std::vector<std::string>& argv) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(took).count();
}

// Runs `ours` and `theirs` as whole processes `rounds` times each, alternating which
// goes first, calling `between` after every run; prints each side's median and
// their ratio. Answers false when a run failed.
template <class F>
bool compare_alternating(const std::vector<std::string>& ours, const char* our_label,
                         const std::vector<std::string>& theirs, const char* their_label, int rounds, F between) {
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool our_turn = (round + k) % 2 == 0;
            const double took = whole_process_ms(our_turn ? ours : theirs);
            between();
            if (took < 0) {
                std::fprintf(stderr, "%s failed\n", our_turn ? our_label : their_label);
                return false;
            }
            (our_turn ? a : b).push_back(took);
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double ma = a[a.size() / 2], mb = b[b.size() / 2];
    std::printf("%s: %.1f ms (median of %zu)\n", our_label, ma, a.size());
    std::printf("%s: %.1f ms (median of %zu)\n", their_label, mb, b.size());
    std::printf("ratio: %.2fx\n", ma / mb);
    return true;
}

}  // namespace orvex::bench
