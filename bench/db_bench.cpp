// The database layer's costs: creating pos.db with every migration (first start, restore of
// an old file), and the pool under many short concurrent write transactions (commands).
#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "db/db.hpp"
#include "support/temp_db.hpp"

namespace {

using pos::db::PoolHandle;

void BM_OpenNewDatabaseWithMigrations(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        pos::test_support::TempDir dir;
        state.ResumeTiming();
        PoolHandle pool = pos::db::init_db(pos::db::database_url(dir.path() / "pos.db"));
        pool->close();
    }
}
BENCHMARK(BM_OpenNewDatabaseWithMigrations)->Unit(benchmark::kMillisecond);

void BM_ReopenMigratedDatabase(benchmark::State& state) {
    pos::test_support::TempDb db;
    db.pool()->close();
    for (auto _ : state) {
        PoolHandle pool = pos::db::init_db(db.url());
        pool->close();
    }
}
BENCHMARK(BM_ReopenMigratedDatabase)->Unit(benchmark::kMillisecond);

// `threads` workers each run short BEGIN IMMEDIATE transactions (a counter bump and an
// insert, as a document number and its document) through one pool of 5 connections.
void BM_PoolConcurrentShortTransactions(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    constexpr int kPerThread = 50;
    pos::test_support::TempDb db;
    db.pool()->exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-26', 0)");
    std::atomic<long> id{0};
    std::atomic<long> failed{0};  // writers that met the busy timeout (SQLite does not queue them)
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i) {
                    try {
                        db.pool()->transaction([&](pos::db::Transaction& tx) {
                            auto n = tx.one<std::int64_t>(
                                "UPDATE sequences SET value = value + 1 WHERE name = ? RETURNING value", "S-DEV1-26");
                            tx.exec("INSERT INTO categories (id, name) VALUES (?, ?)", std::to_string(id++),
                                    "S-" + std::to_string(n));
                        });
                    } catch (const pos::db::DbError&) {
                        ++failed;
                    }
                }
            });
        }
        for (auto& w : workers) w.join();
    }
    state.SetItemsProcessed(state.iterations() * threads * kPerThread);
    state.counters["busy_failures"] = static_cast<double>(failed.load());
    state.counters["tx_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * threads * kPerThread), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoolConcurrentShortTransactions)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Borrowing and giving back alone, with 20 borrowers contending for 5 connections.
void BM_PoolAcquireRelease(benchmark::State& state) {
    static PoolHandle pool;
    static pos::test_support::TempDb* db = nullptr;
    if (state.thread_index() == 0) {
        db = new pos::test_support::TempDb();
        pool = db->pool();
    }
    for (auto _ : state) {
        auto c = pool->acquire();
        benchmark::DoNotOptimize(c.one<int>("SELECT 1"));
    }
    if (state.thread_index() == 0) {
        pool.reset();
        delete db;
    }
}
BENCHMARK(BM_PoolAcquireRelease)->Threads(1)->Threads(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
