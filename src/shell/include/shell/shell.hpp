// The desktop shell: one GTK window "main" with a WebKitGTK view showing the
// embedded page, the page's command channel, events to the page, and the
// single-instance, file dialog, process and updater plugins.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "core/commands.hpp"
#include "core/host.hpp"
#include "orvex/files.hpp"
#include "orvex/process.hpp"

namespace orvex::shell {

struct Hooks {
    // Runs once on the UI thread after the window exists and before any launcher
    // command is answered; an error ends the process.
    std::function<std::expected<void, std::string>(core::Host&)> setup;
    // A launcher command (plain name) from the launcher's own page, on the UI
    // thread; false when the name is unknown (the shell then answers "not found").
    std::function<bool(std::string_view name, nlohmann::json args, core::commands::Reply reply)> command;
    // A later launch's complete command line (program path first) and working folder.
    // It may arrive before set-up has run, so it gets the host itself.
    std::function<void(core::Host&, const std::vector<std::string>& argv, const std::string& cwd)> second_instance;
    // Why the launcher may not replace its program file now (a game it started
    // runs), or none. Called from worker threads.
    std::function<std::optional<std::string>()> update_blocked;
};

struct Options {
    std::vector<std::string> argv;  // program path first
    bool automation = false;        // honoured only in builds that allow it
    // The hosting service's web host, where the update manifest is asked for.
    std::string web_host;
    // Starts the fresh launcher after an update (the App's starter).
    std::shared_ptr<process::Starter> processes = std::make_shared<process::SystemStarter>();
    // Reads a downloaded update back to check it (the App's reader).
    files::Reader files;
};

// Builds the shell and runs its event loop; returns the process's exit status.
// A later launch forwards its command line to the running one and returns 0.
int run(const config::Context& ctx, const Options& options, Hooks hooks);

// Whether this build accepts --automation at all.
bool automation_allowed();

}  // namespace orvex::shell
