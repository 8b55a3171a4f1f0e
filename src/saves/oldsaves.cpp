/*
 * Detects whether the old shared saves folder still waits to be copied, and runs the game program
 * to import those saves or to tidy each profile's saves. run starts the program with both outputs
 * on pipes, drain reads them until the process ends, and the starter then collects its exit
 * status. drain waits on a process descriptor where the system offers one and otherwise polls
 * every 50 ms. result_text picks the "orvex: " line that reports the outcome. The commands resolve
 * the "latest" program, check its version, and take a Hold on the affected saves, handing the hold
 * the child's pid once it starts.
 */
#include "oldsaves.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/process.hpp"
#include "orvex/text.hpp"
#include "saves/hold.hpp"

namespace orvex::saves::oldsaves {

namespace {

// Oldest version able accepts for an import; a build named "local" passes whatever its version.
constexpr std::string_view IMPORT_FROM = "0.2.7";
// Oldest version accepted for tidying, checked the same way.
constexpr std::string_view TIDY_FROM = "0.2.8";

// Passes when the version compares equal to or above `from`: with IMPORT_FROM, a resolved "0.2.7"
// passes because the comparison is not less.
bool able(const versions::Resolved& r, std::string_view from) {
    return r.name == "local" || versions::compare(r.name, from) != std::strong_ordering::less;
}

// Owns both ends of a close-on-exec pipe, so neither end is inherited by the started program
// unless it is passed on explicitly. Each end is closed at most once, on request or at
// destruction, and is set to -1 afterwards.
class Pipe {
public:
    Pipe() {
        // On failure both ends stay -1, which ok() reports as false.
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // Only the read end is checked, because pipe2 fills both ends or neither.
    bool ok() const { return fds_[0] >= 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

// A descriptor that becomes readable when `pid` ends; -1 where the system has none.
int process_fd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// With a process descriptor, any event on it means the end. Without one, waitid with WNOWAIT only
// looks at the exit without collecting it, so starter.wait can still collect the status later.
bool ended(pid_t pid, int pid_fd, short revents) {
    if (pid_fd >= 0) return revents != 0;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Appends what `fd` holds right now, without waiting for more.
int take_held(int fd, std::string& sink) {
    int held = 0;
    // FIONREAD gives the byte count buffered right now; reading no more than that never blocks,
    // even while some other writer keeps the pipe open.
    if (::ioctl(fd, FIONREAD, &held) != 0) return errno;
    std::array<char, 65536> buf;
    while (held > 0) {
        ssize_t got = ::read(fd, buf.data(), std::min<std::size_t>(buf.size(), static_cast<std::size_t>(held)));
        if (got < 0) {
            if (errno == EINTR) continue;
            // EAGAIN means nothing is left and counts as success.
            return errno == EAGAIN ? 0 : errno;
        }
        // End of file before the counted bytes arrived simply stops the read.
        if (got == 0) break;
        sink.append(buf.data(), static_cast<std::size_t>(got));
        held -= static_cast<int>(got);
    }
    return 0;
}

// Reads both pipes while `pid` runs; a program that fills one pipe before writing
// the other never blocks on us. Once the process has ended, what the pipes hold is
// taken and reading stops: a child it left behind may keep the pipes open for as
// long as it likes. The errno on failure.
int drain(pid_t pid, Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err) {
    // -1 when pidfd is unavailable, and the loop then falls back to polling with waitid.
    const int pid_fd = process_fd(pid);
    // Closes the process descriptor on every return path out of the loop.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{pid_fd};
    std::array<char, 65536> buf;
    for (;;) {
        // Rebuilt on each turn because a pipe whose end has been reached is closed and left out;
        // at most two pipes plus the process descriptor.
        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        std::string* sinks[2] = {};
        Pipe* pipes[2] = {};
        for (auto [pipe, sink] : {std::pair{&out_pipe, &out}, std::pair{&err_pipe, &err}}) {
            if (pipe->read_end() < 0) continue;
            fds[n] = {pipe->read_end(), POLLIN, 0};
            sinks[n] = sink;
            pipes[n] = pipe;
            ++n;
        }
        // Doubles as the index of the process descriptor's entry when there is one.
        const nfds_t pipe_count = n;
        if (pid_fd >= 0) fds[n++] = {pid_fd, POLLIN, 0};
        // Without a process descriptor, look for the end now and then.
        if (::poll(fds.data(), n, pid_fd >= 0 ? -1 : 50) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Checked before reading, so once the process has ended the loop takes what is buffered
        // and returns instead of waiting on pipes that a leftover child may hold open.
        if (ended(pid, pid_fd, pid_fd >= 0 ? fds[pipe_count].revents : 0)) {
            for (nfds_t i = 0; i < pipe_count; ++i)
                if (int e = take_held(fds[i].fd, *sinks[i]); e != 0) return e;
            return 0;
        }
        if (pipe_count == 0) continue;  // both pipes closed: only the end is awaited
        for (nfds_t i = 0; i < pipe_count; ++i) {
            if (fds[i].revents == 0) continue;
            // One read of up to 64 KiB per ready pipe on each turn; a hang-up also sets revents,
            // and the read then returns 0.
            ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return errno;
            }
            // Zero bytes means every writer has closed; closing the read end drops the pipe from
            // the next poll.
            if (got == 0)
                pipes[i]->close_read();
            else
                sinks[i]->append(buf.data(), static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

// Any error, including a missing folder, counts as no entries.
bool has_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

bool pending(const fs::path& root) {
    const fs::path old = root / "saves";
    std::error_code ec;
    // The old saves count when the slot-1 file exists or any of the three subfolders holds an
    // entry.
    const bool there = fs::is_regular_file(old / "zidadivov.sav", ec) || has_entries(old / "slots") ||
                       has_entries(old / "games") || has_entries(old / "multiplayer");
    if (!there) return false;
    // Any kind of entry marks the import as done; one whose metadata cannot be read does not.
    struct stat st {};
    return ::stat((old / "copied-to-profiles.txt").c_str(), &st) != 0;
}

std::expected<Run, std::string> run(process::Starter& starter, const fs::path& exe,
                                    const std::vector<std::string>& args, const Started& started) {
    // Created before the start so their write ends can be given to the child as its standard
    // output and error.
    Pipe out_pipe, err_pipe;
    if (!out_pipe.ok() || !err_pipe.ok()) return std::unexpected(files::os_error(errno));

    process::Options options;
    options.in = process::Options::null;
    options.out = out_pipe.write_end();
    options.err = err_pipe.write_end();
    ORVEX_TRY(pid, starter.start(exe, args, options));
    // The callback runs before any output is read, so the caller learns the pid while the program
    // is still running.
    if (started) started(*pid);
    // Our copies of the write ends must go, or the pipes never reach their end.
    out_pipe.close_write();
    err_pipe.close_write();

    Run result;
    const int read_error = drain(*pid, out_pipe, err_pipe, result.out, result.err);
    if (read_error != 0) ::kill(*pid, SIGKILL);  // nobody is left to read what it writes
    // The process is waited for even after a read error and the kill, before that error is
    // returned.
    ORVEX_TRY(status, starter.wait(*pid));
    if (read_error != 0) return std::unexpected(files::os_error(read_error));
    // A normal exit sets code and a signal sets signal; a run ended by a signal has no code, so
    // ok() is false for it.
    if (WIFEXITED(*status))
        result.code = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
        result.signal = WTERMSIG(*status);
    return result;
}

std::optional<std::string> result_text(std::string_view output, std::span<const std::string_view> starts) {
    // Decoded lossily so invalid UTF-8 cannot stop the search.
    const std::string decoded = text::utf8_lossy(output);
    std::size_t pos = 0;
    // The bound is inclusive so a last line without '\n' is still checked; output ending in '\n'
    // also yields an empty last line, which matches nothing.
    while (pos <= decoded.size()) {
        std::size_t nl = decoded.find('\n', pos);
        std::string_view line(decoded.data() + pos, (nl == std::string::npos ? decoded.size() : nl) - pos);
        // A position past the end is what stops the loop after the last line.
        pos = nl == std::string::npos ? decoded.size() + 1 : nl + 1;
        const std::string trimmed = text::trim(line);
        constexpr std::string_view prefix = "orvex: ";
        if (!trimmed.starts_with(prefix)) continue;
        // Taken from the trimmed line, so "  orvex: no old saves  " gives "no old saves".
        std::string rest = trimmed.substr(prefix.size());
        for (std::string_view s : starts)
            if (rest.starts_with(s)) return rest;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> import(process::Starter& starter, const fs::path& exe, const Started& started) {
    auto r = run(starter, exe, {"--import-old-saves"}, started);
    if (!r) return std::unexpected("Could not start orvex to import the old saves: " + r.error());
    // Any exit other than a normal exit with code 0 fails with a fixed message, whatever the
    // program printed.
    if (!r->ok()) return std::unexpected("orvex could not import the old saves.");
    static constexpr std::string_view starts[] = {"The saves in ", "no old saves"};
    // stderr is searched first, so a matching line there wins over one on stdout; no matching line
    // gives the empty text.
    return result_text(r->err + "\n" + r->out, starts).value_or("");
}

std::expected<std::string, std::string> tidy(process::Starter& starter, const fs::path& exe,
                                             const fs::path& saves_folder, const Started& started) {
    std::error_code ec;
    // A profile without a saves folder has nothing to tidy and nothing to report.
    if (!fs::is_directory(saves_folder, ec)) return std::string();
    auto r = run(starter, exe, {"--tidy-saves", saves_folder.native()}, started);
    if (!r) return std::unexpected("Could not start orvex to put the saves in order: " + r.error());
    static constexpr std::string_view starts[] = {"The saves"};
    // Only standard error is searched here.
    std::optional<std::string> line = result_text(r->err, starts);
    // On failure, the program's own result line becomes the error when it printed one.
    if (!r->ok()) return std::unexpected(line.value_or("orvex could not put the saves in order."));
    // "in order already" counts as nothing to report, as does a missing line.
    if (!line || line->find("in order already") != std::string::npos) return std::string();
    return *line;
}

}  // namespace orvex::saves::oldsaves

namespace orvex::saves {

// Null when nothing is pending, when "latest" does not resolve, or when it is older than
// IMPORT_FROM.
std::optional<versions::Resolved> old_saves_importer(core::App& app) {
    if (!oldsaves::pending(app.layout.root)) return std::nullopt;
    auto r = versions::resolve(app.layout, app.settings().local_build, "latest");
    if (!r || !oldsaves::able(*r, oldsaves::IMPORT_FROM)) return std::nullopt;
    return std::move(*r);
}

std::expected<std::string, std::string> cmd::import_old_saves(core::App& app) {
    auto program = old_saves_importer(app);
    // The empty text when there is nothing to import or no program able to import it.
    if (!program) return std::string();
    // The import writes into the profiles' saves: it holds them all for its run.
    ORVEX_TRY(profiles, core::profile::list(app.services.files, app.layout));
    std::vector<std::string> names;
    for (const core::Profile& p : *profiles) names.push_back(p.name);
    ORVEX_TRY(hold, Hold::import(app.services.claims, app.services.files, app.layout, names));
    // An import this one waited for may have copied them already.
    if (!oldsaves::pending(app.layout.root)) return std::string();
    // The hold stays in scope until the run has ended and learns the child's pid through the
    // callback.
    return oldsaves::import(*app.services.processes, program->exe, [&](pid_t pid) { hold->started(pid); });
}

std::expected<std::vector<std::string>, std::string> cmd::tidy_saves(core::App& app) {
    std::vector<std::string> texts;
    auto program = versions::resolve(app.layout, app.settings().local_build, "latest");
    // An empty list, not an error, when no program may tidy.
    if (!program || !oldsaves::able(*program, oldsaves::TIDY_FROM)) return texts;
    ORVEX_TRY(profiles, core::profile::list(app.services.files, app.layout));
    for (const core::Profile& p : *profiles) {
        if (app.is_running(p.name)) continue;
        // Waits for another tidy of these saves; a game holding them is skipped.
        auto hold = Hold::tidy(app.services.claims, app.services.files, app.layout, p.name);
        // A profile whose hold cannot be taken is skipped rather than failing the command.
        if (!hold) continue;
        // An error from any run ends the whole command, and the texts gathered so far are dropped.
        ORVEX_TRY(said, oldsaves::tidy(*app.services.processes, program->exe, app.layout.profile(p.name) / "saves",
                                       [&](pid_t pid) { hold->started(pid); }));
        // Only profiles with something to report add a text.
        if (!said->empty()) texts.push_back(std::move(*said));
    }
    return texts;
}

}  // namespace orvex::saves
