// Saves of earlier installs: whether the old shared saves folder still waits to be
// imported, which game program may import or tidy saves, and its two maintenance
// runs with the result line they print.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/process.hpp"
#include "saves/commands.hpp"
#include "versions/versions.hpp"

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::saves::oldsaves {

namespace fs = std::filesystem;

// True when the folder can be listed and holds at least one entry.
bool has_entries(const fs::path& folder);
// The old shared saves folder under the data root holds saves not yet copied.
bool pending(const fs::path& root);

// Told the id of a maintenance run's process once it has started.
using Started = std::function<void(pid_t)>;

// A finished run of a program: everything it wrote, and how it ended.
struct Run {
    std::string out;
    std::string err;
    std::optional<int> code;    // ended normally
    std::optional<int> signal;  // killed by a signal
    bool ok() const { return code && *code == 0; }
};
// Runs `exe` with `args` through `starter`, an empty standard input and both
// outputs read at once, and waits for it without a time limit; `started` is told
// its process id before the wait. The error is the system's text.
std::expected<Run, std::string> run(process::Starter& starter, const fs::path& exe,
                                    const std::vector<std::string>& args, const Started& started = {});

// The text after "orvex: " on the first line (trimmed) whose text starts with one
// of `starts`; none when no line counts.
std::optional<std::string> result_text(std::string_view output, std::span<const std::string_view> starts);

std::expected<std::string, std::string> import(process::Starter& starter, const fs::path& exe,
                                               const Started& started = {});
// The empty text when there is nothing to report.
std::expected<std::string, std::string> tidy(process::Starter& starter, const fs::path& exe,
                                             const fs::path& saves_folder, const Started& started = {});

}  // namespace orvex::saves::oldsaves

namespace orvex::saves {

// The "latest" game program, when old saves wait and it is able to import them.
std::optional<versions::Resolved> old_saves_importer(core::App& app);

}  // namespace orvex::saves
