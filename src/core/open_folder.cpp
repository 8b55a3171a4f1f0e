#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "orvex/fs.hpp"

extern char** environ;

namespace core {

namespace {

// Starts the desktop opener on `folder` and reaps it in the background.
std::expected<void, std::string> start_opener(const std::filesystem::path& folder) {
    std::string prog = "xdg-open";
    std::string arg = folder.native();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    // The opener and whatever it starts must not inherit the launcher's descriptors.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int err = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(fsx::os_error(err));
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace

std::expected<void, std::string> open_folder(App& app, std::string_view what,
                                             const std::optional<std::string>& profile) {
    std::filesystem::path folder;
    if (what == "root") {
        folder = app.layout.root;
    } else if ((what == "profile" || what == "saves" || what == "mods") && profile) {
        if (auto p = profile::get(app.layout, *profile); !p) return std::unexpected(p.error());
        folder = app.layout.profile(*profile);
        if (what != "profile") folder /= what;
    } else {
        return std::unexpected("Unknown folder.");
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fsx::os_error(ec));
    return start_opener(folder);
}

}  // namespace core
