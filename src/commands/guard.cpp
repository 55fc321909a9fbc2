/*
 * Maps an entry's rule to a check of the session, where a normal return lets the call go on.
 */
#include "commands/guard.hpp"

#include "state/app_state.hpp"

namespace pos::commands {

void Guard::check(const AppState& state) const {
    switch (rule_) {
        case Rule::None:
        case Rule::InBody: return;
        // Called for its throw; the id is unused.
        case Rule::LoggedIn: (void)state.current_user_id(); return;
        case Rule::Manager:
            if (exception_ == users::Exception::None) state.ensure_manager();
            else users::require_manager(state, exception_);
            return;
    }
}

}  // namespace pos::commands
