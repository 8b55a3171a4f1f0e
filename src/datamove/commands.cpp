#include "datamove/commands.hpp"

#include <exception>

#include "core/app.hpp"
#include "datamove/datamove.hpp"

void add_datamove_commands(commands::Table& table) {
    using commands::Json;
    using commands::Result;
    table.add("move_profile_data", commands::RunsOn::pool, [](const commands::Call& c) -> Result {
        auto name = c.args.text("name");
        if (!name) return std::unexpected(name.error());
        auto to = c.args.text("to");
        if (!to) return std::unexpected(to.error());
        if (c.app.is_running(*name)) return std::unexpected(running_text(*name));
        try {
            auto moved = datamove::move_profile_data(c.app.services.claims, c.app.layout, *name, *to,
                                                     [&] { return c.app.is_running(*name); });
            if (!moved) return std::unexpected(moved.error());
            return Json(*moved);
        } catch (const std::exception& e) {
            // Only an allocation failure can get here; it must not cross into the runtime.
            return std::unexpected(std::string(e.what()));
        }
    });
}
