/*
 * Registry hands out Claim objects that count holders for each (kind id, name) pair in a map
 * shared through a shared_ptr<State>. Each claim keeps its own reference, so the map outlives the
 * Registry while any claim exists. take checks and records a hold under one mutex, so two callers
 * cannot both pass the checks for the same unshared name. A Claim's destructor lowers the count,
 * erases the entry at zero and wakes wait_while_held, which sleeps on the condition variable until
 * none of the given kinds hold the name.
 */
#include "orvex/claims.hpp"

#include <algorithm>

namespace orvex::claims {

// Shared by the registry and every claim it returned; mu guards held, and freed is waited on with
// mu.
struct Claim::State {
    std::mutex mu;
    // Told each time a name is freed.
    std::condition_variable freed;
    // (kind id, name) -> holders
    std::map<std::pair<std::string, std::string>, std::size_t, std::less<>> held;
};

Claim::Claim(std::shared_ptr<State> state, std::string kind, std::string name)
    : state_(std::move(state)), kind_(std::move(kind)), name_(std::move(name)) {}

// The moved-from claim keeps a null state_, so its destructor returns at once and the hold is
// released only once.
Claim::Claim(Claim&& other) noexcept
    : state_(std::move(other.state_)), kind_(std::move(other.kind_)), name_(std::move(other.name_)) {}

Claim::~Claim() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mu);
        auto it = state_->held.find(std::pair{kind_, name_});
        // Only the last holder erases and wakes: with two shared holds, the first destructor takes
        // the count from 2 to 1 and returns, and the second takes it to 0.
        if (it == state_->held.end() || --it->second != 0) return;
        state_->held.erase(it);
    }
    // Notified after the lock is released, so woken waiters do not block at once on mu.
    state_->freed.notify_all();
}

Registry::Registry() : state_(std::make_shared<Claim::State>()) {}

std::expected<Claim, std::string> Registry::take(const Kind& kind, std::string_view name,
                                                 std::initializer_list<const Kind*> blocked_by,
                                                 std::string_view label) {
    // The label, when given, names the item in the refusal text instead of the raw name.
    const std::string_view shown = label.empty() ? name : label;
    std::lock_guard lock(state_->mu);
    auto holds = [&](const Kind& k) { return state_->held.contains(std::pair{std::string(k.id), std::string(name)}); };
    // A shared kind may be taken again for a name it already holds; the count then just grows.
    if (!kind.shared && holds(kind)) return std::unexpected(kind.refusal(shown));
    for (const Kind* other : blocked_by)
        if (holds(*other)) return std::unexpected(other->refusal(shown));
    // operator[] creates a missing entry at 0, so the first hold stores 1.
    ++state_->held[std::pair{std::string(kind.id), std::string(name)}];
    return Claim(state_, std::string(kind.id), std::string(name));
}

bool Registry::held(const Kind& kind, std::string_view name) const {
    std::lock_guard lock(state_->mu);
    return state_->held.contains(std::pair{std::string(kind.id), std::string(name)});
}

// The predicate is checked before the first wait and after every wake; an empty kinds list returns
// at once.
void Registry::wait_while_held(std::string_view name, std::initializer_list<const Kind*> kinds) const {
    std::unique_lock lock(state_->mu);
    state_->freed.wait(lock, [&] {
        return std::ranges::none_of(kinds, [&](const Kind* k) {
            return state_->held.contains(std::pair{std::string(k->id), std::string(name)});
        });
    });
}

}  // namespace orvex::claims
