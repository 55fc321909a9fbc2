#pragma once
// The audit service every command records what it did through.
//
//   audit::log_audit(state, "TAX_RATE_CREATED", audit::Severity::Info,
//                    {{"name", tax.name}, {"rate", tax.rate}, {"taxId", tax.id}});
//
// The entry is written in the name of the user logged in at that moment (none when nobody
// is), chained onto the latest entry of audit.db, and the call returns once the write has
// finished. A failed write never fails or changes the command that asked for it: it is
// logged as a warning and otherwise dropped, so log_audit never throws.
//
// `details` is stored as compact JSON text; nlohmann::json keeps object members sorted by
// name, which is the order the trail expects. Pass nothing (null) for an entry without
// details.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "models/enums.hpp"

namespace pos {
class AppState;
}

namespace pos::audit {

// Stored, hashed and sent as "INFO", "WARN", "CRITICAL".
using Severity = pos::AuditSeverity;

void log_audit(const AppState& state, std::string_view action, Severity severity,
               const nlohmann::json& details = nullptr);

struct NewAuditEntry;
struct StoredEntry;
// Appends `entry` to the state's trail. A trail that fails the write as damaged is kept aside and
// a new one begun (AppState::renew_damaged_trail), and the entry goes into the new trail. Throws
// AppError when it could not be written.
StoredEntry append_to_trail(const AppState& state, const NewAuditEntry& entry);

// The same with details already written as compact JSON text (for details whose members must
// keep an order of their own); stored unchanged.
void log_audit_text(const AppState& state, std::string_view action, Severity severity,
                    std::optional<std::string> details_json);

}  // namespace pos::audit
