// The page's command surface: the table of named commands, argument decoding,
// and where each body runs (UI thread, task pool, or blocking pool).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/json.hpp"

namespace orvex::core {

class App;

class Host;
}  // namespace orvex::core

namespace orvex::core::commands {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, std::string>;

// An answer already written as compact JSON text, for answers too large to be
// built as a tree first.
struct Written {
    std::string text;
};
// What a command's body answers: a JSON value or its written text.
using Answered = std::expected<std::variant<Json, Written>, std::string>;

// A number the page's JavaScript holds exactly, not negative and with no
// fraction: an integer below 2^53, also when written as a float (3.0).
struct WholeNumber {
    std::uint64_t value = 0;
};

// The page's argument object, decoded key by key. A launcher command's texts:
//   missing key: "invalid args `k` for command `c`: command c missing required key k"
//   wrong type / range: "invalid args `k` for command `c`: invalid type: <value>, expected <what>"
// The shell's own messages (no command name) say less:
//   "invalid args `k`: missing", "invalid args `k`: expected <what>"
class Args {
public:
    Args(std::string command, nlohmann::json args) : command_(std::move(command)), args_(std::move(args)) {}
    explicit Args(nlohmann::json args) : args_(std::move(args)) {}

    // The value of `key` as T: std::string, std::optional<std::string> (a missing
    // key or null is none), bool, std::uint16_t ("u16"), std::uint32_t ("u32"),
    // std::size_t ("usize"), WholeNumber, std::optional<WholeNumber>, or json::Value
    // and std::optional<json::Value> to read a record with json::read_record (its
    // errors go through `invalid`).
    // std::filesystem::path (and its optional and vector) is a text that becomes a
    // path: one holding a NUL is refused, as the system would cut the path there.
    template <class T>
    std::expected<T, std::string> get(std::string_view key) const;

    // The text for the value of `key` refused for `why`, in this call's wording.
    std::string invalid(std::string_view key, std::string_view why) const;

private:
    std::optional<std::string> command_;  // none for the shell's own messages
    nlohmann::json args_;
};

template <>
std::expected<std::string, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::optional<std::string>, std::string> Args::get(std::string_view key) const;
template <>
std::expected<bool, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::uint16_t, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::uint32_t, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::size_t, std::string> Args::get(std::string_view key) const;
template <>
std::expected<WholeNumber, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::optional<WholeNumber>, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::filesystem::path, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::optional<std::filesystem::path>, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::vector<std::filesystem::path>, std::string> Args::get(std::string_view key) const;
template <>
std::expected<json::Value, std::string> Args::get(std::string_view key) const;
template <>
std::expected<std::optional<json::Value>, std::string> Args::get(std::string_view key) const;

enum class RunsOn { ui, task, pool };

// What a body gets: the state, the shell (events, window) and its arguments.
struct Call {
    App& app;
    Host& host;
    const Args& args;
};

using Body = std::function<Answered(const Call&)>;

struct Command {
    std::string name;
    RunsOn runs_on;
    Body body;
};

// The commands by name. A name may be registered once only.
class Table {
public:
    // A table of the given commands; a name given twice is an error naming it.
    static std::expected<Table, std::string> of(std::vector<Command> commands);
    // Adds one command; a name already there is an error and the table stays as it was.
    std::expected<void, std::string> add(std::string name, RunsOn runs_on, Body body);
    const Command* find(std::string_view name) const;
    std::size_t size() const { return commands_.size(); }
    std::vector<std::string> names() const;

private:
    std::vector<Command> commands_;
};

namespace detail {

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

// What a parameter of an answering function is decoded as: a text is read as
// std::string and handed over as std::string_view; a path is read as a path.
template <class P>
struct Decoded {
    using type = std::remove_cvref_t<P>;
};
template <class P>
requires std::is_same_v<std::remove_cvref_t<P>, std::string_view>
struct Decoded<P> {
    using type = std::string;
};

// A function's answer as the reply: an error stays the error, nothing is null,
// a record is its to_json, written text stays as it is, anything else its JSON value.
template <class R>
Answered reply(R&& r) {
    using V = std::remove_cvref_t<R>;
    if constexpr (IsExpected<V>::value) {
        if (!r) return std::unexpected(std::move(r.error()));
        if constexpr (std::is_void_v<typename V::value_type>)
            return Json(nullptr);
        else
            return reply(std::move(*r));
    } else if constexpr (std::is_same_v<V, Json> || std::is_same_v<V, Written>) {
        return std::move(r);
    } else if constexpr (requires { to_json(r); }) {
        return Json(to_json(r));
    } else {
        return Json(std::forward<R>(r));
    }
}

template <class T>
bool decode(const Args& args, std::string_view key, std::optional<T>& out, std::string& error) {
    auto r = args.template get<T>(key);
    if (!r) {
        error = std::move(r.error());
        return false;
    }
    out.emplace(std::move(*r));
    return true;
}

// How many leading parameters are given by the call rather than the page: App&,
// then optionally Host&.
template <class... P>
constexpr std::size_t given() {
    using Params = std::tuple<P...>;
    if constexpr (sizeof...(P) == 0) {
        return 0;
    } else if constexpr (!std::is_same_v<std::tuple_element_t<0, Params>, App&>) {
        return 0;
    } else if constexpr (sizeof...(P) == 1) {
        return 1;
    } else if constexpr (std::is_same_v<std::tuple_element_t<1, Params>, Host&>) {
        return 2;
    } else {
        return 1;
    }
}

template <std::size_t Given, class R, class... P, std::size_t... I>
Answered call(R (*f)(P...), const Call& c, const std::string_view* keys, std::index_sequence<I...>) {
    using Params = std::tuple<P...>;
    std::tuple<std::optional<typename Decoded<std::tuple_element_t<Given + I, Params>>::type>...> values;
    std::string error;
    // In the order of the keys; the first that does not decode is the reply.
    if (!(decode(c.args, keys[I], std::get<I>(values), error) && ...)) return std::unexpected(std::move(error));
    if constexpr (Given == 2)
        return reply(f(c.app, c.host, std::move(*std::get<I>(values))...));
    else if constexpr (Given == 1)
        return reply(f(c.app, std::move(*std::get<I>(values))...));
    else
        return reply(f(std::move(*std::get<I>(values))...));
}

}  // namespace detail

// The body of a command answered by `f`. `f` takes App& (and then Host&)
// when it needs them; its other parameters come from the page's arguments, one
// key each, in order: answer(core::cmd::rename_profile, "from", "to").
template <class R, class... P, class... Keys>
Body answer(R (*f)(P...), Keys... keys) {
    static_assert(sizeof...(P) - detail::given<P...>() == sizeof...(Keys), "one key for each argument the page gives");
    return [f, keys = std::array<std::string_view, sizeof...(Keys)>{std::string_view(keys)...}](const Call& c) {
        return detail::call<detail::given<P...>()>(f, c, keys.data(), std::index_sequence_for<Keys...>{});
    };
}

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
    Dispatcher(App& app, Host& host, Executor& executor, const Table& table);
    // Known name: replies exactly once (UI bodies before returning) and returns
    // true. Unknown name: returns false and does not reply; the caller answers
    // "Command {} not found".
    bool dispatch(std::string_view name, nlohmann::json args, Reply reply);

private:
    App& app_;
    Host& host_;
    Executor& executor_;
    const Table& table_;
};

// Compact JSON text of a result (bytes as arrays of numbers, none as null).
std::string to_text(const Json& j);
// PNG bytes as the JSON array of numbers the page expects.
Json bytes_json(const std::vector<std::uint8_t>& bytes);

}  // namespace orvex::core::commands
