/*
 * Reports the shop as set up exactly when the database holds an active manager.
 */
#include "setup/commands.hpp"

#include "db/db.hpp"
#include "state/app_state.hpp"
#include "users/authority.hpp"

namespace pos::setup {

SetupStatus get_setup_status(AppState& state) {
    bool ready = users::has_active_manager(*state.db_pool());
    return {ready, ready};
}

}  // namespace pos::setup
