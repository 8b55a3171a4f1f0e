#include "core/commands.hpp"
#include "core/core_commands.hpp"

namespace commands {

const Table& table() {
    static const Table t = [] {
        Table t;
        add_core_commands(t);
        // The core's own commands only; the program's table is launcher::table() (src/main).
        return t;
    }();
    return t;
}

}  // namespace commands
