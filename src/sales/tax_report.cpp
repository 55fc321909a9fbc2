#include "sales/tax_report.hpp"

#include <cstdint>
#include <tuple>

#include "db/db.hpp"
#include "state/app_state.hpp"

namespace pos::sales {

std::vector<TaxReportItem> get_tax_report(AppState& state, const std::string& from, const std::string& to) {
    auto pool = state.db_pool();
    // Refund lines carry negative quantities, so they lower the period they were made in. Each
    // rate's sum is rounded once, half away from zero.
    std::vector<TaxReportItem> items;
    for (const auto& [rate, gross] : pool->all<std::tuple<double, std::int64_t>>(kTaxReportSql, from, to))
        items.push_back({rate, gross});
    return items;
}

}  // namespace pos::sales
