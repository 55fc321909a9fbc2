#pragma once
// The life of a request that asked the card service to make something (a row of
// `card_attempts`): its states, the one way it moves from one to another, and the conditions by
// which the shop's statements find the requests still open. Every reader of the table uses these,
// so that no guard counts an attempt another one misses.
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "models/ids.hpp"

namespace pos {

// SENT until its outcome is known; ORPHANED while what the service made waits to be withdrawn
// there (no cart holds it); DONE once recorded or dealt with; NOT_MADE once the service refused
// it or never made it.
enum class AttemptState { Sent, Orphaned, Done, NotMade };
std::string_view attempt_state_text(AttemptState state);
// The stored word read into its state; a word the table's check would refuse is invalid data.
AttemptState attempt_state_of(std::string_view text);

// An attempt some cart waits on: its outcome is not known (SENT). The first term lets the partial
// index of unresolved attempts serve; the table keeps every request the shop ever sent. Written
// without a table name: the statements that join name no other `state` column.
inline constexpr std::string_view kAttemptOpenSql = "state IN ('SENT', 'ORPHANED') AND state = 'SENT'";
// A statement over the open attempts, the table named `a`: "SELECT <columns> FROM card_attempts a
// <joins> WHERE <open> <rest>" (`rest` leads with AND, ORDER BY, ...). Every statement that reads
// them is made here, so that none writes the condition on its own. A statement led by another
// table takes it as a subquery.
std::string open_attempts_sql(std::string_view columns, std::string_view rest = {}, std::string_view joins = {});
// An attempt the polling pass still has work with: open, or orphaned (the partial index's own
// condition).
inline constexpr std::string_view kAttemptUnresolvedSql = "state IN ('SENT', 'ORPHANED')";

// The one way an attempt changes state: from `from` to `to`, taking the service's id and the
// recorded payment when they are given (kept otherwise), the time of the outcome with DONE and
// NOT_MADE, and with NOT_MADE what showed it (`why`). Whether it moved: false when another path
// (a command, a pass working from an older copy) has moved it first, and the caller then
// records, reports and withdraws nothing.
bool move_attempt(db::Connection& c, const std::string& id, AttemptState from, AttemptState to,
                  const std::optional<std::string>& external_id = std::nullopt,
                  const std::optional<PaymentId>& payment_id = std::nullopt,
                  const std::optional<std::string>& why = std::nullopt);

}  // namespace pos
