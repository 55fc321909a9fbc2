#pragma once
// The shift reads other areas use: the open shift (checkout books every sale into it) and the
// X report figures (the printer's X and Z reports print exactly these).
#include <optional>
#include <string>
#include <string_view>

#include "closures/types.hpp"
#include "db/pool_fwd.hpp"

namespace pos::db {
class Row;
}

namespace pos::closures {

// The ten columns of `closures` in table order, as Closure reads select them:
// id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, closed_by,
// starting_cash, actual_cash.
Closure closure_from_row(const db::Row& row);

// The open shift, or none. Runs outside any transaction and sees the last committed state.
std::optional<Closure> find_open_closure(db::Pool& pool);

// The X report of the shift `id` at this moment (running figures while it is open, final ones
// once closed), or none when no shift has that id. Expected cash is starting cash + the cash
// allocations of the shift's sales and refunds as stored (refunds negative) + deposits −
// withdrawals. The reads run one after another on one connection without a transaction, so a
// checkout committed in between may show in one figure and not yet in another.
std::optional<XReportSummary> fetch_closure_report(db::Pool& pool, const ClosureId& id);

// The LIKE pattern of a search text: "%" + the text in full Unicode lower case + "%" (its own
// "%" and "_" keep their meaning); none for a missing or empty text.
std::optional<std::string> search_pattern(const std::optional<std::string>& query);


}  // namespace pos::closures
