/*
 * Tracks the games this launcher started and runs shared App state behind locks. Running keeps a
 * name-to-pid map under a mutex and an atomic count of waiters that wait_settled blocks on. App
 * guards the settings and a one-shot pending join code with separate mutexes. is_running and
 * hold_saves also consult any run record a killed launcher left in the profile's folder.
 * hold_saves first takes the changing claim, then refuses if a left tidy or import is found.
 */
#include "core/app.hpp"

#include "core/saves_run.hpp"
#include "orvex/cat.hpp"
#include "orvex/expected.hpp"

namespace orvex::core {

bool Running::contains(std::string_view name) const {
    std::lock_guard lock(mu);
    return games.find(name) != games.end();
}

void Running::insert(std::string name, std::uint32_t pid) {
    std::lock_guard lock(mu);
    games.insert_or_assign(std::move(name), pid);
}

void Running::erase(std::string_view name) {
    std::lock_guard lock(mu);
    if (auto it = games.find(name); it != games.end()) games.erase(it);
}

std::map<std::string, std::uint32_t, std::less<>> Running::snapshot() const {
    std::lock_guard lock(mu);
    return games;
}

// True once every waiter has called waiter_done.
bool Running::settled() const { return waiters.load() == 0; }

void Running::wait_settled() const {
    // wait returns once the value differs from n, which may still be nonzero, so the count is
    // reloaded until it reaches zero.
    for (std::size_t n = waiters.load(); n != 0; n = waiters.load()) waiters.wait(n);
}

void Running::waiter_done() {
    waiters.fetch_sub(1);
    // Wakes every thread blocked in wait_settled so each can recheck the count.
    waiters.notify_all();
}

App::App(layout::Layout layout, Settings settings, Services services)
    : layout(std::move(layout)), services(std::move(services)), settings_(std::move(settings)) {}

namespace {

// The run a killed launcher may have left on the saves of the profile of this exact
// name: its record is in that profile's own folder, never one a path leads to.
const claims::Kind* left_run(const App& app, std::string_view name) {
    // The two-character string_view puts NUL in the searched set; a plain "/\0" literal would end
    // at the NUL and search only for a slash.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != name.npos)
        return nullptr;
    return saves_run::live(app.services.files, app.layout.profile(name));
}

}  // namespace

bool App::is_running(std::string_view name) const {
    // A game counts as running whether this launcher started it or a killed launcher left its run
    // record.
    return running->contains(name) || left_run(*this, name) == &saves_claims::game;
}

Settings App::settings() const {
    std::lock_guard lock(settings_mu_);
    return settings_;
}

void App::set_pending_join(std::string code) {
    std::lock_guard lock(join_mu_);
    pending_join_ = std::move(code);
}

std::optional<std::string> App::take_pending_join() {
    std::lock_guard lock(join_mu_);
    // The exchange empties the slot, so each code is handed out once.
    return std::exchange(pending_join_, std::nullopt);
}

std::string running_text(std::string_view profile) { return text::cat(profile, " is running. Close the game first."); }

std::string tidying_text(std::string_view profile) {
    return text::cat("orvex is putting the saves of ", profile, " in order. Try again in a moment.");
}

std::string importing_text(std::string_view) { return "orvex is importing the old saves. Try again in a moment."; }

std::string saves_claims::changing_text(std::string_view profile) {
    return text::cat("The saves of ", profile, " are being changed. Try again in a moment.");
}

std::expected<claims::Claim, std::string> hold_saves(App& app, std::string_view profile) {
    // Fails if a tidy or an import claim is already held on this profile.
    ORVEX_TRY(claim,
              app.services.claims.take(saves_claims::changing, profile, {&saves_claims::tidy, &saves_claims::import}));
    // A tidy or the import a killed launcher left writes them on.
    const claims::Kind* run = left_run(app, profile);
    // Refuses with the left run's own wording for that profile.
    if (run == &saves_claims::tidy || run == &saves_claims::import) return std::unexpected(run->refusal(profile));
    return std::move(*claim);
}

}  // namespace orvex::core
