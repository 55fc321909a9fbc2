// The manager's shift reads on a shop's database of 2 and 5 years (bench/shop_data.hpp: a shift
// a day, 300 sales a day, a third of them by card), as it stands without statistics and, on the
// rows marked `analyzed`, with them. Each call computes expected cash from the allocations of
// the shifts it lists. Every case runs through the command dispatcher and as the bare statement
// the command runs (recorded from the command's own connection on a warm-up call, its
// parameters written in), side by side in one run on the same database (bench/side_by_side.hpp).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "shop_data.hpp"
#include "side_by_side.hpp"
#include "state/app_state.hpp"

namespace {

using namespace pos;

struct Data {
    // One connection, so the command's statement can be recorded on it.
    db::PoolHandle pool;
    std::shared_ptr<AppState> state;
    std::unique_ptr<commands::Dispatcher> dispatcher;
    bench::ShopFacts facts;
    Data(int years, bool analyzed)
        : pool(bench::open_shop(years, analyzed, db::PoolOptions{.max_connections = 1})),
          facts(bench::shop_facts(years)) {
        state = std::make_shared<AppState>(pool, nullptr);
        const auto manager = pool->one<std::string>("SELECT id FROM users WHERE role = 'MANAGER'");
        state->set_current_user(SessionUser{manager, "Vedoucí", UserRole::Manager});
        dispatcher = std::make_unique<commands::Dispatcher>(commands::command_table());
        dispatcher->set_state(state);
    }
};

Data& data(const benchmark::State& st) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Data>> made;
    auto& slot = made[{st.range(0), st.range(1)}];
    if (!slot) slot = std::make_unique<Data>(static_cast<int>(st.range(0)), st.range(1) != 0);
    return *slot;
}

// The last statement the connection ran while `f` ran, with its bound values written in.
template <class F>
std::string recorded_statement(Data& d, F&& f) {
    struct Record {
        std::string sql;
        bool on = true;
    } record;
    {
        auto conn = d.pool->acquire();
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
        auto conn = d.pool->acquire();
        sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
    }
    return record.sql;
}

void shift_read(benchmark::State& st, const std::string& command, const nlohmann::json& args) {
    auto& d = data(st);
    const std::string text = args.dump();
    const std::string sql = recorded_statement(d, [&] { bench::call(st, *d.dispatcher, command, text); });
    std::int64_t rows = 0;
    bench::run_side_by_side(
        st, 20, [&] { bench::call(st, *d.dispatcher, command, text); },
        [&] {
            auto conn = d.pool->acquire();
            auto statement = conn->prepare(sql);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rows"] = static_cast<double>(rows);
}

const nlohmann::json kAll = {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"cashier", nullptr}};

// The first and last instant of the calendar month before the data's last day.
std::pair<std::string, std::string> last_full_month(const bench::ShopFacts& f) {
    const bench::Civil last = bench::civil_from_days(f.first_day + f.days - 1);
    const int year = last.month == 1 ? last.year - 1 : last.year;
    const unsigned month = last.month == 1 ? 12u : static_cast<unsigned>(last.month - 1);
    const std::int64_t first = bench::days_from_civil(year, month, 1);
    const std::int64_t next = bench::days_from_civil(last.year, static_cast<unsigned>(last.month), 1);
    return {bench::time_text(first * 86'400'000), bench::time_text(next * 86'400'000 - 1000)};
}

void BM_SearchClosures_FirstPage(benchmark::State& st) {
    shift_read(st, "search_closures", {{"filter", kAll}, {"cursor", nullptr}, {"limit", 20}});
}

void BM_SearchClosures_PageDeepInTheHistory(benchmark::State& st) {
    // The 30th page: its cursor is the 580th newest shift's opening time and id (the shorter
    // shop has 730 shifts, one a day).
    auto& d = data(st);
    const auto cursor = d.pool->one<std::string>(
        "SELECT opened_at || '|' || id FROM closures ORDER BY opened_at DESC, id DESC LIMIT 1 OFFSET 579");
    shift_read(st, "search_closures", {{"filter", kAll}, {"cursor", cursor}, {"limit", 20}});
}

void BM_SearchClosures_Filtered(benchmark::State& st) {
    auto& d = data(st);
    nlohmann::json filter = kAll;
    filter["query"] = "-25-";
    filter["cashier"] = d.pool->one<std::string>("SELECT id FROM users ORDER BY id LIMIT 1 OFFSET 2");
    shift_read(st, "search_closures", {{"filter", filter}, {"cursor", nullptr}, {"limit", 20}});
}

void BM_DiscrepancyReport_OneMonth(benchmark::State& st) {
    const auto [from, to] = last_full_month(data(st).facts);
    shift_read(st, "get_discrepancy_report", {{"from", from}, {"to", to}});
    st.SetLabel(from.substr(0, 7));
}

void BM_DiscrepancyReport_OneYear(benchmark::State& st) {
    const auto& f = data(st).facts;
    const std::int64_t end = (f.first_day + f.days) * 86'400'000;
    shift_read(st, "get_discrepancy_report",
               {{"from", bench::time_text(end - 365LL * 86'400'000)}, {"to", bench::time_text(end)}});
}

void BM_DiscrepancyReport_Everything(benchmark::State& st) {
    shift_read(st, "get_discrepancy_report", {{"from", "2000-01-01T00:00:00Z"}, {"to", "2100-01-01T00:00:00Z"}});
}

POS_SHOP_YEARS_BENCH(BM_SearchClosures_FirstPage);
POS_SHOP_YEARS_BENCH(BM_SearchClosures_PageDeepInTheHistory);
POS_SHOP_YEARS_BENCH(BM_SearchClosures_Filtered);
POS_SHOP_YEARS_BENCH(BM_DiscrepancyReport_OneMonth);
POS_SHOP_YEARS_BENCH(BM_DiscrepancyReport_OneYear);
POS_SHOP_YEARS_BENCH(BM_DiscrepancyReport_Everything);

}  // namespace

BENCHMARK_MAIN();
