// The bank on a year of a shop's data: 40,000 stored movements (a third of them matched) and
// 40,000 QR payments, 2,000 of them still waiting for their transfer.
//   StoreAndMatch       a download of 200 new movements, 150 of them paying waiting payments:
//                       the store and the matching run, each timed (store_*, match_*). The label
//                       names the index the candidate query's plan uses.
//   Search/<offset>     one page of 20 movements, newest first, at offset 0 and at page 50.
//   ImportStatement     a 10,000-line statement file (windows-1250, credits and their message
//                       lines): the parse alone (parse_*) and the whole import through the
//                       command (import_*).
// Every round is put back afterwards (untimed), so each measures the same work. Figures are the
// median and 95th percentile (nearest rank) of single rounds, in ms. The year is stored without
// statistics, as a shop's database is; each case's row marked `analyzed` repeats it on the same
// year with ANALYZE run, so a plan that only statistics give shows beside the one a shop gets.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bank/gpc.hpp"
#include "bank/search.hpp"
#include "bank/store.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "side_by_side.hpp"
#include "support/test_app.hpp"

namespace {

using namespace pos;
using Clock = std::chrono::steady_clock;

constexpr int kMovements = 40'000;
constexpr int kPayments = 40'000;
constexpr int kPending = 2'000;
constexpr int kRounds = 15;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void report(benchmark::State& st, const char* name, const std::vector<double>& ms) {
    const auto f = bench::figures(ms);
    st.counters[std::string(name) + "_med"] = f.median;
    st.counters[std::string(name) + "_p95"] = f.p95;
}

// Payments p0..p39999 with symbols 500000+i over the year; the last kPending are PENDING from
// the last days of December, the others MATCHED. Movements m0..m39999 over the year with
// symbols 900000+i (those of the first third are the matched payments' own), a third matched.
void fill_year(test_support::TestApp& app, bool analyzed) {
    auto conn = db::Connection::open({app.db_file()});
    auto tx = conn->begin();
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ?1 - 1) "
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
        "SELECT 'p' || n, 'QR', 10000 + n % 5000, "
        "CASE WHEN n >= ?1 - ?2 THEN strftime('%Y-%m-%dT%H:%M:%SZ', '2025-12-20', '+' || (n % 10) || ' days') "
        "ELSE strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || (n * 31536 / 40000) || ' minutes', "
        "'+' || (n % 360) || ' days') END, "
        "CASE WHEN n >= ?1 - ?2 THEN 'PENDING' ELSE 'MATCHED' END, CAST(500000 + n AS TEXT) FROM s",
        kPayments, kPending);
    tx.exec(
        "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < ?1 - 1) "
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, ks, ss, sender_account, "
        "message_for_recipient, created_at, matching_status) "
        "SELECT 'm' || n, date('2025-01-01', '+' || (n % 365) || ' days'), 10000 + n % 5000, 'CZK', "
        "CASE WHEN n % 3 = 0 THEN CAST(500000 + n AS TEXT) ELSE CAST(900000 + n AS TEXT) END, '308', NULL, "
        "CAST(2900000000 + n % 700 AS TEXT) || '2010', 'Platba ' || n, "
        "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || (n % 365) || ' days', '+1 hours'), "
        "CASE WHEN n % 3 = 0 THEN 'MATCHED' ELSE 'UNMATCHED' END FROM s",
        kMovements);
    tx.exec(
        "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) "
        "SELECT 'x' || substr(bt.id, 2), bt.id, 'p' || substr(bt.id, 2), bt.amount, bt.created_at "
        "FROM bank_transactions bt WHERE bt.matching_status = 'MATCHED'");
    tx.commit();
    if (analyzed) conn->exec("ANALYZE");
}

test_support::TestApp& make_shop(bool analyzed) {
    auto* a = new test_support::TestApp();
    fill_year(*a, analyzed);
    a->login_manager();
    return *a;
}

test_support::TestApp& shop(bool analyzed) {
    if (analyzed) {
        static auto& with_statistics = make_shop(true);
        return with_statistics;
    }
    static auto& plain = make_shop(false);
    return plain;
}

// 200 movements of today's download: 150 pay waiting payments, 50 name no payment.
std::vector<bank::NewBankTransaction> download() {
    std::vector<bank::NewBankTransaction> out;
    for (int i = 0; i < 200; ++i) {
        bank::NewBankTransaction t;
        t.id = "new" + std::to_string(i);
        t.date = *parse_date("2025-12-29");
        t.amount = 10000;
        t.currency = "CZK";
        t.vs = i < 150 ? std::to_string(500000 + kPayments - kPending + i * 13) : "77" + std::to_string(i);
        t.message_for_recipient = "Úhrada";
        t.sender_account = "29001234562010";
        out.push_back(std::move(t));
    }
    return out;
}

void put_back_download(db::Pool& pool) {
    pool.transaction([](db::Transaction& tx) {
        tx.exec(
            "UPDATE payments SET qr_status = 'PENDING' WHERE id IN (SELECT payment_id FROM "
            "bank_transaction_matches WHERE bank_transaction_id LIKE 'new%')");
        tx.exec("DELETE FROM bank_transactions WHERE id LIKE 'new%'");
    });
}

std::string candidate_plan(db::Pool& pool) {
    std::string plan;
    for (const auto& row :
         pool.query("EXPLAIN QUERY PLAN SELECT bt.id, bt.account, bt.amount FROM bank_transactions bt "
                    "WHERE bt.vs = ?1 AND bt.date >= ?2 AND NOT EXISTS (SELECT 1 FROM "
                    "bank_transaction_matches m WHERE m.bank_transaction_id = bt.id "
                    "AND m.bank_transaction_account = bt.account) "
                    "ORDER BY bt.date, bt.created_at",
                    "1", "2025-01-01")) {
        if (!plan.empty()) plan += "; ";
        plan += row.get<std::string>(3);
    }
    return plan;
}

void StoreAndMatch(benchmark::State& st) {
    auto pool = shop(st.range(0) != 0).db();
    for (auto _ : st) {
        std::vector<double> store, match;
        for (int r = 0; r < kRounds; ++r) {
            auto list = download();
            auto t0 = Clock::now();
            const auto inserted = bank::insert_bank_transactions(*pool, std::move(list));
            store.push_back(ms_since(t0));
            t0 = Clock::now();
            const auto matched = bank::match_bank_transactions(*pool);
            match.push_back(ms_since(t0));
            if (inserted != 200 || matched != 150) st.SkipWithError("unexpected counts");
            put_back_download(*pool);
        }
        report(st, "store", store);
        report(st, "match", match);
    }
    st.SetLabel(candidate_plan(*pool));
}
BENCHMARK(StoreAndMatch)
    ->ArgName("analyzed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Search(benchmark::State& st) {
    auto pool = shop(st.range(1) != 0).db();
    const std::int64_t offset = st.range(0);
    for (auto _ : st) {
        std::vector<double> page;
        for (int r = 0; r < 40; ++r) {
            auto t0 = Clock::now();
            auto result = bank::search_movements(*pool, {}, offset, 20);
            page.push_back(ms_since(t0));
            if (result.items.size() != 20) st.SkipWithError("short page");
        }
        report(st, "page", page);
    }
}
BENCHMARK(Search)
    ->ArgNames({"offset", "analyzed"})
    ->ArgsProduct({{0, 49 * 20}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One credit line of the layout (see bank/gpc.hpp), with a message line after every fourth.
std::string statement(int lines) {
    std::string out;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line,
                      "0750000002900123456%016d%013d%012d2%010d00080003080000000000151225Jan Nov\xE1k %-10d0020"
                      "3%02d%02d25\r\n",
                      1000000 + i, 70000000 + i, 10000 + i % 5000, 500000 + kPayments - kPending + i % kPending,
                      i % 1000, 1 + i % 28, 1 + i % 12);
        out += line;
        if (i % 4 == 3) out += "078Platba za zbo\x9E\xED \xE8. " + std::to_string(i) + "\r\n";
    }
    return out;
}

void ImportStatement(benchmark::State& st) {
    auto& app = shop(st.range(0) != 0);
    auto pool = app.db();
    const std::string bytes = statement(10'000);
    const auto path = (app.dir() / "statement.gpc").string();
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string args = R"({"filePath":")" + path + R"("})";
    for (auto _ : st) {
        std::vector<double> parse, import;
        for (int r = 0; r < kRounds; ++r) {
            auto t0 = Clock::now();
            const auto rows = bank::parse_gpc(bytes);
            parse.push_back(ms_since(t0));
            if (rows.size() != 10'000) st.SkipWithError("lines lost");
            t0 = Clock::now();
            auto reply = app.call("import_gpc_file", wire::parse(args));
            import.push_back(ms_since(t0));
            if (!reply.ok) st.SkipWithError(reply.text.c_str());
            pool->transaction([](db::Transaction& tx) {
                tx.exec(
                    "UPDATE payments SET qr_status = 'PENDING' WHERE id IN (SELECT payment_id FROM "
                    "bank_transaction_matches WHERE bank_transaction_id LIKE '7%')");
                tx.exec("DELETE FROM bank_transactions WHERE id LIKE '7%'");
            });
        }
        report(st, "parse", parse);
        report(st, "import", import);
    }
}
BENCHMARK(ImportStatement)
    ->ArgName("analyzed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
