#include "audit/audit.hpp"

#include "audit/trail.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "state/app_state.hpp"

namespace pos::audit {

StoredEntry append_to_trail(const AppState& state, const NewAuditEntry& entry) {
    const db::PoolHandle trail = state.audit_connection();
    try {
        return append_audit_entry(trail, entry);
    } catch (const AppError& e) {
        if (!trail_damaged(e)) throw;
        logging::error("talmeno_pos_lib::audit", "the audit trail is damaged ({}); it is kept aside, a new one begins",
                       e.message());
    }
    state.renew_damaged_trail(trail);
    return append_audit_entry(state.audit_connection(), entry);
}

void log_audit(const AppState& state, std::string_view action, Severity severity, const nlohmann::json& details) {
    std::optional<std::string> text;
    if (!details.is_null()) text = details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    log_audit_text(state, action, severity, std::move(text));
}

void log_audit_text(const AppState& state, std::string_view action, Severity severity,
                    std::optional<std::string> details_json) {
    NewAuditEntry entry;
    // The user is copied under its own lock, which is released before the database is reached.
    if (auto user = state.current_user()) {
        entry.user_id = user->id;
        entry.user_name = user->name;
    }
    entry.action = std::string(action);
    entry.severity = severity;
    entry.details = std::move(details_json);
    try {
        append_to_trail(state, entry);
    } catch (const AppError& e) {
        logging::warn("talmeno_pos_lib::audit", "audit entry {} was not written: {}", entry.action, e.message());
    }
}

}  // namespace pos::audit
