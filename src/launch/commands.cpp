/*
 * Registers the page command `play` to run on the UI thread. It reads the required `name` and the
 * optional `join` and `layout` arguments, returns the first argument error unchanged, and answers
 * with the started version as JSON.
 */
#include "launch/commands.hpp"

#include "launch/launch.hpp"

void add_launch_commands(commands::Table& table) {
    table.add("play", commands::RunsOn::ui, [](const commands::Call& c) -> commands::Result {
        auto name = c.args.text("name");
        if (!name) return std::unexpected(name.error());
        auto join = c.args.optional_text("join");
        if (!join) return std::unexpected(join.error());
        auto layout = c.args.optional_text("layout");
        if (!layout) return std::unexpected(layout.error());
        auto started = play(c.app, c.host, *name, *join, *layout);
        if (!started) return std::unexpected(started.error());
        return launch::to_json(*started);
    });
}
