// The card-payment polling pass on a shop's payment history: the payments of 2 and 5 years of
// a shop (bench/shop_data.hpp: 300 sales a day, a third by card, settled long ago), and five
// card payments still pending from the last minutes; without statistics, as a shop's database
// is, and (`analyzed`) with them. The selection alone is timed on the pool beside the same
// statement stepped bare, the whole pass (selection, settings, and one request per pending
// payment to a loopback stand-in answering "open") through the poller. Figures are the median
// and 95th percentile (nearest rank) of single calls, in ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "shop_data.hpp"
#include "support/https_stand_in.hpp"
#include "support/test_app.hpp"

namespace {

using namespace pos;
using Clock = std::chrono::steady_clock;

constexpr int kPending = 5;

struct Shop {
    std::unique_ptr<test_support::HttpsStandIn> service;
    std::unique_ptr<test_support::ScopedEnv> env;
    std::unique_ptr<test_support::TestApp> app;
    std::unique_ptr<mollie::CardPaymentPoller> poller;
};

// The shop's payments, then the pending ones made now.
void fill(test_support::TestApp& app, int years, bool analyzed) {
    auto conn = db::Connection::open({app.db_file()});
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->exec("ATTACH DATABASE ? AS shop", bench::shop_database(years, false).string());
    auto tx = conn->begin();
    tx.exec("INSERT INTO payments SELECT * FROM shop.payments");
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ? - 1) "
        "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
        "SELECT printf('pending%d', n), 'CARD', 100, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || n || ' minutes'), "
        "'PENDING', 'tr_pending' || n FROM s",
        kPending);
    tx.commit();
    conn->exec("DETACH DATABASE shop");
    if (analyzed) conn->exec("ANALYZE");
}

Shop& shop(int years, bool analyzed) {
    static std::map<std::pair<int, bool>, Shop> shops;
    auto key = std::make_pair(years, analyzed);
    auto found = shops.find(key);
    if (found != shops.end()) return found->second;
    crypto::Key key_bytes{};
    key_bytes.fill(9);
    crypto::encryption_key().fill(key_bytes);
    Shop s;
    s.service = std::make_unique<test_support::HttpsStandIn>();
    s.service->set_handler([](const test_support::RecordedRequest&) {
        return test_support::ScriptedAnswer{.status = 200, .body = R"({"status":"open"})"};
    });
    s.env = std::make_unique<test_support::ScopedEnv>(
        std::initializer_list<std::pair<std::string, std::optional<std::string>>>{
            {"POS_TEST_MOLLIE_URL", s.service->base_address("/v2")},
            {"POS_TEST_CA_FILE", s.service->ca_file().string()}});
    s.app = std::make_unique<test_support::TestApp>();
    fill(*s.app, years, analyzed);
    s.app->db()->exec("UPDATE settings SET mollie_api_token = ? WHERE id = 1", crypto::encrypt_secret("test_bench"));
    s.poller = std::make_unique<mollie::CardPaymentPoller>();
    return shops.emplace(key, std::move(s)).first->second;
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    return {n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms[std::max<std::size_t>(rank, 1) - 1]};
}

template <class F>
void timed(benchmark::State& st, int calls, F&& f) {
    std::vector<double> ms;
    for (auto _ : st) {
        for (int i = 0; i < calls; ++i) {
            auto start = Clock::now();
            f();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        st.SetIterationTime(figures(ms).median / 1000.0);
    }
    const Figures result = figures(std::move(ms));
    st.counters["med_ms"] = result.median;
    st.counters["p95_ms"] = result.p95;
}

void BM_PendingSelection(benchmark::State& st) {
    Shop& s = shop(static_cast<int>(st.range(0)), st.range(1) != 0);
    auto pool = s.app->db();
    std::size_t rows = 0;
    timed(st, 200, [&] { rows = mollie::select_pending_card_payments(*pool).size(); });
    if (rows != kPending) st.SkipWithError("the pending payments were not all selected");
    // The statement alone, stepped on a connection of the same pool.
    std::vector<double> bare;
    for (int i = 0; i < 200; ++i) {
        auto conn = pool->acquire();
        auto start = Clock::now();
        auto statement = conn->prepare(mollie::kPendingCardPaymentsSql);
        while (statement.step()) {
        }
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const Figures f = figures(std::move(bare));
    st.counters["sql_med"] = f.median;
    st.counters["sql_p95"] = f.p95;
    st.counters["payments"] = static_cast<double>(pool->one<std::int64_t>("SELECT count(*) FROM payments"));
}

void BM_PollingPass(benchmark::State& st) {
    Shop& s = shop(static_cast<int>(st.range(0)), st.range(1) != 0);
    s.service->clear_requests();
    timed(st, 20, [&] { s.poller->poll_pending_card_payments(s.app->state()); });
    if (s.service->requests().size() != 20u * kPending) st.SkipWithError("a pass did not ask about every payment");
}

}  // namespace

BENCHMARK(BM_PendingSelection)
    ->ArgNames({"years", "analyzed"})
    ->ArgsProduct({{2, 5}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingPass)
    ->ArgNames({"years", "analyzed"})
    ->ArgsProduct({{2, 5}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
