// The manager's shift reads on five years of a busy shop: about 1,500 shifts, 500,000 sales
// and refunds, 600,000 payment allocations of every method and 10,000 cash movements. Each
// call computes expected cash from the allocations of the shifts it lists. Every case runs
// through the command dispatcher and as the bare statement the command runs (recorded from the
// command's own connection on a warm-up call, its parameters written in), side by side in one
// run on the same database (bench/side_by_side.hpp).
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "side_by_side.hpp"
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
    tx.exec(
        "INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', '!'), "
        "('u2', 'Petr', 'MANAGER', '!'), ('u3', 'Eva', 'CASHIER', '!')");
    tx.exec(
        "WITH RECURSIVE y(n) AS (SELECT 2021 UNION ALL SELECT n + 1 FROM y WHERE n < 2025) "
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "SELECT 'fp' || n, n, 'Rok ' || n, n || '-01-01', n || '-12-31', 'CLOSED' FROM y");
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1), "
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
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
        "closure_id) "
        "SELECT printf('s%07d', n), printf('S-%07d', n), '2024-01-01T12:00:00Z', "
        "CASE WHEN n % 20 = 0 THEN -(n % 5000) ELSE n % 5000 + 100 END, "
        "CASE WHEN n % 20 = 0 THEN 'REFUND' ELSE 'SALE' END, 'u' || (n % 3 + 1), "
        "printf('c%06d', n * ? / ?) FROM s",
        kSales, kShifts, kSales);
    // One payment per sale, a second one for every fifth; the method cycles through all five.
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? + ? - 1), "
        "p AS (SELECT n, CASE n % 5 WHEN 0 THEN 'CASH' WHEN 1 THEN 'CARD' WHEN 2 THEN 'QR' "
        "WHEN 3 THEN 'VOUCHER' ELSE 'CREDIT' END AS method FROM s) "
        "INSERT INTO payments (id, method, amount, timestamp, voucher_id) "
        "SELECT printf('p%07d', n), method, 100, '2024-01-01T12:00:00Z', "
        "CASE WHEN method = 'VOUCHER' THEN 'v' || n END FROM p",
        kSales, kSecondPayments);
    tx.exec(
        "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
        "SELECT s.id, 'p' || substr(s.id, 2), s.total_amount FROM sales s");
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
        "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
        "SELECT printf('s%07d', n * 5), printf('p%07d', ? + n), 50 FROM s",
        kSecondPayments, kSales);
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
        "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
        "SELECT printf('m%06d', n), printf('IN-%06d', n), CASE WHEN n % 2 = 0 THEN 'IN' ELSE 'OUT' END, "
        "1000 + n % 300, 'rozměna', '2024-01-01T12:00:00Z', 'u1', printf('c%06d', n * ? / ?) FROM s",
        kMovements, kShifts, kMovements);
    tx.commit();
    conn->exec("ANALYZE");
}

struct Data {
    // One connection, so the command's statement can be recorded on it.
    test_support::TempDb db{db::PoolOptions{.max_connections = 1}};
    std::shared_ptr<AppState> state;
    std::unique_ptr<commands::Dispatcher> dispatcher;
    Data() {
        fill(db.file());
        state = std::make_shared<AppState>(db.pool(), nullptr);
        state->set_current_user(SessionUser{"u2", "Petr", UserRole::Manager});
        dispatcher = std::make_unique<commands::Dispatcher>(commands::command_table());
        dispatcher->set_state(state);
    }
};

Data& data() {
    static Data d;
    return d;
}

// The last statement the connection ran while `f` ran, with its bound values written in.
template <class F>
std::string recorded_statement(F&& f) {
    auto& d = data();
    struct Record {
        std::string sql;
        bool on = true;
    } record;
    {
        auto conn = d.db.pool()->acquire();
        sqlite3_trace_v2(
            conn->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* out, void* stmt, void*) {
                auto* r = static_cast<Record*>(out);
                if (!r->on) return 0;
                if (char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
                    r->sql = text;
                    sqlite3_free(text);
                }
                return 0;
            },
            &record);
    }
    f();
    record.on = false;
    {
        auto conn = d.db.pool()->acquire();
        sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
    }
    return record.sql;
}

void shift_read(benchmark::State& st, const std::string& command, const nlohmann::json& args) {
    auto& d = data();
    const std::string text = args.dump();
    const std::string sql = recorded_statement([&] { bench::call(st, *d.dispatcher, command, text); });
    std::int64_t rows = 0;
    bench::run_side_by_side(
        st, 20, [&] { bench::call(st, *d.dispatcher, command, text); },
        [&] {
            auto conn = d.db.pool()->acquire();
            auto statement = conn->prepare(sql);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rows"] = static_cast<double>(rows);
}

const nlohmann::json kAll = {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"cashier", nullptr}};

void BM_SearchClosures_FirstPage(benchmark::State& st) {
    shift_read(st, "search_closures", {{"filter", kAll}, {"cursor", nullptr}, {"limit", 20}});
}

void BM_SearchClosures_PageDeepInTheHistory(benchmark::State& st) {
    // The 40th page: shifts are opened every 29 hours, newest first; its cursor is the 780th
    // newest shift's opening time and id.
    const int n = kShifts - 1 - 779;
    char cursor[64];
    std::snprintf(cursor, sizeof cursor, "|c%06d", n);
    auto& d = data();
    std::string opened =
        d.db.pool()->one<std::string>("SELECT opened_at FROM closures WHERE id = ?", std::string(cursor + 1));
    shift_read(st, "search_closures", {{"filter", kAll}, {"cursor", opened + cursor}, {"limit", 20}});
}

void BM_SearchClosures_Filtered(benchmark::State& st) {
    nlohmann::json filter = kAll;
    filter["query"] = "2023";
    filter["cashier"] = "u2";
    shift_read(st, "search_closures", {{"filter", filter}, {"cursor", nullptr}, {"limit", 20}});
}

void BM_DiscrepancyReport_OneMonth(benchmark::State& st) {
    shift_read(st, "get_discrepancy_report", {{"from", "2023-06-01T00:00:00Z"}, {"to", "2023-06-30T23:59:59Z"}});
}

void BM_DiscrepancyReport_OneYear(benchmark::State& st) {
    shift_read(st, "get_discrepancy_report", {{"from", "2023-01-01T00:00:00Z"}, {"to", "2023-12-31T23:59:59Z"}});
}

void BM_DiscrepancyReport_FiveYears(benchmark::State& st) {
    shift_read(st, "get_discrepancy_report", {{"from", "2021-01-01T00:00:00Z"}, {"to", "2025-12-31T23:59:59Z"}});
}

#define POS_SHIFT_BENCH(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

POS_SHIFT_BENCH(BM_SearchClosures_FirstPage);
POS_SHIFT_BENCH(BM_SearchClosures_PageDeepInTheHistory);
POS_SHIFT_BENCH(BM_SearchClosures_Filtered);
POS_SHIFT_BENCH(BM_DiscrepancyReport_OneMonth);
POS_SHIFT_BENCH(BM_DiscrepancyReport_OneYear);
POS_SHIFT_BENCH(BM_DiscrepancyReport_FiveYears);

}  // namespace

BENCHMARK_MAIN();
