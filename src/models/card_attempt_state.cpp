#include "models/card_attempt_state.hpp"

#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"

namespace pos {

std::string_view attempt_state_text(AttemptState state) {
    switch (state) {
        case AttemptState::Sent: return "SENT";
        case AttemptState::Orphaned: return "ORPHANED";
        case AttemptState::Done: return "DONE";
        case AttemptState::NotMade: return "NOT_MADE";
    }
    return {};
}

AttemptState attempt_state_of(std::string_view text) {
    for (AttemptState s : {AttemptState::Sent, AttemptState::Orphaned, AttemptState::Done, AttemptState::NotMade})
        if (attempt_state_text(s) == text) return s;
    throw db::invalid_data("card attempt state " + std::string(text));
}

std::string open_attempts_sql(std::string_view columns, std::string_view rest, std::string_view joins) {
    std::string sql = "SELECT " + std::string(columns) + " FROM card_attempts a ";
    if (!joins.empty()) sql += std::string(joins) + " ";
    sql += "WHERE " + std::string(kAttemptOpenSql);
    if (!rest.empty()) sql += " " + std::string(rest);
    return sql;
}

bool move_attempt(db::Connection& c, const std::string& id, AttemptState from, AttemptState to,
                  const std::optional<std::string>& external_id, const std::optional<PaymentId>& payment_id,
                  const std::optional<std::string>& why) {
    const bool decided = to == AttemptState::Done || to == AttemptState::NotMade;
    return c.exec(
               "UPDATE card_attempts SET state = ?3, external_id = COALESCE(?4, external_id), "
               "payment_id = COALESCE(?5, payment_id), resolved_at = COALESCE(?6, resolved_at), "
               "not_made_reason = COALESCE(?7, not_made_reason) WHERE id = ?1 AND state = ?2",
               id, std::string(attempt_state_text(from)), std::string(attempt_state_text(to)), external_id, payment_id,
               decided ? std::optional<std::string>(now_text()) : std::nullopt,
               to == AttemptState::NotMade ? why : std::nullopt) > 0;
}

}  // namespace pos
