// The command table: one line per command, argument keys in decoding order. Entries are
// added as each area's commands land.
#include "commands/dispatcher.hpp"

namespace pos::commands {

std::vector<Entry> command_table() {
    return {
    };
}

}  // namespace pos::commands
