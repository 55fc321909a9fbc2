#include "closures/queries.hpp"

#include "text/lower.hpp"

#include "db/db.hpp"
#include "models/sql_types.hpp"

namespace pos::closures {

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

std::optional<Closure> find_open_closure(db::Pool& pool) {
    auto row = pool.optional<db::Row>(
        "SELECT id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, closed_by, "
        "starting_cash, actual_cash FROM closures WHERE status = 'OPEN' ORDER BY opened_at DESC LIMIT 1");
    if (!row) return std::nullopt;
    return closure_from_row(*row);
}

std::optional<XReportSummary> fetch_closure_report(db::Pool& pool, const ClosureId& id) {
    auto conn = pool.acquire();
    auto row = conn.optional<db::Row>(
        "SELECT c.id, c.sequence_number, c.status, c.opened_at, c.closed_at, "
        "json_object('id', o.id, 'name', o.name) AS opened_by, "
        "json_object('id', f.id, 'name', f.name) AS fiscal_period, "
        "CASE WHEN k.id IS NOT NULL THEN json_object('id', k.id, 'name', k.name) END AS closed_by, "
        "c.starting_cash, c.actual_cash "
        "FROM closures c "
        "JOIN users o ON o.id = c.opened_by "
        "LEFT JOIN users k ON k.id = c.closed_by "
        "JOIN fiscal_periods f ON f.id = c.fiscal_period_id "
        "WHERE c.id = ?",
        id);
    if (!row) return std::nullopt;

    XReportSummary report;
    ClosureDetail& d = report.closure;
    d.id = row->get<ClosureId>("id");
    d.sequenceNumber = row->get<std::string>("sequence_number");
    d.status = row->get<ClosureStatus>("status");
    d.openedAt = row->get<Time>("opened_at");
    d.closedAt = row->get<std::optional<Time>>("closed_at");
    d.openedBy = row->get<IdNameRef<UserId>>("opened_by");
    d.fiscalPeriod = row->get<IdNameRef<FiscalPeriodId>>("fiscal_period");
    d.closedBy = row->get<std::optional<IdNameRef<UserId>>>("closed_by");
    d.startingCash = row->get<std::int64_t>("starting_cash");
    d.actualCash = row->get<std::optional<std::int64_t>>("actual_cash");

    report.totalSales =
        conn.one<std::int64_t>("SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE closure_id = ?", id);
    report.cashIn = conn.one<std::int64_t>(
        "SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE closure_id = ? AND type = 'IN'", id);
    report.cashOut = conn.one<std::int64_t>(
        "SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE closure_id = ? AND type = 'OUT'", id);

    // Every allocation counts as stored, whatever the state of its payment.
    auto by_method = conn.all<std::tuple<PaymentMethod, std::int64_t>>(
        "SELECT p.method, COALESCE(SUM(sp.allocated_amount), 0) "
        "FROM sale_payments sp "
        "JOIN payments p ON p.id = sp.payment_id "
        "JOIN sales s ON s.id = sp.sale_id "
        "WHERE s.closure_id = ? GROUP BY p.method",
        id);
    PaymentsByMethod& m = report.paymentsByMethod;
    for (const auto& [method, sum] : by_method) {
        switch (method) {
            case PaymentMethod::Cash: m.cash = sum; break;
            case PaymentMethod::Card: m.card = sum; break;
            case PaymentMethod::Credit: m.credit = sum; break;
            case PaymentMethod::Qr: m.qr = sum; break;
            case PaymentMethod::Voucher: m.voucher = sum; break;
        }
    }
    report.expectedCash = d.startingCash + m.cash + report.cashIn - report.cashOut;
    return report;
}

std::optional<std::string> search_pattern(const std::optional<std::string>& query) {
    if (!query || query->empty()) return std::nullopt;
    return "%" + text::lower_unicode(*query) + "%";
}

}  // namespace pos::closures
