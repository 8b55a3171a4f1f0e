/*
 * Each seam calls its hook from the one static Hooks when that hook is set, and otherwise falls
 * back: fit_profile does nothing, installed gives an empty list, and find_exe finds nothing.
 */
#include "core/seams.hpp"

namespace seams {

Hooks& hooks() {
    static Hooks h;
    return h;
}

void fit_profile(App& app, std::string_view name) {
    if (auto& f = hooks().fit_profile) f(app, name);
}

std::vector<std::string> installed(const layout::Layout& l) {
    if (auto& f = hooks().installed) return f(l);
    return {};
}

std::optional<std::filesystem::path> find_exe(const std::filesystem::path& folder) {
    if (auto& f = hooks().find_exe) return f(folder);
    return std::nullopt;
}

}  // namespace seams
