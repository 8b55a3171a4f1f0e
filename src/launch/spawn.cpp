#include <optional>
#include <system_error>
#include <thread>

#include "core/app.hpp"
#include "core/host.hpp"
#include "launch/launch.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/process.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;

std::expected<Process, std::string> spawn(process::Starter& starter, const fs::path& program,
                                          const std::vector<std::string>& args) {
    process::Options options;
    options.folder = program.parent_path();
    ORVEX_TRY(pid, starter.start(program, args, options));
    return Process{static_cast<std::uint32_t>(*pid)};
}

std::expected<void, std::string> watch(std::shared_ptr<process::Starter> starter, Process process, std::string name,
                                       std::shared_ptr<core::Running> running, core::Host& host, saves::Hold hold) {
    // Counted before the thread exists: whoever waits for the waiters to settle
    // must not miss one that has not started running yet.
    running->waiters.fetch_add(1);
    try {
        std::thread([starter = std::move(starter), process, name = std::move(name), running, &host,
                     held = std::optional<saves::Hold>(std::move(hold))]() mutable {
            (void)starter->wait(static_cast<pid_t>(process.id));
            // The saves are free, and the game gone from the map, before the page
            // hears of the end.
            held.reset();
            running->erase(name);
            try {
                host.emit("running-changed", "null");
            } catch (...) {
                // The page learns nothing this time; the map is right already.
            }
            // The last use of the host: from here its owner may let it go.
            running->waiter_done();
        }).detach();
    } catch (const std::system_error& e) {
        running->waiter_done();
        return std::unexpected(files::os_error(e.code()));
    }
    return {};
}

}  // namespace orvex::launch
