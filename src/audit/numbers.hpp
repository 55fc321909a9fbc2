#pragma once
// The document numbers the trail records. Every command that issues a number (a sale, a
// refund, a shift, a deposit, a withdrawal) writes it into its entry's details as
// `sequenceNumber` before it replies, so before anything can be printed; audit.db lives beside
// pos.db and outlives its loss, and a restore continues every series past what is found here.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pool_fwd.hpp"

namespace pos::db {
class Connection;
}

namespace pos::audit {

// The actions whose details carry an issued number.
inline constexpr const char* kNumberingActions[] = {"SALE_CHECKOUT", "SALE_REFUND", "CLOSURE_OPENED",
                                                    "CASH_MOVEMENT_ADDED"};

// The highest counter recorded per series: "PRO-01-2026-0042" counts as 42 in "PRO-01-2026".
// A number without a counter after its last "-" is skipped. Throws the database's AppError.
std::vector<std::pair<std::string, std::int64_t>> recorded_number_highs(db::Pool& audit_pool);

// Lets `series` of a main database go on past `high`, never back below its own counter: on the
// caller's open transaction of that database.
void carry_number_high(db::Connection& main, std::string_view series, std::int64_t high);

}  // namespace pos::audit
