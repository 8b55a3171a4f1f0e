#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/app.hpp"
#include "core/host.hpp"
#include "launch/launch.hpp"
#include "orvex/fs.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace launch {

namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ok = false;
    bool attr_ok = false;

    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::expected<Process, std::string> spawn(const fs::path& program, const std::vector<std::string>& args) {
    SpawnSetup s;
    if (int rc = posix_spawn_file_actions_init(&s.actions); rc != 0) return std::unexpected(fsx::os_error(rc));
    s.actions_ok = true;
    if (int rc = posix_spawnattr_init(&s.attr); rc != 0) return std::unexpected(fsx::os_error(rc));
    s.attr_ok = true;

    const fs::path folder = program.parent_path();
    if (!folder.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&s.actions, folder.c_str()); rc != 0)
            return std::unexpected(fsx::os_error(rc));
    }
    // Only the standard streams pass to the game: descriptors other threads opened
    // without close-on-exec must not leak into it.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3); rc != 0)
        return std::unexpected(fsx::os_error(rc));

    // The game starts with no blocked signals and SIGPIPE at its default, whatever
    // the launcher's toolkit set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ); rc != 0)
        return std::unexpected(fsx::os_error(rc));
    return Process{static_cast<std::uint32_t>(pid)};
}

void Process::wait() const {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id), &status, 0) < 0 && errno == EINTR) {
    }
}

std::expected<void, std::string> watch(Process process, std::string name, std::shared_ptr<Running> running,
                                       shell::Host& host) {
    try {
        std::thread([process, name = std::move(name), running = std::move(running), &host] {
            process.wait();
            running->erase(name);
            try {
                host.emit("running-changed", "null");
            } catch (...) {
                // The page learns nothing this time; the map is right already.
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(fsx::os_error(e.code()));
    }
    return {};
}

}  // namespace launch
