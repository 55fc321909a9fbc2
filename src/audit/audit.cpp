#include "audit/audit.hpp"

#include "app/logging.hpp"
#include "audit/trail.hpp"
#include "state/app_error.hpp"
#include "state/app_state.hpp"

namespace pos::audit {

void log_audit(const AppState& state, std::string_view action, Severity severity,
               const nlohmann::json& details) {
    NewAuditEntry entry;
    // The user is copied under its own lock, which is released before the database is reached.
    if (auto user = state.current_user()) {
        entry.user_id = user->id;
        entry.user_name = user->name;
    }
    entry.action = std::string(action);
    entry.severity = severity;
    if (!details.is_null())
        entry.details = details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    try {
        append_audit_entry(state.audit_connection(), entry);
    } catch (const AppError& e) {
        logging::warn("talmeno_pos_lib::audit", "audit entry {} was not written: {}", entry.action,
                      e.message());
    }
}

}  // namespace pos::audit
