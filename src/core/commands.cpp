#include "core/commands.hpp"

#include <cmath>
#include <charconv>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include <limits>

#include "core/host.hpp"

namespace orvex::core::commands {

namespace {

// What a JSON value is, in the wording of the page's argument errors.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer: return text::cat("integer `", v.get<std::int64_t>(), "`");
        case nlohmann::json::value_t::number_unsigned: return text::cat("integer `", v.get<std::uint64_t>(), "`");
        case nlohmann::json::value_t::number_float: {
            double d = v.get<double>();
            char buf[64];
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

std::string type_error(const nlohmann::json& v, std::string_view expected) {
    return text::cat("invalid type: ", describe(v), ", expected ", expected);
}

std::string value_error(const nlohmann::json& v, std::string_view expected) {
    return text::cat("invalid value: ", describe(v), ", expected ", expected);
}

std::expected<std::string, std::string> as_string(const nlohmann::json& v) {
    if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
    return v.get<std::string>();
}

std::expected<std::uint64_t, std::string> as_unsigned(const nlohmann::json& v, std::uint64_t max,
                                                      std::string_view name) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) return std::unexpected(value_error(v, name));
        return n;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(value_error(v, name));
        return static_cast<std::uint64_t>(n);
    }
    return std::unexpected(type_error(v, name));
}

}  // namespace

// ---- Args ------------------------------------------------------------------

namespace {

template <class T, class F>
std::expected<T, std::string> decode(const std::string& command, const nlohmann::json& args, std::string_view key,
                                     F&& read) {
    const nlohmann::json* v = nullptr;
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) v = &*it;
    }
    if (!v)
        return std::unexpected(text::cat("invalid args `", key, "` for command `", command, "`: command ", command,
                                         " missing required key ", key));
    auto r = read(*v);
    if (!r) return std::unexpected(text::cat("invalid args `", key, "` for command `", command, "`: ", r.error()));
    return std::move(*r);
}

}  // namespace

template <>
std::expected<std::string, std::string> Args::get(std::string_view key) const {
    return decode<std::string>(command_, args_, key, as_string);
}

template <>
std::expected<std::optional<std::string>, std::string> Args::get(std::string_view key) const {
    if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return std::optional<std::string>{};
    return decode<std::optional<std::string>>(
        command_, args_, key, [](const nlohmann::json& v) -> std::expected<std::optional<std::string>, std::string> {
            ORVEX_TRY(s, as_string(v));
            return std::optional<std::string>(std::move(*s));
        });
}

template <>
std::expected<bool, std::string> Args::get(std::string_view key) const {
    return decode<bool>(command_, args_, key, [](const nlohmann::json& v) -> std::expected<bool, std::string> {
        if (!v.is_boolean()) return std::unexpected(type_error(v, "a boolean"));
        return v.get<bool>();
    });
}

template <>
std::expected<std::uint16_t, std::string> Args::get(std::string_view key) const {
    return decode<std::uint16_t>(command_, args_, key,
                                 [](const nlohmann::json& v) -> std::expected<std::uint16_t, std::string> {
                                     ORVEX_TRY(n, as_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16"));
                                     return static_cast<std::uint16_t>(*n);
                                 });
}

template <>
std::expected<std::uint32_t, std::string> Args::get(std::string_view key) const {
    return decode<std::uint32_t>(command_, args_, key,
                                 [](const nlohmann::json& v) -> std::expected<std::uint32_t, std::string> {
                                     ORVEX_TRY(n, as_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
                                     return static_cast<std::uint32_t>(*n);
                                 });
}

template <>
std::expected<std::size_t, std::string> Args::get(std::string_view key) const {
    return decode<std::size_t>(command_, args_, key, [](const nlohmann::json& v) {
        return as_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "usize");
    });
}

template <>
std::expected<std::vector<std::string>, std::string> Args::get(std::string_view key) const {
    return decode<std::vector<std::string>>(
        command_, args_, key, [](const nlohmann::json& v) -> std::expected<std::vector<std::string>, std::string> {
            if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
            std::vector<std::string> out;
            out.reserve(v.size());
            for (const auto& item : v) {
                ORVEX_TRY(s, as_string(item));
                out.push_back(std::move(*s));
            }
            return out;
        });
}

// ---- Table -----------------------------------------------------------------

std::expected<Table, std::string> Table::of(std::vector<Command> commands) {
    Table t;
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
        Result r = cmd.body(Call{app, host, args});
        if (r)
            out = to_text(*r);
        else
            out = std::unexpected(std::move(r.error()));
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
    if (!cmd) return false;
    if (cmd->runs_on == RunsOn::ui) {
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
