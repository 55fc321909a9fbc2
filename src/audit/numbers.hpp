#pragma once
// The document numbers the trail records. Every command that issues a number (a sale, a
// refund, a shift, a deposit, a withdrawal) writes it into its entry's details as
// `sequenceNumber` before it replies, so before anything can be printed; audit.db lives beside
// pos.db and outlives its loss, and a restore continues every series past what is found here.
//
// The highest counter per series is kept beside the entries in `audit_number_highs`, written
// in the same transaction as the entry that records it, so a restore reads a handful of rows
// however long the trail has grown. A trail from before that table gets it, filled from its
// entries, the first time it is opened.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pool_fwd.hpp"

struct sqlite3;

namespace pos::db {
class Connection;
}

namespace pos::audit {

// The actions whose details carry an issued number as `sequenceNumber`.
inline constexpr const char* kNumberingActions[] = {"SALE_CHECKOUT", "SALE_REFUND", "CLOSURE_OPENED",
                                                    "CASH_MOVEMENT_ADDED", "DOCUMENT_NUMBER_RAISED"};
// The actions whose details carry, as `issuedBefore`, the counters pos.db held when the trail
// began to record numbers (a trail made anew beside documents, an older trail brought up to
// date): {"<series>": <counter>, ...}.
inline constexpr const char* kCountersActions[] = {"AUDIT_TRAIL_MISSING", "AUDIT_NUMBERS_RECORDED"};

using NumberHighs = std::map<std::string, std::int64_t>;

// The series and counter of a document number: "PRO-01-2026-0042" is 42 in "PRO-01-2026"; none
// when it does not end in "-<digits>".
std::optional<std::pair<std::string, std::int64_t>> split_number(std::string_view number);

// What one entry records of the series' counters (nothing for other actions, or for details
// that are no JSON: entries written by hand are passed over, never a failure).
std::vector<std::pair<std::string, std::int64_t>> numbers_in_entry(std::string_view action,
                                                                   const std::optional<std::string>& details);

// The highs of every entry, read the long way (every numbering entry's details parsed): what
// fills the table of an older trail once, and what the table must always agree with.
NumberHighs number_highs_from_entries(sqlite3* audit_db);

// The highest counter recorded per series, from the kept table: one small read whatever the
// trail's length. Throws the database's AppError when the trail cannot be read.
std::vector<std::pair<std::string, std::int64_t>> recorded_number_highs(db::Pool& audit_pool);

// The one writer of the numbering notice, which holds every numbering step until a manager has
// checked the numbers: `reason` "TRAIL_UNREADABLE" (the trail could not be read, or was kept
// aside as damaged) or "TRAIL_SHORT" (a restored copy's newest documents are not in the trail);
// `backup_until` the newest document time of the database the numbers stand in, `trail_from`
// where the trail begins when it begins after that. On the caller's connection of that database.
void set_numbering_notice(db::Connection& main, std::string_view reason, const std::optional<std::string>& backup_until,
                          const std::optional<std::string>& trail_from);

// Lets `series` of a main database go on past `high`, never back below its own counter: on the
// caller's open transaction of that database.
void carry_number_high(db::Connection& main, std::string_view series, std::int64_t high);

}  // namespace pos::audit
