#include "saves/hold.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "core/app.hpp"
#include "orvex/cat.hpp"
#include "orvex/text.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view RECORD_NAME = ".saves.run";

// The word a record gives each kind of run, and the kind's claim and refusal.
struct Run {
    std::string_view word;
    const claims::Kind* kind;
};
constexpr std::array<Run, 3> RUNS = {{
    {"game", &core::saves_claims::game},
    {"tidy", &core::saves_claims::tidy},
    {"import", &core::saves_claims::import},
}};
const claims::Kind& GAME = core::saves_claims::game;
const claims::Kind& TIDY = core::saves_claims::tidy;
const claims::Kind& IMPORT = core::saves_claims::import;
const claims::Kind& CHANGING = core::saves_claims::changing;

std::string_view word_of(const claims::Kind& kind) {
    for (const Run& r : RUNS)
        if (r.kind == &kind) return r.word;
    return {};
}

std::string import_while_playing(std::string_view profile) {
    return text::cat("The old saves cannot be imported while ", profile,
                     " runs. Close the game, and they are imported at the next start.");
}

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

// The run a record in `folder` names while its process lives; a missing or
// damaged record, or one whose process has ended, is none.
const Run* live_run(const files::Reader& reader, const fs::path& folder) {
    auto said = reader.read(folder / RECORD_NAME, files::MARKER_LIMIT);
    if (!said || !said->ends_with('\n')) return nullptr;
    const std::string_view line = std::string_view(*said).substr(0, said->size() - 1);
    const std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos) return nullptr;
    const std::string_view word = line.substr(0, gap), who = line.substr(gap + 1);
    const Run* run = nullptr;
    for (const Run& r : RUNS)
        if (r.word == word) run = &r;
    const auto parts = fields_of(who);
    if (!run || parts.size() != 3) return nullptr;
    const auto pid = number(parts[1]);
    if (!pid || *pid == 0) return nullptr;
    const auto now = identity(reader, *pid);
    return now && *now == who ? run : nullptr;
}

}  // namespace

std::expected<Hold, std::string> Hold::game(claims::Registry& claims, const files::Reader& reader,
                                            const core::layout::Layout& layout, std::string_view profile) {
    auto claim = claims.take(GAME, profile, {&TIDY, &IMPORT});
    if (!claim) return std::unexpected(std::move(claim.error()));
    Hold hold;
    hold.claims_.push_back(std::move(*claim));
    hold.folders_.push_back(layout.profile(profile));
    if (const Run* run = live_run(reader, hold.folders_.back())) return std::unexpected(run->kind->refusal(profile));
    hold.reader_ = reader;
    hold.word_ = word_of(GAME);
    return hold;
}

std::optional<Hold> Hold::tidy(claims::Registry& claims, const files::Reader& reader,
                               const core::layout::Layout& layout, std::string_view profile) {
    Hold hold;
    for (;;) {
        if (auto claim = claims.take(TIDY, profile, {&GAME, &IMPORT, &CHANGING})) {
            hold.claims_.push_back(std::move(*claim));
            break;
        }
        if (claims.held(GAME, profile)) return std::nullopt;
        claims.wait_while_held(profile, {&TIDY, &IMPORT, &CHANGING});
    }
    hold.folders_.push_back(layout.profile(profile));
    if (live_run(reader, hold.folders_.back())) return std::nullopt;
    hold.reader_ = reader;
    hold.word_ = word_of(TIDY);
    return hold;
}

std::expected<Hold, std::string> Hold::import(claims::Registry& claims, const files::Reader& reader,
                                              const core::layout::Layout& layout,
                                              const std::vector<std::string>& profiles) {
    Hold hold;
    for (;;) {
        // All profiles or none: a run that waits holds nothing meanwhile.
        std::optional<std::string_view> busy;
        for (const std::string& name : profiles) {
            auto claim = claims.take(IMPORT, name, {&GAME, &TIDY, &CHANGING});
            if (!claim) {
                busy = name;
                break;
            }
            hold.claims_.push_back(std::move(*claim));
        }
        if (!busy) break;
        hold.claims_.clear();
        if (claims.held(GAME, *busy)) return std::unexpected(import_while_playing(*busy));
        claims.wait_while_held(*busy, {&TIDY, &IMPORT, &CHANGING});
    }
    for (const std::string& name : profiles) {
        hold.folders_.push_back(layout.profile(name));
        if (const Run* run = live_run(reader, hold.folders_.back()))
            return std::unexpected(run->kind == &GAME ? import_while_playing(name) : run->kind->refusal(name));
    }
    hold.reader_ = reader;
    hold.word_ = word_of(IMPORT);
    return hold;
}

void Hold::started(pid_t pid) const {
    if (word_.empty() || pid <= 0) return;
    const auto who = identity(reader_, static_cast<std::uint64_t>(pid));
    if (!who) return;
    // Left in place when the run ends: it then names a process that is gone.
    for (const fs::path& folder : folders_)
        (void)files::write_atomic(folder / RECORD_NAME, text::cat(word_, " ", *who, "\n"));
}

}  // namespace orvex::saves
