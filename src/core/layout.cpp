#include "core/layout.hpp"

#include <cstdlib>
#include <string>

#include "orvex/text.hpp"

namespace orvex::core::layout {

std::optional<std::filesystem::path> root_for(std::string_view system, const EnvLookup& env) {
    auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
        auto v = env(name);
        if (!v || v->empty()) return std::nullopt;
        return v;
    };
    if (system == "macos") {
        auto home = non_empty("HOME");
        if (!home) return std::nullopt;
        return std::filesystem::path(*home) / "Library" / "Application Support" / "orvex";
    }
    if (system == "windows") {
        auto appdata = non_empty("APPDATA");
        if (!appdata) return std::nullopt;
        return std::filesystem::path(*appdata) / "orvex";
    }
    if (auto xdg = non_empty("XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "orvex";
    auto home = non_empty("HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".local/share/orvex";
}

std::optional<std::string> process_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    std::string value(v);
    if (!text::is_utf8(value)) return std::nullopt;
    return value;
}

std::optional<Layout> Layout::system() {
    auto root = root_for("linux", process_env);
    if (!root) return std::nullopt;
    return Layout{*root};
}

std::filesystem::path Layout::profile(std::string_view name) const { return root / "profiles" / name; }
std::filesystem::path Layout::version(std::string_view name) const { return root / "versions" / name; }
std::filesystem::path Layout::launcher_dir() const { return root / "launcher"; }
std::filesystem::path Layout::settings_file() const { return launcher_dir() / "settings.json"; }

}  // namespace orvex::core::layout

namespace orvex::core {

std::optional<std::filesystem::path> game_home() { return layout::root_for("linux", layout::process_env); }

}  // namespace orvex::core
