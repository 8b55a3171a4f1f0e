/*
 * Builds a Hold for each kind of run by first taking the run's claims in the registry and then
 * checking each held profile folder for a live run record, and stores the reader and kind that
 * started() needs only after both checks pass. game refuses at once when its claim is taken. tidy
 * and import loop, waiting while this launcher's other runs hold the saves; tidy gives up with
 * none on a game, and import fails with the text the user sees. started() later writes the run's
 * record into every folder held.
 */
#include "saves/hold.hpp"

#include <cstdint>
#include <utility>

#include "core/app.hpp"
#include "core/saves_run.hpp"
#include "orvex/cat.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;

namespace {

// References to the shared claim kinds, so a kind returned by saves_run::live can be compared by
// address, as import does with run == &GAME.
const claims::Kind& GAME = core::saves_claims::game;
const claims::Kind& TIDY = core::saves_claims::tidy;
const claims::Kind& IMPORT = core::saves_claims::import;
const claims::Kind& CHANGING = core::saves_claims::changing;

std::string import_while_playing(std::string_view profile) {
    return text::cat("The old saves cannot be imported while ", profile,
                     " runs. Close the game, and they are imported at the next start.");
}

}  // namespace

std::expected<Hold, std::string> Hold::game(claims::Registry& claims, const files::Reader& reader,
                                            const core::layout::Layout& layout, std::string_view profile) {
    auto claim = claims.take(GAME, profile, {&TIDY, &IMPORT});
    if (!claim) return std::unexpected(std::move(claim.error()));
    Hold hold;
    hold.claims_.push_back(std::move(*claim));
    hold.folders_.push_back(layout.profile(profile));
    if (const claims::Kind* run = core::saves_run::live(reader, hold.folders_.back()))
        return std::unexpected(run->refusal(profile));
    hold.reader_ = reader;
    hold.kind_ = &GAME;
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
        // A game on the profile ends the wait with none instead of waiting for the game to finish.
        if (claims.held(GAME, profile)) return std::nullopt;
        claims.wait_while_held(profile, {&TIDY, &IMPORT, &CHANGING});
    }
    hold.folders_.push_back(layout.profile(profile));
    if (core::saves_run::live(reader, hold.folders_.back())) return std::nullopt;
    hold.reader_ = reader;
    hold.kind_ = &TIDY;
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
        // After the wait the loop retries every profile from the first, taking all their claims
        // afresh.
        claims.wait_while_held(*busy, {&TIDY, &IMPORT, &CHANGING});
    }
    for (const std::string& name : profiles) {
        hold.folders_.push_back(layout.profile(name));
        if (const claims::Kind* run = core::saves_run::live(reader, hold.folders_.back()))
            return std::unexpected(run == &GAME ? import_while_playing(name) : run->refusal(name));
    }
    hold.reader_ = reader;
    hold.kind_ = &IMPORT;
    return hold;
}

void Hold::started(pid_t pid) const {
    // A default-built Hold has no kind and records nothing; pids of zero or below are ignored.
    if (!kind_ || pid <= 0) return;
    const auto record = core::saves_run::record(reader_, *kind_, static_cast<std::uint64_t>(pid));
    // When no record can be built for the process, nothing is written to any folder.
    if (!record) return;
    // Left in place when the run ends: it then names a process that is gone.
    for (const fs::path& folder : folders_) (void)files::write_atomic(folder / core::saves_run::FILE_NAME, *record);
}

}  // namespace orvex::saves
