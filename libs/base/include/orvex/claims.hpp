// The one record of work under way that excludes other work: an install into a
// profile, a move of a profile's data, a game being started. Each claim names a
// kind and the thing it works on; a refused claim answers with the refusal text of
// the kind that holds the name, so every "busy" message comes from one place.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace orvex::claims {

struct Kind {
    // Tells kinds apart; unique per kind.
    std::string_view id;
    // What a refused claim answers while one of this kind holds the name; it is
    // given the label the refused caller asked with.
    std::string (*refusal)(std::string_view label);
    // Several holders of this kind may share one name (they still block other kinds).
    bool shared = false;
};

class Registry;

// Held while the work runs; the name is free again when the last holder ends. Move-only.
class Claim {
public:
    Claim(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

private:
    friend class Registry;
    struct State;
    Claim(std::shared_ptr<State> state, std::string kind, std::string name);
    std::shared_ptr<State> state_;
    std::string kind_;
    std::string name_;
};

// One per launcher, owned by the App; tests make their own.
class Registry {
public:
    Registry();
    Registry(Registry&&) noexcept = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    Registry& operator=(Registry&&) = delete;

    // Claims `name` for `kind`. Refused while another claim of `kind` holds it
    // (unless the kind is shared) or one of `blocked_by` holds the same name; the
    // refusal is the text of the first holder found, `kind` first, given `label`
    // (the name itself when empty).
    std::expected<Claim, std::string> take(const Kind& kind, std::string_view name,
                                           std::initializer_list<const Kind*> blocked_by = {},
                                           std::string_view label = {});
    // True while a claim of `kind` holds `name`.
    bool held(const Kind& kind, std::string_view name) const;
    // Blocks while a claim of one of `kinds` holds `name`; for work that rather
    // waits for a short holder than refuses.
    void wait_while_held(std::string_view name, std::initializer_list<const Kind*> kinds) const;

private:
    std::shared_ptr<Claim::State> state_;
};

}  // namespace orvex::claims
