// The manager's shift reads on five years of a busy shop: about 1,500 shifts, 500,000 sales
// and refunds, 600,000 payment allocations of every method and 10,000 cash movements. Each
// call computes expected cash from the allocations of the shifts it lists; the target is well
// under 100 ms a page. Run from a Release build:
//   cmake --preset bench -B build/closures-bench && ninja -C build/closures-bench closures_bench
//   build/closures-bench/bench/closures_bench
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "closures/commands.hpp"
#include "db/db.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"

namespace {

using namespace pos;

constexpr int kShifts = 1500;
constexpr int kSales = 500'000;
constexpr int kSecondPayments = 100'000;  // sales paid with two methods: 600,000 allocations
constexpr int kMovements = 10'000;

// Written in one transaction on a connection without foreign keys (voucher payments name
// vouchers that do not exist here). Shift i opens every ~29 hours from 2021-01-01 and closes
// ten hours later; the newest one is still open.
void fill(const std::filesystem::path& file) {
    auto conn = db::Connection::open({file});
    conn->exec("PRAGMA foreign_keys = OFF");
    auto tx = conn->begin();
    tx.exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', '!'), "
            "('u2', 'Petr', 'MANAGER', '!'), ('u3', 'Eva', 'CASHIER', '!')");
    tx.exec("WITH RECURSIVE y(n) AS (SELECT 2021 UNION ALL SELECT n + 1 FROM y WHERE n < 2025) "
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "SELECT 'fp' || n, n, 'Rok ' || n, n || '-01-01', n || '-12-31', 'CLOSED' FROM y");
    tx.exec("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1), "
            "t AS (SELECT n, datetime('2021-01-01', '+' || (n * 29) || ' hours') AS o FROM s) "
            "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, "
            "closed_by, starting_cash, actual_cash) "
            "SELECT printf('c%06d', n), printf('C-DEV1-%s-%04d', substr(o, 1, 4), n + 1), "
            "CASE WHEN n = ? - 1 THEN 'OPEN' ELSE 'CLOSED' END, "
            "strftime('%Y-%m-%dT%H:%M:%SZ', o), "
            "CASE WHEN n = ? - 1 THEN NULL ELSE strftime('%Y-%m-%dT%H:%M:%SZ', o, '+10 hours') END, "
            "'u' || (n % 3 + 1), 'fp' || substr(o, 1, 4), "
            "CASE WHEN n = ? - 1 THEN NULL ELSE 'u' || ((n + 1) % 3 + 1) END, 100000, "
            "CASE WHEN n = ? - 1 THEN NULL ELSE 100000 + (n % 7) * 100 END FROM t",
            kShifts, kShifts, kShifts, kShifts, kShifts);
    tx.exec("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) "
            "SELECT printf('s%07d', n), printf('S-%07d', n), '2024-01-01T12:00:00Z', "
            "CASE WHEN n % 20 = 0 THEN -(n % 5000) ELSE n % 5000 + 100 END, "
            "CASE WHEN n % 20 = 0 THEN 'REFUND' ELSE 'SALE' END, 'u' || (n % 3 + 1), "
            "printf('c%06d', n * ? / ?) FROM s",
            kSales, kShifts, kSales);
    // One payment per sale, a second one for every fifth; the method cycles through all five.
    tx.exec("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? + ? - 1), "
            "p AS (SELECT n, CASE n % 5 WHEN 0 THEN 'CASH' WHEN 1 THEN 'CARD' WHEN 2 THEN 'QR' "
            "WHEN 3 THEN 'VOUCHER' ELSE 'CREDIT' END AS method FROM s) "
            "INSERT INTO payments (id, method, amount, timestamp, voucher_id) "
            "SELECT printf('p%07d', n), method, 100, '2024-01-01T12:00:00Z', "
            "CASE WHEN method = 'VOUCHER' THEN 'v' || n END FROM p",
            kSales, kSecondPayments);
    tx.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT s.id, 'p' || substr(s.id, 2), s.total_amount FROM sales s");
    tx.exec("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT printf('s%07d', n * 5), printf('p%07d', ? + n), 50 FROM s",
            kSecondPayments, kSales);
    tx.exec("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
            "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
            "SELECT printf('m%06d', n), printf('IN-%06d', n), CASE WHEN n % 2 = 0 THEN 'IN' ELSE 'OUT' END, "
            "1000 + n % 300, 'rozměna', '2024-01-01T12:00:00Z', 'u1', printf('c%06d', n * ? / ?) FROM s",
            kMovements, kShifts, kMovements);
    tx.commit();
    conn->exec("ANALYZE");
}

struct Data {
    test_support::TempDb db;
    std::shared_ptr<AppState> state;
    Data() {
        fill(db.file());
        state = std::make_shared<AppState>(db.pool(), nullptr);
        state->set_current_user(SessionUser{"u2", "Petr", UserRole::Manager});
    }
};

Data& data() {
    static Data d;
    return d;
}

double p95(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[static_cast<std::size_t>(0.95 * static_cast<double>(s.size() - 1))];
}

const closures::ClosureSearchQuery kAll{};

void BM_SearchClosures_FirstPage(benchmark::State& state) {
    auto& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(closures::search_closures(*d.state, kAll, std::nullopt, 20));
}

void BM_SearchClosures_PageDeepInTheHistory(benchmark::State& state) {
    auto& d = data();
    // The 40th page: its cursor comes from the page before it.
    std::optional<std::string> cursor;
    for (int i = 0; i < 39; ++i) cursor = closures::search_closures(*d.state, kAll, cursor, 20).nextCursor;
    for (auto _ : state) benchmark::DoNotOptimize(closures::search_closures(*d.state, kAll, cursor, 20));
}

void BM_SearchClosures_Filtered(benchmark::State& state) {
    auto& d = data();
    closures::ClosureSearchQuery filter;
    filter.query = "2023";
    filter.cashier = UserId("u2");
    for (auto _ : state) benchmark::DoNotOptimize(closures::search_closures(*d.state, filter, std::nullopt, 20));
}

void BM_DiscrepancyReport_OneMonth(benchmark::State& state) {
    auto& d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            closures::get_discrepancy_report(*d.state, "2023-06-01T00:00:00Z", "2023-06-30T23:59:59Z"));
}

void BM_DiscrepancyReport_FiveYears(benchmark::State& state) {
    auto& d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            closures::get_discrepancy_report(*d.state, "2021-01-01T00:00:00Z", "2025-12-31T23:59:59Z"));
}

#define POS_SHIFT_BENCH(fn)                                                                      \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(20)->ComputeStatistics( \
        "p95", p95)->ReportAggregatesOnly(true)

POS_SHIFT_BENCH(BM_SearchClosures_FirstPage);
POS_SHIFT_BENCH(BM_SearchClosures_PageDeepInTheHistory);
POS_SHIFT_BENCH(BM_SearchClosures_Filtered);
POS_SHIFT_BENCH(BM_DiscrepancyReport_OneMonth);
POS_SHIFT_BENCH(BM_DiscrepancyReport_FiveYears);

}  // namespace

BENCHMARK_MAIN();
