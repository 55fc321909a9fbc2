// The sale history's reads on a year of a busy shop: get_tax_report through the command
// dispatcher beside its bare statement, stepped on the same database in the same run
// (bench/side_by_side.hpp prints both figures on the row).
//
// 110,000 sales over 2026, about 450,000 lines at four VAT rates (catalogue, free-text and
// voucher lines, quantities with fractions), one sale in fifty refunded in part a few days
// later, generated once with a fixed seed. The report is asked for one month (April, as the
// screen sends it: local midnights as UTC text) and for the whole year.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "sales/tax_report.hpp"
#include "side_by_side.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"

namespace {

constexpr int kCalls = 40;
constexpr int kSales = 110'000;
constexpr int kProducts = 200;

// Seconds since 2026-01-01T00:00:00Z as the back end writes a sale's time.
std::string sale_time(std::int64_t second, int millis) {
    constexpr int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = static_cast<int>(second / 86'400);
    const int rest = static_cast<int>(second % 86'400);
    int month = 0;
    while (month < 11 && day >= days_in[month]) day -= days_in[month++];
    char text[64];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:%02d", month + 1, day + 1, rest / 3600, rest / 60 % 60,
                  rest % 60);
    std::string out = text;
    // Trailing zeros dropped, as the back end writes a fraction.
    if (millis != 0) {
        std::snprintf(text, sizeof text, ".%03d", millis);
        std::string fraction = text;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    return out + "Z";
}

struct Shop {
    pos::test_support::TempDb db;
    pos::test_support::TempDir audit_dir;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;
    std::int64_t lines = 0;

    Shop() {
        std::mt19937_64 rng(20260501);
        const double rates[] = {21.0, 12.0, 0.0, 15.0};
        db.pool()->transaction([&](pos::db::Transaction& tx) {
            tx.exec(
                "INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0), "
                "('t0', 'Nulová', 0.0)");
            tx.exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Vedoucí', 'MANAGER', 'x')");
            tx.exec(
                "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
                "VALUES ('f26', '26', '2026', '2026-01-01', '2026-12-31', 'OPEN')");
            tx.exec(
                "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, "
                "starting_cash) VALUES ('z1', 'Z-0001', 'OPEN', '2026-01-01T07:00:00Z', 'u1', 'f26', 0)");
            auto product = tx.connection().prepare(
                "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) "
                "VALUES (?, ?, ?, ?, ?, 0)");
            for (int i = 0; i < kProducts; ++i) {
                product.reset();
                product.bind_all("p" + std::to_string(i), "Zboží " + std::to_string(i), 1000 + i * 37,
                                 i % 10 == 0 ? "VOUCHER" : "GOODS", i % 3 == 0 ? "t12" : "t21");
                product.run();
            }
            auto sale = tx.connection().prepare(
                "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
                "cashier_id, closure_id) VALUES (?, ?, ?, 0, ?, ?, 'u1', 'z1')");
            auto line = tx.connection().prepare(
                "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, "
                "tax_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            const std::int64_t year = 365LL * 86'400;
            int refunds = 0;
            for (int s = 0; s < kSales; ++s) {
                const std::string id = "s" + std::to_string(s);
                const std::int64_t at = static_cast<std::int64_t>(s) * year / kSales;
                const bool refund = s % 50 == 49;
                std::string parent;
                if (refund) parent = "s" + std::to_string(s - 40);
                sale.reset();
                sale.bind_all(id, (refund ? "R-DEV1-26-" : "S-DEV1-26-") + std::to_string(refund ? ++refunds : s),
                              sale_time(at, static_cast<int>(rng() % 1000)), refund ? "REFUND" : "SALE",
                              refund ? std::optional<std::string>(parent) : std::nullopt);
                sale.run();
                // 1 to 7 lines, 4.1 on average.
                const int count = refund ? 1 : 1 + static_cast<int>(rng() % 7) + (s % 10 == 0 ? 1 : 0);
                for (int l = 0; l < count; ++l) {
                    const int p = static_cast<int>(rng() % kProducts);
                    const int kind = static_cast<int>(rng() % 10);
                    const double quantity = static_cast<double>(1 + rng() % 6) / 2 * (refund ? -1 : 1);
                    line.reset();
                    line.bind_all(id + "-" + std::to_string(l), id,
                                  kind == 0     ? "MANUAL"
                                  : p % 10 == 0 ? "VOUCHER"
                                                : "PRODUCT",
                                  kind == 0 ? std::nullopt : std::optional<std::string>("p" + std::to_string(p)),
                                  "Položka " + std::to_string(p), quantity,
                                  static_cast<std::int64_t>(100 + rng() % 50'000), rates[rng() % 4]);
                    line.run();
                    ++lines;
                }
            }
        });
        db.pool()->exec("ANALYZE");
        state = std::make_shared<pos::AppState>(db.pool(), pos::audit::init_audit_db(audit_dir.path() / "audit.db"));
        state->set_current_user({"u1", "Vedoucí", pos::UserRole::Manager});
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void tax_report(benchmark::State& st, const std::string& from, const std::string& to, const char* label) {
    Shop& s = shop();
    std::int64_t rows = 0;
    const std::string args = R"({"from":")" + from + R"(","to":")" + to + R"("})";
    pos::bench::run_side_by_side(
        st, kCalls, [&] { pos::bench::call(st, *s.dispatcher, "get_tax_report", args); },
        [&] {
            auto conn = s.db.pool()->acquire();
            auto statement = conn->prepare(pos::sales::kTaxReportSql);
            statement.bind_all(from, to);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rates"] = static_cast<double>(rows);
    st.counters["lines"] = static_cast<double>(s.lines);
    st.SetLabel(label);
}

void BM_TaxReportMonth(benchmark::State& st) {
    tax_report(st, "2026-03-31T22:00:00.000Z", "2026-04-30T22:00:00.000Z", "April of 110,000 sales");
}

void BM_TaxReportYear(benchmark::State& st) {
    tax_report(st, "2025-12-31T23:00:00.000Z", "2026-12-31T23:00:00.000Z", "the whole year, 110,000 sales");
}

BENCHMARK(BM_TaxReportMonth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxReportYear)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
