/*
 * Reads shifts from the closures table and works out the cash their drawers should hold. Rows are
 * read by column name, either as plain ids or with users and period as id-and-name references.
 * Both shift_expected_cash and fetch_closure_report gather their sums differently but end in
 * expected_cash, so the arithmetic exists once. A missing shift is an empty result in the report,
 * while shift_expected_cash fails on it.
 */
#include "closures/queries.hpp"

#include <tuple>

#include "db/unicode_lower.hpp"

#include "db/db.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"

namespace pos::closures {

// The row has to carry the ten kClosureColumns under these names. closed_at, closed_by and
// actual_cash are optional because an open shift stores NULL there.
Closure closure_from_row(const db::Row& row) {
    Closure c;
    c.id = row.get<ClosureId>("id");
    c.sequenceNumber = row.get<std::string>("sequence_number");
    c.status = row.get<ClosureStatus>("status");
    c.openedAt = row.get<Time>("opened_at");
    c.closedAt = row.get<std::optional<Time>>("closed_at");
    c.openedBy = row.get<UserId>("opened_by");
    c.fiscalPeriodId = row.get<FiscalPeriodId>("fiscal_period_id");
    c.closedBy = row.get<std::optional<UserId>>("closed_by");
    c.startingCash = row.get<std::int64_t>("starting_cash");
    c.actualCash = row.get<std::optional<std::int64_t>>("actual_cash");
    return c;
}

std::int64_t expected_cash(std::int64_t starting_cash, std::int64_t cash_sales, std::int64_t cash_in,
                           std::int64_t cash_out) {
    // The steps run in this order: starting 1000, cash sales 320, deposits 570 and withdrawals 200
    // give 1320, then 1890, then 1690.
    return money::sub(money::add(money::add(starting_cash, cash_sales), cash_in), cash_out);
}

std::int64_t shift_expected_cash(db::Transaction& tx, const ClosureId& id) {
    // Each sum is its own subquery, because joining allocations and movements together would count
    // a row once per partner. COALESCE turns the NULL that SUM gives over no rows into 0. The
    // tuple takes the values by position, so its order must follow the SELECT. INDEXED BY makes
    // SQLite refuse the statement if that index cannot serve it.
    auto [starting, sales, in, out] = tx.one<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>>(
        "SELECT c.starting_cash, "
        "COALESCE((SELECT SUM(a.allocated_amount) FROM shift_cash_allocations a "
        "  INDEXED BY idx_shift_cash_allocations_closure WHERE a.closure_id = c.id), 0), "
        "COALESCE((SELECT SUM(m.amount) FROM cash_movements m WHERE m.closure_id = c.id AND m.type = 'IN'), 0), "
        "COALESCE((SELECT SUM(m.amount) FROM cash_movements m WHERE m.closure_id = c.id AND m.type = 'OUT'), 0) "
        "FROM closures c WHERE c.id = ?",
        id);
    return expected_cash(starting, sales, in, out);
}

std::optional<Closure> find_open_closure(db::Pool& pool) {
    // Should several rows be OPEN, the one with the latest opened_at wins.
    static const std::string sql = "SELECT " + std::string(kClosureColumns) +
                                   " FROM closures WHERE status = 'OPEN' ORDER BY opened_at DESC LIMIT 1";
    auto row = pool.optional<db::Row>(sql);
    if (!row) return std::nullopt;
    return closure_from_row(*row);
}

namespace {

// Shared by both record types, which use the same field names. actual_cash stays out because the X
// report keeps its NULL while the history shows 0.
template <class Detail>
void read_detail(const db::Row& row, Detail& d) {
    d.id = row.get<ClosureId>("id");
    d.sequenceNumber = row.get<std::string>("sequence_number");
    d.status = row.get<ClosureStatus>("status");
    d.openedAt = row.get<Time>("opened_at");
    d.closedAt = row.get<std::optional<Time>>("closed_at");
    d.openedBy = row.get<IdNameRef<UserId>>("opened_by");
    d.fiscalPeriod = row.get<IdNameRef<FiscalPeriodId>>("fiscal_period");
    d.closedBy = row.get<std::optional<IdNameRef<UserId>>>("closed_by");
    d.startingCash = row.get<std::int64_t>("starting_cash");
}

const std::string& report_closure_sql() {
    // The joins text ends in a space, which keeps WHERE a separate word.
    static const std::string sql = "SELECT " + std::string(kClosureDetailColumns) + " FROM closures c " +
                                   std::string(kClosureDetailJoins) + "WHERE c.id = ?";
    return sql;
}

constexpr std::string_view kTotalSalesSql = "SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE closure_id = ?";

constexpr std::string_view kMovementSumSql =
    "SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE closure_id = ? AND type = ?";

// Every allocation counts as stored, whatever the state of its payment. The walk goes from the
// shift's sales, its join order written out (as the lists' sums are).
constexpr std::string_view kAllocationsByMethodSql =
    "SELECT p.method, COALESCE(SUM(sp.allocated_amount), 0) "
    "FROM sales s "
    "CROSS JOIN sale_payments sp ON sp.sale_id = s.id "
    "CROSS JOIN payments p ON p.id = sp.payment_id "
    "WHERE s.closure_id = ? GROUP BY p.method";

}  // namespace

void read_detail_columns(const db::Row& row, ClosureDetail& out) { read_detail(row, out); }
void read_detail_columns(const db::Row& row, ClosurePageItem& out) { read_detail(row, out); }

std::optional<XReportSummary> fetch_closure_report(db::Pool& pool, const ClosureId& id) {
    auto conn = pool.acquire();
    auto row = conn.optional<db::Row>(report_closure_sql(), id);
    if (!row) return std::nullopt;

    XReportSummary report;
    ClosureDetail& d = report.closure;
    read_detail_columns(*row, d);
    d.actualCash = row->get<std::optional<std::int64_t>>("actual_cash");

    report.totalSales = conn.one<std::int64_t>(kTotalSalesSql, id);
    report.cashIn = conn.one<std::int64_t>(kMovementSumSql, id, CashMovementType::In);
    report.cashOut = conn.one<std::int64_t>(kMovementSumSql, id, CashMovementType::Out);
    auto by_method = conn.all<std::tuple<PaymentMethod, std::int64_t>>(kAllocationsByMethodSql, id);
    PaymentsByMethod& m = report.paymentsByMethod;
    // A method without allocations has no group here, so its field keeps its initial value,
    // reported as 0.
    for (const auto& [method, sum] : by_method) {
        switch (method) {
            case PaymentMethod::Cash: m.cash = sum; break;
            case PaymentMethod::Card: m.card = sum; break;
            case PaymentMethod::Credit: m.credit = sum; break;
            case PaymentMethod::Qr: m.qr = sum; break;
            case PaymentMethod::Voucher: m.voucher = sum; break;
        }
    }
    // Needs the loop above to have filled m.cash; the other methods never reach the drawer.
    report.expectedCash = expected_cash(d.startingCash, m.cash, report.cashIn, report.cashOut);
    return report;
}

std::optional<std::string> search_pattern(const std::optional<std::string>& query) {
    if (!query || query->empty()) return std::nullopt;
    // Only the text is lowered, then wrapped: "Dev1" becomes "%dev1%".
    return "%" + db::unicode_lower(*query) + "%";
}

}  // namespace pos::closures
