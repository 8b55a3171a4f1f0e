/*
 * Implements the test doubles and fixtures declared beside it: a reader that fails for one path, a
 * real sleeping child process, temporary roots, a forked and killed folder replace, a recording
 * host and starter, and a harness that dispatches commands inline. The recording classes guard
 * every list with one mutex and return copies, so tests can read them while other threads add to
 * them. Harness members are built in declaration order: the TempRoot gives the App its layout, and
 * the dispatcher takes the moved-in table member. Harness::call gets its reply at once because the
 * inline executor runs each body on the calling thread.
 */
#include "core_testsupport.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iomanip>
#include <optional>
#include <stdexcept>

namespace orvex::testcore {

// The lambda keeps its own copies of path and error; every other path goes to a default Reader
// with the same links setting, so only that one path behaves differently.
files::Reader failing_on(std::filesystem::path path, std::string error) {
    return files::Reader(
        [path = std::move(path), error = std::move(error)](
            const std::filesystem::path& p, files::Links links) -> std::expected<files::File, std::string> {
            if (files::same_path(p, path)) return std::unexpected(error);
            return files::Reader{}.open(p, links);
        });
}

Sleeper::Sleeper() {
    // The shell replaces itself with sleep through exec, so pid_ is the sleeping process itself
    // and the kill in end reaches it.
    auto started = system_.start("/bin/sh", {"-c", "exec sleep 600"}, {});
    if (!started) throw std::runtime_error(started.error());
    pid_ = *started;
}

Sleeper::~Sleeper() { end(); }

// Once reaped_ is true, end neither signals nor waits again, so the destructor after an explicit
// end does nothing; if wait fails, a later call tries again.
bool Sleeper::end() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        reaped_ = system_.wait(pid_).has_value();
    }
    return reaped_;
}

bool holds_temporary(const std::filesystem::path& folder) {
    std::error_code ec;
    // An error opening or advancing the iterator ends the loop, so a missing folder gives false
    // rather than throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (files::is_temp_name(it->path().filename().native())) return true;
    return false;
}

bool replace_killed_at(const std::filesystem::path& target, std::string_view kill_at,
                       const std::function<void(const std::filesystem::path& staged)>& fill,
                       const std::filesystem::path& half) {
    // The commit runs in a forked child so its _exit stops the commit at a chosen step, like a
    // killed launcher, while the test process goes on.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        auto staged = files::StagedDir::begin(target);
        // Exit status 2 (staging could not begin) and 3 (commit returned without reaching kill_at)
        // both make the parent return false; only the hook's _exit(0) counts as success.
        if (!staged) ::_exit(2);
        fill(staged->path());
        (void)staged->commit(files::Existing::replace, [&](std::string_view step) {
            // Answering EINVAL at "exchange" makes commit act as on a file system that refuses to
            // swap folders, so it takes its other path.
            if (step == "exchange") return EINVAL;
            if (step != kill_at) return 0;
            std::error_code ec;
            // Before dying at "remove", `half` is deleted from every temporary-named sibling of
            // target, leaving the put-aside copy half removed; errors are ignored.
            if (step == "remove")
                for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
                     it.increment(ec))
                    if (files::is_temp_name(it->path().filename().native()))
                        std::filesystem::remove_all(it->path() / half, ec);
            ::_exit(0);
        });
        ::_exit(3);
    }
    int status = 0;
    // True only when waitpid returns this child and it exited normally with status 0, which only
    // the hook's exit at kill_at gives.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RecordingHost::emit(std::string_view event, std::string payload_json) {
    // Listeners are copied and the event recorded under the lock, so a listener that emits again
    // records its event after this one without deadlocking.
    std::vector<Listener> hearing;
    {
        std::lock_guard lock(mu_);
        for (const auto& [name, listener] : listeners_)
            if (name == event) hearing.push_back(listener);
        events_.push_back({std::string(event), payload_json});
    }
    // Outside the lock: a listener may emit in turn.
    for (const auto& listener : hearing) listener(payload_json);
}

void RecordingHost::listen(std::string event, Listener listener) {
    std::lock_guard lock(mu_);
    listeners_.emplace_back(std::move(event), std::move(listener));
}

void RecordingHost::raise_main_window() {
    std::lock_guard lock(mu_);
    ++raises_;
}

std::vector<RecordingHost::Event> RecordingHost::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

int RecordingHost::raises() const {
    std::lock_guard lock(mu_);
    return raises_;
}

std::expected<pid_t, std::string> RecordingStarter::start(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          const process::Options& options) {
    std::lock_guard lock(mu_);
    // The start is recorded before the failure check, so failing starts still use up ids: after
    // one failed start the next start returns first_pid + 1.
    starts_.push_back({program, args, options});
    if (fail_) return std::unexpected(*fail_);
    return first_pid + static_cast<pid_t>(starts_.size()) - 1;
}

std::expected<int, std::string> RecordingStarter::wait(pid_t pid) {
    std::lock_guard lock(mu_);
    waited_.push_back(pid);
    return 0;
}

void RecordingStarter::reap_later(pid_t pid) {
    std::lock_guard lock(mu_);
    reaped_.push_back(pid);
}

std::vector<RecordingStarter::Start> RecordingStarter::starts() const {
    std::lock_guard lock(mu_);
    return starts_;
}

std::vector<pid_t> RecordingStarter::waited() const {
    std::lock_guard lock(mu_);
    return waited_;
}

std::vector<pid_t> RecordingStarter::reaped() const {
    std::lock_guard lock(mu_);
    return reaped_;
}

void PrintTo(const RecordingStarter::Start& s, std::ostream* os) {
    *os << s.program << " [";
    for (const auto& a : s.args) *os << ' ' << std::quoted(a);
    *os << " ] folder " << s.options.folder << (s.options.search_path ? " searched" : "") << " streams " << s.options.in
        << ' ' << s.options.out << ' ' << s.options.err;
}

TempRoot::TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in tmpl's own buffer, so path_ is built from the changed string.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempRoot::~TempRoot() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code pec;
        // Symlinks are skipped so permissions are added only to real folders inside the root.
        if (it->is_directory(pec) && !it->is_symlink(pec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, pec);
    }
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempRoot::write(const std::filesystem::path& relative, std::string_view bytes) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

core::commands::Table table_of(std::vector<Row> rows) {
    core::commands::Table t;
    for (auto& row : rows)
        if (auto added = t.add(std::move(row.name), core::commands::RunsOn::ui, std::move(row.body)); !added)
            throw std::logic_error(added.error());
    return t;
}

Harness::Harness(std::vector<Row> rows) : Harness(table_of(std::move(rows))) {}

Harness::Harness(core::commands::Table table)
    : app(root.layout(), core::Settings{}), table(std::move(table)), dispatcher(app, host, executor, this->table) {}

std::expected<std::string, std::string> Harness::call(std::string_view name, const nlohmann::json& args) {
    std::optional<std::expected<std::string, std::string>> reply;
    bool known =
        dispatcher.dispatch(name, args, [&](std::expected<std::string, std::string> r) { reply = std::move(r); });
    if (!known) return std::unexpected("Command " + std::string(name) + " not found");
    // A known command whose body did not answer before dispatch returned gives "no reply".
    if (!reply) return std::unexpected("no reply");
    return std::move(*reply);
}

}  // namespace orvex::testcore
