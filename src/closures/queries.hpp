#pragma once
// The shift reads other areas use: the open shift (checkout books every sale into it) and the
// X report figures (the printer's X and Z reports print exactly these).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "closures/types.hpp"
#include "db/pool_fwd.hpp"

namespace pos::db {
class Row;
class Transaction;
}  // namespace pos::db

namespace pos::closures {

// The ten columns of `closures` in table order, as every read of a whole Closure selects them.
inline constexpr std::string_view kClosureColumns =
    "id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, closed_by, "
    "starting_cash, actual_cash";

// A row of the kClosureColumns.
Closure closure_from_row(const db::Row& row);

// A shift with its users and period as references, as the X report and the history show it:
// the columns of ClosureDetail, over `closures c` joined by kClosureDetailJoins.
inline constexpr std::string_view kClosureDetailColumns =
    "c.id, c.sequence_number, c.status, c.opened_at, c.closed_at, "
    "json_object('id', o.id, 'name', o.name) AS opened_by, "
    "json_object('id', f.id, 'name', f.name) AS fiscal_period, "
    "CASE WHEN k.id IS NOT NULL THEN json_object('id', k.id, 'name', k.name) END AS closed_by, "
    "c.starting_cash, c.actual_cash";
inline constexpr std::string_view kClosureDetailJoins =
    "JOIN users o ON o.id = c.opened_by "
    "JOIN fiscal_periods f ON f.id = c.fiscal_period_id "
    "LEFT JOIN users k ON k.id = c.closed_by ";

// The kClosureDetailColumns from id to startingCash; each caller reads `actual_cash` its own way.
void read_detail_columns(const db::Row& row, ClosureDetail& out);
void read_detail_columns(const db::Row& row, ClosurePageItem& out);

// The cash that should be in a shift's drawer: starting cash + the cash allocations of its sales
// and refunds as stored (refunds negative) + deposits − withdrawals. Every report takes it from
// here. Fails the command (Validation) when the figure cannot be held.
std::int64_t expected_cash(std::int64_t starting_cash, std::int64_t cash_sales, std::int64_t cash_in,
                           std::int64_t cash_out);

// The expected cash of shift `id` now, read on the caller's transaction so that a check of it
// holds until the caller commits; fails with row_not_found() when no shift has that id.
std::int64_t shift_expected_cash(db::Transaction& tx, const ClosureId& id);

// The open shift, or none. Runs outside any transaction and sees the last committed state.
std::optional<Closure> find_open_closure(db::Pool& pool);

// The X report of the shift `id` at this moment (running figures while it is open, final ones
// once closed), or none when no shift has that id; its expected cash is `expected_cash`. The reads run one after
// another on one connection without a transaction, so a checkout committed in between may show in one figure and not
// yet in another.
std::optional<XReportSummary> fetch_closure_report(db::Pool& pool, const ClosureId& id);

// The LIKE pattern of a search text: "%" + the text in normal form C and full Unicode lower case
// (db::unicode_lower, as the searched columns are lowered in the statement) + "%" (its own "%"
// and "_" keep their meaning); none for a missing or empty text.
std::optional<std::string> search_pattern(const std::optional<std::string>& query);

}  // namespace pos::closures
