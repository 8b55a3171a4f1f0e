/*
 * Reads command arguments from JSON into typed values, keeps a table of named commands and
 * dispatches calls to them. A dispatch looks the name up and runs the body, either at once on the
 * UI thread or as a job on the executor. Each body reads its arguments through Args::get<T>, which
 * uses read_arg and an as_* reader. A refused value comes back as Refused and is worded by Args
 * with the key and command name. The body's answer is either ready text or JSON, which is
 * serialised. run_body passes exactly one result to the reply, exceptions included.
 */
#include "core/commands.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"

#include "core/host.hpp"

namespace orvex::core::commands {

namespace {

// What a JSON value is, in the wording of the page's argument errors.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        // Each case mirrors the JSON value's own kind, so integers are printed exactly rather than
        // as doubles.
        case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer: return text::cat("integer `", v.get<std::int64_t>(), "`");
        case nlohmann::json::value_t::number_unsigned: return text::cat("integer `", v.get<std::uint64_t>(), "`");
        case nlohmann::json::value_t::number_float: {
            double d = v.get<double>();
            char buf[64];
            // to_chars gives the shortest text that reads back to d, so 3.0 comes out as "3". The
            // line below restores ".0" to give "3.0", but not for inf or nan.
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            std::string s(buf, res.ptr);
            if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
            return text::cat("floating point `", s, "`");
        }
        case nlohmann::json::value_t::string:
            return "string " +
                   nlohmann::json(v.get<std::string>()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unknown";
    }
}

// A value a typed read refused: what it is and what was expected, worded by the Args.
struct Refused {
    bool wrong_type = true;  // else the type is right and the value out of range
    std::string value;
    std::string expected;
};

std::unexpected<Refused> wrong_type(const nlohmann::json& v, std::string_view expected) {
    return std::unexpected(Refused{true, describe(v), std::string(expected)});
}

std::unexpected<Refused> wrong_value(const nlohmann::json& v, std::string_view expected) {
    return std::unexpected(Refused{false, describe(v), std::string(expected)});
}

std::expected<std::string, Refused> as_string(const nlohmann::json& v) {
    if (!v.is_string()) return wrong_type(v, "a string");
    return v.get<std::string>();
}

// A text that becomes a path: a NUL would end the path early in every system call.
std::expected<std::filesystem::path, Refused> as_path(const nlohmann::json& v) {
    ORVEX_TRY(s, as_string(v));
    if (s->find('\0') != std::string::npos) return wrong_value(v, "a path without a NUL character");
    return std::filesystem::path(std::move(*s));
}

std::expected<std::vector<std::filesystem::path>, Refused> as_paths(const nlohmann::json& v) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    std::vector<std::filesystem::path> out;
    // One path per item, so the vector never grows mid-loop.
    out.reserve(v.size());
    for (const auto& item : v) {
        ORVEX_TRY(p, as_path(item));
        out.push_back(std::move(*p));
    }
    return out;
}

std::expected<bool, Refused> as_bool(const nlohmann::json& v) {
    if (!v.is_boolean()) return wrong_type(v, "a boolean");
    return v.get<bool>();
}

template <class T>
std::expected<T, Refused> as_unsigned(const nlohmann::json& v, std::string_view name) {
    // Widened to 64 bits so one comparison serves every T.
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) return wrong_value(v, name);
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // A negative value has the right type but is out of range, so it is refused as a value,
        // not a type.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return wrong_value(v, name);
        return static_cast<T>(n);
    }
    return wrong_type(v, name);
}

std::expected<WholeNumber, Refused> as_whole_number(const nlohmann::json& v) {
    // JavaScript writes every number as a double: above 2^53 whole numbers are no
    // longer exact, and 3.0 is as whole as 3.
    constexpr std::uint64_t limit = std::uint64_t{1} << 53;
    constexpr std::string_view name = "a non-negative whole number";
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() >= limit) return wrong_value(v, name);
        return WholeNumber{v.get<std::uint64_t>()};
    }
    if (v.is_number_integer()) return wrong_value(v, name);  // only negative integers are signed
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The negated form also refuses NaN, since every comparison with NaN is false. 3.0 gives
        // 3, while 2.5, -1.0 and 2^53 are refused.
        if (!(d >= 0 && d < static_cast<double>(limit)) || d != std::floor(d)) return wrong_value(v, name);
        return WholeNumber{static_cast<std::uint64_t>(d)};
    }
    return wrong_type(v, name);
}

}  // namespace

// ---- Args ------------------------------------------------------------------

std::string Args::invalid(std::string_view key, std::string_view why) const {
    // Without a command name the text omits the for-command part.
    if (!command_) return text::cat("invalid args `", key, "`: ", why);
    return text::cat("invalid args `", key, "` for command `", *command_, "`: ", why);
}

namespace {

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
    // A non-object argument set makes every key read as missing.
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

bool given(const nlohmann::json& args, std::string_view key) {
    const nlohmann::json* v = find(args, key);
    // Null counts as not given, so the optional getters return nullopt for it. A required getter
    // finds the key and refuses null by type.
    return v && !v->is_null();
}

std::string missing(const Args& self, const std::optional<std::string>& command, std::string_view key) {
    if (!command) return self.invalid(key, "missing");
    // With a command, the reason names both the command and the key.
    return self.invalid(key, text::cat("command ", *command, " missing required key ", key));
}

// Reads `key` with `read`; a missing key and a refused value become the call's texts.
template <class F>
auto read_arg(const Args& self, const std::optional<std::string>& command, const nlohmann::json& args,
              std::string_view key, F&& read) -> std::expected<typename decltype(read(args))::value_type, std::string> {
    const nlohmann::json* v = find(args, key);
    if (!v) return std::unexpected(missing(self, command, key));
    auto r = read(*v);
    if (r) return std::move(*r);
    const Refused& e = r.error();
    // Without a command only the expected kind is given, as in expected a string.
    if (!command) return std::unexpected(self.invalid(key, "expected " + e.expected));
    // For example, key port given "x" for a u16 gives: invalid args `port` for command `c`:
    // invalid type: string "x", expected u16.
    return std::unexpected(self.invalid(
        key, text::cat(e.wrong_type ? "invalid type: " : "invalid value: ", e.value, ", expected ", e.expected)));
}

}  // namespace
template <>
std::expected<std::string, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key, as_string);
}

template <>
std::expected<std::optional<std::string>, std::string> Args::get(std::string_view key) const {
    // Absent or null gives nullopt; any other value must read as a string.
    if (!given(args_, key)) return std::nullopt;
    return get<std::string>(key);
}

template <>
std::expected<bool, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key, as_bool);
}

template <>
std::expected<std::uint16_t, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key,
                    [](const nlohmann::json& v) { return as_unsigned<std::uint16_t>(v, "u16"); });
}

template <>
std::expected<std::uint32_t, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key,
                    [](const nlohmann::json& v) { return as_unsigned<std::uint32_t>(v, "u32"); });
}

template <>
std::expected<std::size_t, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key,
                    [](const nlohmann::json& v) { return as_unsigned<std::size_t>(v, "usize"); });
}

template <>
std::expected<WholeNumber, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key, as_whole_number);
}

template <>
std::expected<std::optional<WholeNumber>, std::string> Args::get(std::string_view key) const {
    if (!given(args_, key)) return std::nullopt;
    return get<WholeNumber>(key);
}

template <>
std::expected<std::filesystem::path, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key, as_path);
}

template <>
std::expected<std::optional<std::filesystem::path>, std::string> Args::get(std::string_view key) const {
    if (!given(args_, key)) return std::nullopt;
    return get<std::filesystem::path>(key);
}

template <>
std::expected<std::vector<std::filesystem::path>, std::string> Args::get(std::string_view key) const {
    return read_arg(*this, command_, args_, key, as_paths);
}

template <>
std::expected<json::Value, std::string> Args::get(std::string_view key) const {
    const nlohmann::json* v = find(args_, key);
    if (!v) return std::unexpected(missing(*this, command_, key));
    // Records are read by the one JSON reader, with its rules and its texts.
    auto tree = json::parse(v->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The reader's own error text is kept as the reason.
    if (!tree) return std::unexpected(invalid(key, tree.error()));
    return std::move(*tree);
}

template <>
std::expected<std::optional<json::Value>, std::string> Args::get(std::string_view key) const {
    if (!given(args_, key)) return std::nullopt;
    return get<json::Value>(key);
}

// ---- Table -----------------------------------------------------------------

std::expected<Table, std::string> Table::of(std::vector<Command> commands) {
    Table t;
    // The first duplicate name stops the build and its error is returned.
    for (Command& c : commands) ORVEX_CHECK(t.add(std::move(c.name), c.runs_on, std::move(c.body)));
    return t;
}

std::expected<void, std::string> Table::add(std::string name, RunsOn runs_on, Body body) {
    // A second registration would silently answer in place of the first.
    if (find(name)) return std::unexpected(text::cat("the command `", name, "` is registered twice"));
    commands_.push_back(Command{std::move(name), runs_on, std::move(body)});
    return {};
}

const Command* Table::find(std::string_view name) const {
    // A linear search that returns the first match; add keeps names unique.
    for (const auto& c : commands_)
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<std::string> Table::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& c : commands_) out.push_back(c.name);
    return out;
}

// ---- Dispatcher ------------------------------------------------------------

std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
    Json a = Json::array();
    // Each byte becomes a JSON number from 0 to 255.
    for (auto b : bytes) a.push_back(b);
    return a;
}

Dispatcher::Dispatcher(App& app, Host& host, Executor& executor, const Table& table)
    : app_(app), host_(host), executor_(executor), table_(table) {}

namespace {

// Runs one body and sends its one reply; a body that throws still answers. The
// arguments are moved all the way: a copy of a JSON tree recurses once per level.
void run_body(const Command& cmd, App& app, Host& host, nlohmann::json raw, const Reply& reply) {
    std::expected<std::string, std::string> out;
    try {
        Args args(cmd.name, std::move(raw));
        // The body gets the app, host and arguments by reference, valid only during this call.
        Answered r = cmd.body(Call{app, host, args});
        if (!r)
            out = std::unexpected(std::move(r.error()));
        else if (auto* written = std::get_if<Written>(&*r))
            out = std::move(written->text);
        else
            out = to_text(std::get<Json>(*r));
    } catch (const std::exception& e) {
        out = std::unexpected(std::string(e.what()));
    } catch (...) {
        out = std::unexpected(text::cat("command ", cmd.name, " failed"));
    }
    reply(std::move(out));
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, nlohmann::json args, Reply reply) {
    const Command* cmd = table_.find(name);
    // An unknown name is reported by the return value alone; reply is never called.
    if (!cmd) return false;
    if (cmd->runs_on == RunsOn::ui) {
        // UI commands run at once on the calling thread.
        run_body(*cmd, app_, host_, std::move(args), reply);
        return true;
    }
    // The job runs once, so it may give its arguments away.
    executor_.spawn(cmd->runs_on,
                    [cmd, &app = app_, &host = host_, args = std::move(args), reply = std::move(reply)]() mutable {
                        run_body(*cmd, app, host, std::move(args), reply);
                    });
    return true;
}

}  // namespace orvex::core::commands
