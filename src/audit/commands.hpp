#pragma once
// The audit screen's commands (manager only). None of them writes an audit entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit/types.hpp"

namespace pos {
class AppState;
}

namespace pos::audit {

void export_audit_db(AppState& state, const std::string& targetPath);
void export_audit_json(AppState& state, const std::string& targetPath);
std::string get_hardware_info(AppState& state);
std::vector<AuditLogEntry> list_audit_logs(AppState& state, std::optional<std::int64_t> limit,
                                           std::optional<std::int64_t> offset);
AuditVerificationResult verify_audit_log(AppState& state);

}  // namespace pos::audit
