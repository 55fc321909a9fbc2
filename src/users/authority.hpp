#pragma once
// The manager rule with the first-run exceptions. Commands have it applied from the command
// table (commands/guard.hpp: Guard::manager_or(...)); a plain "a logged-in manager" is
// AppState::ensure_manager (Guard::manager()). A refusal is AppError::auth_failed with
// nothing written and no audit entry.
//
// The role is the one copied into the session at login: a manager archived or demoted since
// keeps passing until someone else logs in. The first-run exceptions exist for the wizard,
// which stores the company, the numbering, the VAT rates, the first manager and the first
// fiscal period with nobody logged in.
#include <string_view>

#include "db/pool_fwd.hpp"

namespace pos {
class AppState;
}
namespace pos::db {
class Connection;
}

namespace pos::users {

enum class Exception {
    None,
    FirstRun,      // passes while no non-archived manager exists (the system is not set up)
    FiscalPeriod,  // passes while the table fiscal_periods holds no row at all
};

// Passes for a logged-in manager, or while the exception holds. Takes a pooled connection
// only when the exception needs its query; a failing query fails the command with its
// database error.
void require_manager(const AppState& state, Exception exception);
// The same on a connection the caller already holds.
void require_manager(const AppState& state, db::Connection& conn, Exception exception);

// Whether a non-archived user with the role MANAGER exists: the system counts as set up.
bool has_active_manager(db::Connection& conn);
bool has_active_manager(db::Pool& pool);

}  // namespace pos::users
