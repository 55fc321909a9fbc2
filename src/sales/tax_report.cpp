#include "sales/tax_report.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "db/db.hpp"
#include "state/app_state.hpp"

namespace pos::sales {

namespace {

// Sums per rate, a handful of them: one per rate met.
class TaxReportSums {
public:
    void add(double rate, double product);
    std::vector<TaxReportItem> items() const;

private:
    struct Rate {
        double rate;
        double sum;
    };
    std::vector<Rate> rates_;
};

void TaxReportSums::add(double rate, double product) {
    // Rates are grouped as the database groups them, by equal value.
    for (Rate& r : rates_)
        if (r.rate == rate) {
            r.sum += product;
            return;
        }
    rates_.push_back({rate, product});
}

std::vector<TaxReportItem> TaxReportSums::items() const {
    std::vector<TaxReportItem> items;
    items.reserve(rates_.size());
    for (const Rate& r : rates_) items.push_back({r.rate, round_like_sqlite(r.sum)});
    std::stable_sort(items.begin(), items.end(),
                     [](const TaxReportItem& a, const TaxReportItem& b) { return a.taxRate > b.taxRate; });
    return items;
}

}  // namespace

std::int64_t round_like_sqlite(double x) {
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    if (x >= -kNoFraction && x <= kNoFraction)
        x = static_cast<double>(static_cast<std::int64_t>(x + (x < 0 ? -0.5 : 0.5)));
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (!(x > kMin)) return std::numeric_limits<std::int64_t>::min();
    if (x >= kMax) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(x);
}

std::vector<TaxReportItem> tax_report_items(db::Connection& conn, const std::string& from, const std::string& to) {
    TaxReportSums sums;
    auto statement = conn.prepare(kTaxReportLinesSql);
    statement.bind(1, from);
    statement.bind(2, to);
    while (statement.step()) sums.add(statement.real(0), statement.real(1));
    return sums.items();
}

std::vector<TaxReportItem> get_tax_report(AppState& state, const std::string& from, const std::string& to) {
    auto pool = state.db_pool();
    // Refund lines carry negative quantities, so they lower the period they were made in. Each
    // rate's sum is rounded once, half away from zero. The lines are summed here as they are
    // read rather than grouped by the database, which sorts every line of the period by its
    // rate first: a month's tens of thousands of lines for a handful of rates, most of the
    // report's time.
    auto conn = pool->acquire();
    return tax_report_items(*conn, from, to);
}

}  // namespace pos::sales
