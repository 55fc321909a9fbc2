#pragma once
// Wire shapes of the audit trail: the only records whose keys are snake_case.
#include <cstdint>
#include <optional>
#include <string>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"

namespace pos::audit {

// One row of audit_logs. details_json is the details object as JSON text, sent as a string.
struct AuditLogEntry {
    std::string id;
    std::int64_t sequence_number = 0;
    Time timestamp;
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;
    std::string action;
    AuditSeverity severity{};
    std::optional<std::string> details_json;
    std::string prev_hash;
    std::string hash;
};
POS_RECORD(AuditLogEntry, id, sequence_number, timestamp, user_id, user_name, action, severity, details_json, prev_hash,
           hash);

struct AuditVerificationResult {
    bool is_valid = false;
    std::int64_t total_records = 0;
    std::optional<std::int64_t> first_corrupted_sequence;
    std::optional<std::string> error_message;
};
POS_RECORD(AuditVerificationResult, is_valid, total_records, first_corrupted_sequence, error_message);

}  // namespace pos::audit
