#pragma once
// The managers' VAT report: the gross turnover per VAT rate of the sales and refunds whose time
// lies in [from, to).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/time_sql.hpp"
#include "sales/types.hpp"

namespace pos {
class AppState;
}
namespace pos::db {
class Connection;
}

namespace pos::sales {

std::vector<TaxReportItem> get_tax_report(AppState& state, const std::string& from, const std::string& to);

// The report's one statement, ?1 from and ?2 to, compared as instants: each line of the period
// with its rate and its product of unit price and quantity (a floating-point number). The
// sales are read along their time index and each sale's lines from the index that holds
// their rate, price and quantity.
inline const std::string kTaxReportLinesSql =
    "SELECT si.tax_rate, si.unit_price_gross * si.quantity "
    "FROM sales s INDEXED BY idx_sales_timestamp CROSS JOIN sale_items si ON si.sale_id = s.id "
    "WHERE " +
    instant_at_or_after_sql("s.timestamp", "?1") + " AND " + instant_before_sql("s.timestamp", "?2");

// The report's items from the statement's rows on `conn`: each rate's products summed in the
// order they come and rounded once, as the database's ROUND(SUM(...)) cast to an integer
// does; the rates highest first.
std::vector<TaxReportItem> tax_report_items(db::Connection& conn, const std::string& from, const std::string& to);

// The database's ROUND(x) with no digits, then CAST(... AS INTEGER): half away from zero,
// a value beyond 2^52 (which has no fraction) kept as it is, the cast held to 64 bits.
std::int64_t round_like_sqlite(double x);

}  // namespace pos::sales
