// A profile's saves held by one run of the game program that writes them: a game,
// the tidy of that profile's saves, or the import of the old saves (which writes
// into every profile's). Two such runs on one profile's saves never overlap.
//
// Inside the launcher a claim keeps them apart. Beside it, the lock file
// ".saves.lock" in the profile's folder is held (flock) and handed to the run's
// process, which keeps it for its whole run: a launcher started after this one
// was killed finds it held and leaves the run alone instead of racing it. The
// file names the kind of run that holds it, for the refusal's text.
#pragma once

#include <expected>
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
    static std::expected<Hold, std::string> game(claims::Registry& claims, const core::layout::Layout& layout,
                                                 std::string_view profile);
    // For the tidy of `profile`'s saves. Waits while this launcher tidies them or
    // imports; none when a game holds them or a run a killed launcher left: the
    // tidy skips that profile, as it does a running game.
    static std::optional<Hold> tidy(claims::Registry& claims, const core::layout::Layout& layout,
                                    std::string_view profile);
    // For the import of the old saves into `profiles`. Waits while this launcher
    // tidies one of them or imports; refused while a game holds one or a run a
    // killed launcher left does.
    static std::expected<Hold, std::string> import(claims::Registry& claims, const core::layout::Layout& layout,
                                                   const std::vector<std::string>& profiles);

    // The lock descriptors, for the run's process (`process::Options::pass`).
    std::vector<int> fds() const;

private:
    // The locks go before the claims: whoever the claim's end wakes finds the
    // lock free.
    std::vector<claims::Claim> claims_;
    std::vector<files::Fd> locks_;
};

// "orvex is putting the saves of {} in order. Try again in a moment."
std::string tidying_text(std::string_view profile);
// "orvex is importing the old saves. Try again in a moment."
std::string importing_text(std::string_view profile = {});

}  // namespace orvex::saves
