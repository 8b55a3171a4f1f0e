// A profile's saves held by one run of the game program that writes them: a game,
// the tidy of that profile's saves, or the import of the old saves (which writes
// into every profile's). Two such runs on one profile's saves never overlap.
//
// Inside the launcher a claim keeps them apart. Beside it, once the run's process
// has started, the file ".saves.run" in the profile's folder (`core/saves_run.hpp`)
// records that process (its id and start time, and the boot it belongs to) and the
// kind of run: a launcher started after this one was killed finds the run there
// and leaves it alone instead of racing it, for as long as that very process
// lives. The run gets nothing of it: whatever the run leaves behind when it ends
// (a helper it started) does not hold the saves, and neither does a process that
// got the same id later.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.hpp"
#include "orvex/claims.hpp"
#include "orvex/files.hpp"

namespace orvex::saves {

class Hold {
public:
    // Holds nothing.
    Hold() = default;
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&&) = delete;

    // For a game of `profile`; refused, with the text the user sees, while another
    // run holds its saves. The profile's folder must exist (`profile::get`).
    static std::expected<Hold, std::string> game(claims::Registry& claims, const files::Reader& reader,
                                                 const core::layout::Layout& layout, std::string_view profile);
    // For the tidy of `profile`'s saves. Waits while this launcher tidies them,
    // imports or changes them; none when a game holds them or a run a killed
    // launcher left: the tidy skips that profile, as it does a running game.
    static std::optional<Hold> tidy(claims::Registry& claims, const files::Reader& reader,
                                    const core::layout::Layout& layout, std::string_view profile);
    // For the import of the old saves into `profiles`. Waits while this launcher
    // tidies, imports or changes one of them; refused while a game holds one or a
    // run a killed launcher left does.
    static std::expected<Hold, std::string> import(claims::Registry& claims, const files::Reader& reader,
                                                   const core::layout::Layout& layout,
                                                   const std::vector<std::string>& profiles);

    // Records `pid`, the run's process, just started and not yet waited for, in the
    // folder of each profile held. A record that cannot be written is left out: the
    // claims still keep this launcher's runs apart.
    void started(pid_t pid) const;

private:
    std::vector<claims::Claim> claims_;
    files::Reader reader_;
    const claims::Kind* kind_ = nullptr;
    std::vector<std::filesystem::path> folders_;
};

}  // namespace orvex::saves
