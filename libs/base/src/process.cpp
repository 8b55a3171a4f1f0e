#include "orvex/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "orvex/files.hpp"

extern char** environ;

namespace orvex::process {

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

int place_stream(posix_spawn_file_actions_t* actions, int source, int target) {
    if (source == Options::inherit) return 0;
    if (source == Options::null)
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    return posix_spawn_file_actions_adddup2(actions, source, target);
}

// Places the handed descriptors at 3, 4, ...: each first above every source, so
// no placing overwrites a source still to be placed.
int hand_over(posix_spawn_file_actions_t* actions, const std::vector<int>& pass) {
    const int count = static_cast<int>(pass.size());
    int above = 2 + count;
    for (int fd : pass) {
        if (fd <= 2) return EBADF;
        above = std::max(above, fd);
    }
    for (int i = 0; i < count; ++i)
        if (int rc = posix_spawn_file_actions_adddup2(actions, pass[i], above + 1 + i); rc != 0) return rc;
    for (int i = 0; i < count; ++i)
        if (int rc = posix_spawn_file_actions_adddup2(actions, above + 1 + i, 3 + i); rc != 0) return rc;
    return 0;
}

// The names the launcher set for itself alone. Written only before other threads
// run (set_for_launcher_only), read after.
std::vector<std::string>& launcher_only() {
    static std::vector<std::string> names;
    return names;
}

// The launcher's environment less what it set for itself: the user's.
std::vector<char*> user_environment() {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const bool own = std::ranges::any_of(launcher_only(), [&](const std::string& name) {
            return std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=';
        });
        if (!own) env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

std::expected<int, std::string> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(files::os_error(errno));
    }
    return status;
}

}  // namespace

std::expected<pid_t, std::string> SystemStarter::start(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args, const Options& options) {
    SpawnSetup s;
    if (int rc = posix_spawn_file_actions_init(&s.actions); rc != 0) return std::unexpected(files::os_error(rc));
    s.actions_ok = true;
    if (int rc = posix_spawnattr_init(&s.attr); rc != 0) return std::unexpected(files::os_error(rc));
    s.attr_ok = true;

    int rc = 0;
    if (!options.folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&s.actions, options.folder.c_str());
    if (rc == 0) rc = place_stream(&s.actions, options.in, 0);
    if (rc == 0) rc = place_stream(&s.actions, options.out, 1);
    if (rc == 0) rc = place_stream(&s.actions, options.err, 2);
    if (rc == 0) rc = hand_over(&s.actions, options.pass);
    // Descriptors other threads opened without close-on-exec must not leak.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3 + static_cast<int>(options.pass.size()));
    if (rc != 0) return std::unexpected(files::os_error(rc));

    // Every signal back at its default, none blocked. Not sigfillset: it leaves out
    // the C library's internal signals, which the spawn then sets to "ignore" in the
    // child, and an ignored signal survives the exec.
    sigset_t none, all;
    sigemptyset(&none);
    std::memset(&all, 0xff, sizeof all);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> env = user_environment();
    pid_t pid = 0;
    rc = options.search_path ? posix_spawnp(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), env.data())
                             : posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), env.data());
    if (rc != 0) return std::unexpected(files::os_error(rc));
    return pid;
}

std::expected<int, std::string> SystemStarter::wait(pid_t pid) { return wait_for(pid); }

// The thread does not use `this`: it may outlive the starter.
void SystemStarter::reap_later(pid_t pid) {
    try {
        std::thread([pid] { (void)wait_for(pid); }).detach();
    } catch (const std::system_error&) {
    }
}

void set_for_launcher_only(const char* name, const char* value) {
    if (::getenv(name) != nullptr) return;
    if (::setenv(name, value, 1) == 0) launcher_only().emplace_back(name);
}

}  // namespace orvex::process
