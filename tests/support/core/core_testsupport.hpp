// Test helpers for code built on orvex_core.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/host.hpp"
#include "core/layout.hpp"
#include "orvex/process.hpp"
#include "orvex/files.hpp"

namespace orvex::testcore {

// Polls `pred` until it holds, for at most 20 s (a limit only against a hang);
// whether it came to hold.
template <class Pred>
bool eventually(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every event and window raise and, like the real host, hands each event
// to the native listeners of its name; safe to use from several threads.
class RecordingHost : public core::Host {
public:
    struct Event {
        std::string name;
        std::string payload;  // JSON text
        bool operator==(const Event&) const = default;
    };

    void emit(std::string_view event, std::string payload_json) override;
    void raise_main_window() override;
    void listen(std::string event, Listener listener) override;

    std::vector<Event> events() const;
    int raises() const;

private:
    mutable std::mutex mu_;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, Listener>> listeners_;
    int raises_ = 0;
};

// Records what the launcher asks to start instead of starting it. Each start
// answers `fail` when that is set, else a made-up process id above any the system
// gives (so nothing real is ever signalled by mistake); `wait` answers at once, as
// for a program that ended with status 0. Code that watches the process itself
// (the maintenance runs) can only be given failing starts. Safe to use from
// several threads.
class RecordingStarter : public process::Starter {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> args;
        process::Options options;
        bool operator==(const Start&) const = default;
    };
    static constexpr pid_t first_pid = pid_t{1} << 30;

    explicit RecordingStarter(std::optional<std::string> fail = std::nullopt) : fail_(std::move(fail)) {}

    std::expected<pid_t, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const process::Options& options) override;
    std::expected<int, std::string> wait(pid_t pid) override;
    void reap_later(pid_t pid) override;

    std::vector<Start> starts() const;
    std::vector<pid_t> waited() const;
    std::vector<pid_t> reaped() const;

private:
    const std::optional<std::string> fail_;
    mutable std::mutex mu_;
    std::vector<Start> starts_;
    std::vector<pid_t> waited_;
    std::vector<pid_t> reaped_;
};
void PrintTo(const RecordingStarter::Start& s, std::ostream* os);

// A fresh, empty folder under the system's temporary folder, removed with everything
// in it when the object goes away. `layout()` uses it as the data root.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    core::layout::Layout layout() const { return core::layout::Layout{path_}; }
    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// A file reader that fails to open `path` with `error`, as the system does for a
// file the user may not read, and opens every other file as the system does.
files::Reader failing_on(std::filesystem::path path, std::string error = files::os_error(EACCES));

// A process that lives until `end` or until the object goes (`sleep`, killed and
// reaped then): a run of the game program that a killed launcher left going.
class Sleeper {
public:
    Sleeper();  // throws when it cannot be started
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }
    // Kills and reaps it; whether it was reaped.
    bool end();

private:
    process::SystemStarter system_;
    pid_t pid_ = 0;
    bool reaped_ = false;
};

// True when `folder` holds an entry of the launcher's temporary form: work under way there.
bool holds_temporary(const std::filesystem::path& folder);

// Replaces the folder `target` in a child process with a staged one that `fill`
// writes, where the file system refuses to swap folders, and kills the child before
// the step `kill_at` of files::StagedDir::commit. Before "remove" the child first
// removes `half` (relative) from the old copy put aside, as a kill halfway through its
// removal leaves it. False when the child did not die there.
bool replace_killed_at(const std::filesystem::path& target, std::string_view kill_at,
                       const std::function<void(const std::filesystem::path& staged)>& fill,
                       const std::filesystem::path& half);

// A command as a test calls it. Where it runs is left out: the inline executor runs
// every body at once, and the launcher's table test holds each command's thread.
struct Row {
    std::string name;
    core::commands::Body body;
};

// A table of the given rows; a name given twice is a fault of the test and throws.
core::commands::Table table_of(std::vector<Row> rows);

// Runs task and pool jobs at once on the calling thread.
class InlineExecutor : public core::commands::Executor {
public:
    void spawn(core::commands::RunsOn, std::function<void()> job) override { job(); }
};

// An App on a TempRoot with default settings, with a host, an inline executor and
// a dispatcher over the given commands: a feature's tests give that feature's own
// rows, so they link no other feature.
struct Harness {
    explicit Harness(std::vector<Row> rows = {});
    explicit Harness(core::commands::Table table);

    TempRoot root;
    core::App app;
    RecordingHost host;
    InlineExecutor executor;
    core::commands::Table table;
    core::commands::Dispatcher dispatcher;

    // Dispatches and returns the reply (the compact JSON text or the error text).
    // An unknown name gives the error "Command {name} not found".
    std::expected<std::string, std::string> call(std::string_view name,
                                                 const nlohmann::json& args = nlohmann::json::object());
};

}  // namespace orvex::testcore
