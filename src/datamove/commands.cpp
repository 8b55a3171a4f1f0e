#include "datamove/commands.hpp"

#include <exception>

#include "core/app.hpp"
#include "datamove/datamove.hpp"
#include "orvex/expected.hpp"

namespace orvex::datamove {

std::expected<std::string, std::string> cmd::move_profile_data(core::App& app, std::string_view name,
                                                               const std::filesystem::path& to) {
    if (app.is_running(name)) return std::unexpected(core::running_text(name));
    // A run of the game program is at work on this profile: its data stays where
    // that run finds it.
    ORVEX_CHECK(core::hold_saves(app, name));
    try {
        return datamove::move_profile_data(app.services.claims, app.services.files, app.layout, name, to.native(),
                                           [&] { return app.is_running(name); });
    } catch (const std::exception& e) {
        // Only an allocation failure can get here; it must not cross into the runtime.
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace orvex::datamove
