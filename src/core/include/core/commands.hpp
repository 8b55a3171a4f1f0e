// The page's command surface: the table of named commands, argument decoding,
// and where each body runs (UI thread, task pool, or blocking pool).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class App;
namespace shell {
class Host;
}

namespace commands {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, std::string>;

// The page's argument object, decoded key by key with the dispatcher's texts:
//   missing key: "invalid args `k` for command `c`: command c missing required key k"
//   wrong type / range: "invalid args `k` for command `c`: <description>"
class Args {
public:
    Args(std::string command, nlohmann::json args) : command_(std::move(command)), args_(std::move(args)) {}

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    std::expected<std::uint16_t, std::string> u16(std::string_view key) const;
    std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
    std::expected<std::uint64_t, std::string> position(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;

    const std::string& command() const { return command_; }
    const nlohmann::json& raw() const { return args_; }

private:
    std::string command_;
    nlohmann::json args_;
};

enum class RunsOn { ui, task, pool };

// What a body gets: the state, the shell (events, window) and its arguments.
struct Call {
    App& app;
    shell::Host& host;
    const Args& args;
};

using Body = std::function<Result(const Call&)>;

struct Command {
    std::string name;
    RunsOn runs_on;
    Body body;
};

// Each feature adds its commands to the table with one of these.
class Table {
public:
    void add(std::string name, RunsOn runs_on, Body body);
    const Command* find(std::string_view name) const;
    std::size_t size() const { return commands_.size(); }
    std::vector<std::string> names() const;

private:
    std::vector<Command> commands_;
};

// The complete table of the launcher's commands.
const Table& table();

// The reply channel of one call: Ok carries the compact JSON text of the result.
using Reply = std::function<void(std::expected<std::string, std::string>)>;

// Runs task and pool bodies off the UI thread. The real one uses two thread pools;
// tests may run them inline.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void spawn(RunsOn where, std::function<void()> job) = 0;
};
std::unique_ptr<Executor> make_thread_pools();

class Dispatcher {
public:
    Dispatcher(App& app, shell::Host& host, Executor& executor, const Table& table = commands::table());
    // Known name: replies exactly once (UI bodies before returning) and returns
    // true. Unknown name: returns false and does not reply; the caller answers
    // "Command {} not found".
    bool dispatch(std::string_view name, nlohmann::json args, Reply reply);

private:
    App& app_;
    shell::Host& host_;
    Executor& executor_;
    const Table& table_;
};

// Compact JSON text of a result (bytes as arrays of numbers, none as null).
std::string to_text(const Json& j);
// PNG bytes as the JSON array of numbers the page expects.
Json bytes_json(const std::vector<std::uint8_t>& bytes);

}  // namespace commands
