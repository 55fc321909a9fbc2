#pragma once
// The first-run status the page asks for at start (wizard or login).
#include "setup/types.hpp"

namespace pos {
class AppState;
}

namespace pos::setup {

// Computed afresh on every call from the same condition that opens the first-run exceptions
// of users::require_manager, so the two always agree.
SetupStatus get_setup_status(AppState& state);

}  // namespace pos::setup
