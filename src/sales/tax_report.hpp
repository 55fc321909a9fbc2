#pragma once
// The managers' VAT report: the gross turnover per VAT rate of the sales and refunds whose time
// lies in [from, to).
#include <string>
#include <vector>

#include "sales/types.hpp"

namespace pos {
class AppState;
}

namespace pos::sales {

std::vector<TaxReportItem> get_tax_report(AppState& state, const std::string& from, const std::string& to);

// The report's one statement, ?1 from and ?2 to, compared as text.
inline constexpr std::string_view kTaxReportSql =
    "SELECT si.tax_rate, CAST(ROUND(SUM(si.unit_price_gross * si.quantity)) AS INTEGER) "
    "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
    "WHERE s.timestamp >= ?1 AND s.timestamp < ?2 GROUP BY si.tax_rate ORDER BY si.tax_rate DESC";

}  // namespace pos::sales
