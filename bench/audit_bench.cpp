// Costs of the audit trail's read side and of a backup: verifying long trails (time and the
// process's peak memory), the JSON export of its newest 100,000 entries, and VACUUM INTO of a
// 200 MB main database. Trails are generated straight into the file (bench/trail_data.hpp).
#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "backup/backup.hpp"
#include "db/db.hpp"
#include "support/temp_db.hpp"
#include "trail_data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pos;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A valid trail of `entries` entries (the first one included) at dir/audit.db.
db::PoolHandle make_trail(const fs::path& dir, std::int64_t entries) {
    const std::string details =
        R"({"cartId":"0190a8c2-3f4e-7b1a-9c3d-5e6f7a8b9c0d","sequenceNumber":"P-DEV1-2026-0001","total":12345})";
    bench::fill_trail(dir, entries, [&](std::int64_t) {
        return bench::TrailEntry{audit::timestamp_now(), "SALE_CHECKOUT", "INFO", details};
    });
    return audit::init_audit_db(dir / "audit.db");
}

void BM_VerifyChain(benchmark::State& state) {
    test_support::TempDir dir;
    auto pool = make_trail(dir.path(), state.range(0));
    const double before = peak_rss_mb();
    for (auto _ : state) {
        auto check = audit::verify_audit_chain(pool);
        if (!check.is_valid) state.SkipWithError("generated trail does not verify");
        benchmark::DoNotOptimize(check);
    }
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB_after"] = peak_rss_mb();
    // Bare: the same rows read in the same order with every column the walk hashes touched,
    // no hashing; the least a verification can cost on this file.
    {
        auto conn = pool->acquire();
        sqlite3* db = conn->handle();
        double best = 0;
        for (int round = 0; round < 3; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT sequence_number, timestamp, user_id, action, severity, details_json, prev_hash, "
                               "hash FROM audit_logs ORDER BY rowid",
                               -1, &st, nullptr);
            std::size_t bytes = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                bytes += static_cast<std::size_t>(sqlite3_column_int64(st, 0));
                for (int i = 1; i < 8; ++i) {
                    sqlite3_column_text(st, i);
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
                }
            }
            sqlite3_finalize(st);
            benchmark::DoNotOptimize(bytes);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (round == 0 || ms < best) best = ms;
        }
        state.counters["bare_read_ms"] = best;
    }
    pool->close();
}
BENCHMARK(BM_VerifyChain)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportJson(benchmark::State& state) {
    test_support::TempDir dir;
    auto pool = make_trail(dir.path(), state.range(0));
    const double before = peak_rss_mb();
    const fs::path target = dir.path() / "export.json";
    for (auto _ : state) audit::export_audit_json(pool, target);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(target)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB_after"] = peak_rss_mb();
    pool->close();
}
BENCHMARK(BM_ExportJson)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A migrated pos.db grown to about 200 MB with rows of 1 KiB, then copied with VACUUM INTO.
void BM_Backup200MB(benchmark::State& state) {
    test_support::TempDb db;
    db.pool()->exec("CREATE TABLE bench_filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    db.pool()->transaction([](db::Transaction& tx) {
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
            "INSERT INTO bench_filler (id, data) SELECT i, randomblob(1024) FROM n");
    });
    const double size_mb = static_cast<double>(fs::file_size(db.file())) / (1024.0 * 1024.0);
    const fs::path target = db.dir() / "backups" / "copy.db";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
        backup::vacuum_into(db.pool(), target);
    }
    state.counters["db_MB"] = size_mb;
    state.counters["MB/s"] = benchmark::Counter(size_mb * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_Backup200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
