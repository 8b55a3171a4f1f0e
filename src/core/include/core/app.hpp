// The shared application state: one App lives from set-up to exit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.hpp"
#include "core/settings.hpp"
#include "orvex/claims.hpp"
#include "orvex/files.hpp"
#include "orvex/process.hpp"
#include "releases/client.hpp"

namespace orvex::core {

// Games started by `play` in this launcher that have not ended yet: profile name ->
// process id. Shared with each game's waiter thread.
struct Running {
    mutable std::mutex mu;
    std::map<std::string, std::uint32_t, std::less<>> games;
    // Waiter threads that have not yet sent the event of their game's end. A game
    // leaves the map before the page hears of its end, so an empty map does not
    // mean that no waiter still uses the host.
    std::atomic<std::size_t> waiters = 0;

    bool contains(std::string_view name) const;
    void insert(std::string name, std::uint32_t pid);
    void erase(std::string_view name);
    std::map<std::string, std::uint32_t, std::less<>> snapshot() const;
    // True when every waiter has sent its event and let go of the host.
    bool settled() const;
    // Blocks until `settled`: whoever owns the host lets it go only after this.
    void wait_settled() const;
    // A waiter's last step: its event is sent.
    void waiter_done();
};

class App;

// What the core asks of features it does not link: the program gives them at
// start-up. An empty one answers as an install without them would (no cartridge
// images to fit, no versions, no game program).
struct Features {
    // Finishes a move of the profile's game data that a killed launcher left half done.
    std::function<void(App&, std::string_view name)> finish_move;
    // Fits a profile's game and language to the added cartridge images.
    std::function<void(App&, std::string_view name)> fit_profile;
    // The ids of the installed versions, newest first.
    std::function<std::vector<std::string>(const layout::Layout&)> installed;
    // The game program inside a folder, if any.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> find_exe;
};

// What the launcher's features use of the system, owned by the App and passed in:
// the program gives the real ones at start-up, a test its own.
struct Services {
    // Work under way that excludes other work ("busy").
    claims::Registry claims;
    // The HTTP client with the hosting service's hosts.
    releases::http::Client http;
    // Starts the game, its maintenance runs and the folder opener. Shared, because
    // a game's waiter thread keeps using it after the command that started it.
    std::shared_ptr<process::Starter> processes = std::make_shared<process::SystemStarter>();
    // Every file the launcher reads is read through it.
    files::Reader files;
    Features features;
};

class App {
public:
    App(layout::Layout layout, Settings settings, Services services = {});

    const layout::Layout layout;
    Services services;
    const std::shared_ptr<Running> running = std::make_shared<Running>();

    // True while a game started for this exact profile name runs: one this launcher
    // started, or one a killed launcher left (recorded in the profile's folder,
    // `saves_run`) while that process lives. A small read of the record per call.
    bool is_running(std::string_view name) const;
    // A complete copy of the settings, taken under the settings lock.
    Settings settings() const;
    // Runs f(Settings&) with the settings lock held for the whole change, so the
    // write of settings.json happens before any other thread sees the new record.
    template <class F>
    decltype(auto) with_settings(F&& f) {
        std::lock_guard lock(settings_mu_);
        return std::forward<F>(f)(settings_);
    }

    void set_pending_join(std::string code);
    std::optional<std::string> take_pending_join();

    // What killed copies and writes of earlier launchers left is cleared once per
    // run, at the first listing, not on every refresh.
    std::once_flag leftovers_cleared;

private:
    mutable std::mutex settings_mu_;
    Settings settings_;
    std::mutex join_mu_;
    std::optional<std::string> pending_join_;
};

// "{} is running. Close the game first."
std::string running_text(std::string_view profile);
// "orvex is putting the saves of {} in order. Try again in a moment."
std::string tidying_text(std::string_view profile);
// "orvex is importing the old saves. Try again in a moment."
std::string importing_text(std::string_view profile = {});

// The claims on a profile's saves, by profile name. A run of the game program that
// writes them holds one of the first three for its whole run (`saves::Hold`); a
// profile command that renames, removes, copies or changes them holds `changing`
// for its few moments (`hold_saves`), and the tidy and the import wait for it.
namespace saves_claims {
std::string changing_text(std::string_view profile);
inline constexpr claims::Kind game{"saves-game", running_text};
inline constexpr claims::Kind tidy{"saves-tidy", tidying_text};
inline constexpr claims::Kind import{"saves-import", importing_text};
inline constexpr claims::Kind changing{"saves-change", changing_text, true};
}  // namespace saves_claims

// Held by a command while it renames, removes, copies or changes the profile's
// saves; refused with the run's text while the tidy or the import writes them,
// started by this launcher or left by a killed one.
std::expected<claims::Claim, std::string> hold_saves(App& app, std::string_view profile);

}  // namespace orvex::core
