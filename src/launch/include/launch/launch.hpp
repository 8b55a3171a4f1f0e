// Starting the game program for a profile: its start arguments, the process start,
// the waiter thread that notices the end, and the command body `play`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/process.hpp"
#include "saves/hold.hpp"

namespace orvex::core {
class App;
struct Running;

class Host;
}  // namespace orvex::core

namespace orvex::launch {

// The answer of `play`: the name of the program that was started ("local" or a version id).
struct Started {
    std::string version;
};
nlohmann::ordered_json to_json(const Started& s);  // {"version": ...}

// The game program's start arguments, in the order it expects them. `data_root`
// empty leaves "--data-root" out; `code` adds the invite link last.
std::vector<std::string> orvex_args(const std::filesystem::path& profile_dir, std::string_view data_root,
                                    const std::optional<std::string>& code, bool one_screen);

// The folder the game program is told to keep its game data in, as text; empty
// when the program should choose itself. `profile_data_root` is the profile's own
// setting, `code` the game code played, `home` the game program's home folder.
// Relative folders are made absolute: the game runs in its own folder.
std::string data_root_text(std::string_view profile_data_root, std::string_view code,
                           const std::optional<std::filesystem::path>& home);

// A started game process.
struct Process {
    std::uint32_t id = 0;
};

// Starts `program` with `args` in the folder that holds it, with the user's
// environment and the launcher's standard streams, and no other descriptor.
// The error is the starter's (the system's) text.
std::expected<Process, std::string> spawn(process::Starter& starter, const std::filesystem::path& program,
                                          const std::vector<std::string>& args);

// Starts the thread that waits for `process` through `starter` (which started it),
// then lets `hold` go, removes `name` from `running` and sends "running-changed";
// how the game ended is not asked. `running` counts the thread among its waiters
// until the event is sent. Fails only when no thread can be started.
std::expected<void, std::string> watch(std::shared_ptr<process::Starter> starter, Process process, std::string name,
                                       std::shared_ptr<core::Running> running, core::Host& host, saves::Hold hold = {});

}  // namespace orvex::launch

namespace orvex::launch::cmd {

// The page command `play`: starts the game program for the profile `name`, alone or
// joining by the invite code `join`, in the layout "one" or "classic" (none: classic).
std::expected<launch::Started, std::string> play(core::App& app, core::Host& host, std::string_view name,
                                                 const std::optional<std::string>& join,
                                                 const std::optional<std::string>& layout);

}  // namespace orvex::launch::cmd
