// Stands in for the game program in tests and benchmarks. It writes how it was
// started to "stubgame.record" in the folder after "--profile-dir" (or in
// $STUBGAME_DIR, else its working folder): its start time, working folder, open
// file descriptors, process id, the value of $STUBGAME_MARK and its arguments. It then waits
// until "stubgame.end" appears in that folder (removing it), or two minutes pass.
// With $STUBGAME_HELPER set it first starts a helper that keeps everything the game
// inherited and outlives it, as a game that leaves a process behind does: the
// helper's id is recorded, and it waits for "stubgame.helper-end" the same way.
// A saves housekeeping run ends at once and records nothing; a tidy of the saves
// folder that "stubgame.hold-tidy" beside it names first waits for "stubgame.end".
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orvex::stubgame {

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

std::string fd_lines() {
    std::string out;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return out;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd == own) continue;
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        target[n < 0 ? 0 : n] = '\0';
        out += "fd " + std::to_string(fd) + " " + target + "\n";
    }
    closedir(d);
    return out;
}

// Waits until `file` appears (removing it) or two minutes from `start` pass.
bool wait_for(const std::string& file, long long start) {
    const long long limit = start + 120'000'000'000LL;
    while (monotonic_ns() < limit) {
        if (access(file.c_str(), F_OK) == 0) {
            unlink(file.c_str());
            return true;
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The file's text; empty when it cannot be read.
std::string read_text(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

bool write_all(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

}  // namespace

}  // namespace orvex::stubgame

using namespace orvex::stubgame;

int main(int argc, char** argv) {
    // The launcher's saves housekeeping runs the program with --tidy-saves or
    // --import-old-saves; like the game program, such a run ends at once. A tidy of
    // the saves folder that "stubgame.hold-tidy" beside it names first waits, as a
    // game does, for "stubgame.end" there: a tidy under way. (Named, so that a copy
    // of the profile folder holds nothing.)
    if (argc >= 3 && std::strcmp(argv[1], "--tidy-saves") == 0) {
        const std::string saves = argv[2];
        const std::string profile = saves.substr(0, saves.find_last_of('/'));
        if (read_text(profile + "/stubgame.hold-tidy") != saves) return 0;
        return wait_for(profile + "/stubgame.end", monotonic_ns()) ? 0 : 2;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--tidy-saves") == 0 || std::strcmp(argv[1], "--import-old-saves") == 0))
        return 0;
    const long long start = monotonic_ns();
    const std::string fds = fd_lines();

    std::string dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--profile-dir") == 0) dir = argv[i + 1];
    if (dir.empty() && std::getenv("STUBGAME_DIR")) dir = std::getenv("STUBGAME_DIR");
    if (dir.empty()) dir = ".";

    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';

    pid_t helper = 0;
    if (std::getenv("STUBGAME_HELPER")) {
        helper = fork();
        if (helper == 0) _exit(wait_for(dir + "/stubgame.helper-end", start) ? 0 : 2);
        if (helper < 0) return 4;
    }

    std::string rec = "start " + std::to_string(start) + "\n";
    if (helper > 0) rec += "helper " + std::to_string(helper) + "\n";
    rec += "pid " + std::to_string(getpid()) + "\n";
    rec += "cwd " + std::string(cwd) + "\n";
    if (const char* mark = std::getenv("STUBGAME_MARK")) rec += "mark " + std::string(mark) + "\n";
    rec += fds;
    rec += "argv0 " + std::string(argv[0]) + "\n";
    for (int i = 1; i < argc; ++i) rec += "arg " + std::string(argv[i]) + "\n";

    const std::string record = dir + "/stubgame.record";
    // Written aside and renamed, so a reader never sees half a record.
    if (!write_all(record + ".tmp", rec) || rename((record + ".tmp").c_str(), record.c_str()) != 0) return 3;

    return wait_for(dir + "/stubgame.end", start) ? 0 : 2;
}
