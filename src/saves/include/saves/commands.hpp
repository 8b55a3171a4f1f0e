// What answers the page's save commands: saves (task), set_current_save (UI
// thread), old_saves_pending (UI thread), import_old_saves and tidy_saves (tasks
// that run the game program and wait for it).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::core {
class App;
}  // namespace orvex::core

namespace orvex::saves::cmd {

// The rows of the profile's save slots, each with the place name its edition's
// image gives.
std::expected<nlohmann::ordered_json, std::string> saves(core::App& app, std::string_view profile);
// Makes `slot` the current save; refused while the profile's game runs.
std::expected<void, std::string> set_current_save(core::App& app, std::string_view profile, std::uint32_t slot);
// Whether saves of the old format wait to be imported.
bool old_saves_pending(core::App& app);

// The "latest" game program's two maintenance runs over the old saves: the text
// of the import's result line; the tidy's result line of each profile.
std::expected<std::string, std::string> import_old_saves(core::App& app);
std::expected<std::vector<std::string>, std::string> tidy_saves(core::App& app);

}  // namespace orvex::saves::cmd
