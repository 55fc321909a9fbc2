#include "audit/commands.hpp"

#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "base/logging.hpp"
#include "db/pool.hpp"
#include "state/app_state.hpp"

namespace pos::audit {

namespace {

AuditLogEntry to_wire(StoredEntry e) {
    AuditLogEntry out;
    out.id = std::move(e.id);
    out.sequence_number = e.sequence_number;
    auto parsed = parse_time(e.timestamp);
    out.timestamp = parsed ? *parsed : Time::now();
    out.user_id = std::move(e.user_id);
    out.user_name = std::move(e.user_name);
    out.action = std::move(e.action);
    out.severity = severity_from_text(e.severity);
    out.details_json = std::move(e.details);
    out.prev_hash = std::move(e.prev_hash);
    out.hash = std::move(e.hash);
    return out;
}

}  // namespace

void export_audit_db(AppState& state, const std::string& targetPath) {
    audit::export_audit_db(state.audit_connection(), targetPath);
}

void export_audit_json(AppState& state, const std::string& targetPath) {
    audit::export_audit_json(state.audit_connection(), std::filesystem::path(targetPath));
}

std::string get_hardware_info(AppState&) { return machine_identifier(); }

std::vector<AuditLogEntry> list_audit_logs(AppState& state, std::optional<std::int64_t> limit,
                                           std::optional<std::int64_t> offset) {
    auto stored = fetch_audit_logs(state.audit_connection(), listing_limit(limit), offset.value_or(0));
    std::vector<AuditLogEntry> entries;
    entries.reserve(stored.size());
    for (auto& e : stored) entries.push_back(to_wire(std::move(e)));
    return entries;
}

AuditVerificationResult verify_audit_log(AppState& state) {
    const db::PoolHandle trail = state.audit_connection();
    ChainCheck check = verify_audit_chain(trail);
    if (check.damaged) {
        // Kept aside and begun anew now, as a write would have found it; the result is the damaged
        // file's, and the next verification reads the new trail, which names the kept file.
        try {
            if (state.renew_damaged_trail(trail))
                check.error_message = *check.error_message +
                                      ". Soubor je odložen ve složce dat a auditní log začal znovu; jeho první záznam "
                                      "odložený soubor jmenuje.";
        } catch (const AppError& e) {
            logging::error("talmeno_pos_lib::audit", "the damaged audit trail could not be kept aside: {}",
                           e.message());
        }
    }
    return AuditVerificationResult{check.is_valid, check.total_records, check.first_corrupted_sequence,
                                   check.error_message};
}

}  // namespace pos::audit
