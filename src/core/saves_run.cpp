#include "core/saves_run.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/app.hpp"
#include "orvex/cat.hpp"
#include "orvex/text.hpp"

namespace orvex::core::saves_run {

namespace fs = std::filesystem;

namespace {

// The word a record gives each kind of run.
struct Run {
    std::string_view word;
    const claims::Kind* kind;
};
constexpr std::array<Run, 3> RUNS = {{
    {"game", &saves_claims::game},
    {"tidy", &saves_claims::tidy},
    {"import", &saves_claims::import},
}};

// The blank-separated fields of a line the system or a record wrote.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t n = 0;
    if (s.empty() || s.front() == '+') return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// Who the process `pid` is while it lives: "<boot id> <pid> <start time>". No
// process of that id, or one that has ended and waits to be reaped, is nobody.
// A process id comes back for another process, its start time with it does not
// within one boot.
std::optional<std::string> identity(const files::Reader& reader, std::uint64_t pid) {
    auto boot = reader.read("/proc/sys/kernel/random/boot_id", files::MARKER_LIMIT);
    auto stat = reader.read(text::cat("/proc/", pid, "/stat"), files::MARKER_LIMIT);
    if (!boot || !stat) return std::nullopt;
    // The command name before the fields may hold blanks and parentheses of its own.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    const auto fields = fields_of(std::string_view(*stat).substr(close + 1));
    // The state, then 18 more fields before the start time.
    constexpr std::size_t STATE = 0, START = 19;
    if (fields.size() <= START || fields[STATE] == "Z" || fields[STATE] == "X" || !number(fields[START]))
        return std::nullopt;
    const std::string boot_id = text::trim(*boot);
    if (boot_id.empty()) return std::nullopt;
    return text::cat(boot_id, " ", pid, " ", fields[START]);
}

}  // namespace

std::optional<std::string> record(const files::Reader& reader, const claims::Kind& kind, std::uint64_t pid) {
    const auto run = std::ranges::find(RUNS, &kind, &Run::kind);
    if (run == RUNS.end() || pid == 0) return std::nullopt;
    const auto who = identity(reader, pid);
    if (!who) return std::nullopt;
    return text::cat(run->word, " ", *who, "\n");
}

const claims::Kind* live(const files::Reader& reader, const fs::path& folder) {
    auto said = reader.read(folder / FILE_NAME, files::MARKER_LIMIT);
    if (!said || !said->ends_with('\n')) return nullptr;
    const std::string_view line = std::string_view(*said).substr(0, said->size() - 1);
    const std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos) return nullptr;
    const std::string_view word = line.substr(0, gap), who = line.substr(gap + 1);
    const auto run = std::ranges::find(RUNS, word, &Run::word);
    const auto parts = fields_of(who);
    if (run == RUNS.end() || parts.size() != 3) return nullptr;
    const auto pid = number(parts[1]);
    if (!pid || *pid == 0) return nullptr;
    const auto now = identity(reader, *pid);
    return now && *now == who ? run->kind : nullptr;
}

}  // namespace orvex::core::saves_run
