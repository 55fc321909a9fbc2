#include "users/authority.hpp"

#include "base/app_error.hpp"
#include "db/db.hpp"
#include "state/app_state.hpp"

namespace pos::users {

namespace {

constexpr std::string_view active_manager_sql =
    "SELECT EXISTS (SELECT 1 FROM users WHERE role = 'MANAGER' AND is_archived = 0)";
constexpr std::string_view any_period_sql = "SELECT EXISTS (SELECT 1 FROM fiscal_periods)";

template <class Source>
bool exception_applies(Source& db, Exception exception) {
    switch (exception) {
        case Exception::None: return false;
        case Exception::FirstRun: return !db.template one<bool>(active_manager_sql);
        case Exception::FiscalPeriod: return !db.template one<bool>(any_period_sql);
    }
    return false;
}

}  // namespace

bool has_active_manager(db::Connection& conn) { return conn.one<bool>(active_manager_sql); }
bool has_active_manager(db::Pool& pool) { return pool.one<bool>(active_manager_sql); }

void require_manager(const AppState& state, Exception exception) {
    if (state.manager_logged_in()) return;
    if (exception == Exception::None) throw AppError::auth_failed();
    auto pool = state.db_pool();
    if (!exception_applies(*pool, exception)) throw AppError::auth_failed();
}

void require_manager(const AppState& state, db::Connection& conn, Exception exception) {
    if (state.manager_logged_in()) return;
    if (!exception_applies(conn, exception)) throw AppError::auth_failed();
}

}  // namespace pos::users
