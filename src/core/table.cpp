#include "core/commands.hpp"
#include "core/core_commands.hpp"

namespace commands {

const Table& table() {
    static const Table t = [] {
        Table t;
        add_core_commands(t);
        // Features register their commands here, one add_<feature>_commands(t) each.
        return t;
    }();
    return t;
}

}  // namespace commands
