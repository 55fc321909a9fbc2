// What the start's check of audit.db costs: the start's trail step (opening the trail as the
// program opens it and writing the start entry) with SQLite's quick check of the whole file
// first, as the start runs it now, beside the same step without the check, in turn on the same
// run, on a shop's trail of 1,000,000 entries (shop_trail.hpp, about 3.6 years of 300 sales a
// day) and on a new trail.
//
//   with_med / with_p95         the step with the check, ms
//   without_med / without_p95   the step without it, ms
//   ratio_med / ratio_p95       with / without
//   check_med                   the check alone, ms
//   first_ms                    the first check after the trail was copied, ms
//   megabytes                   the size of audit.db
//
// The trail is copied once per case and opened the way the start opens it; each step adds one
// start entry to the copy, as each start does. The figures are of a file the system's cache
// holds; a start after the computer was switched on reads it from the disk once.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "base/json.hpp"
#include "db/pool.hpp"
#include "shop_trail.hpp"
#include "side_by_side.hpp"
#include "support/temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int calls() {
    const char* full = std::getenv("POS_BENCH_FULL");
    return full != nullptr && std::string(full) == "1" ? 40 : 10;
}

// The start's trail step: the trail opened and its start entry written.
void open_and_start(const fs::path& audit_db) {
    auto pool = pos::audit::init_audit_db(audit_db);
    pos::audit::append_audit_entry(
        pool, pos::audit::NewAuditEntry{std::nullopt, std::nullopt, "APP_STARTED", pos::audit::Severity::Info,
                                        nlohmann::json({{"os", "linux"}, {"version", "0.1.0"}}).dump()});
    pool->close();
}

void BM_StartTrailCheck(benchmark::State& st, std::int64_t entries) {
    pos::test_support::TempDir dir;
    const fs::path audit_db = dir.path() / "audit.db";
    if (entries > 0) {
        const fs::path kept = pos::bench::trail_folder(entries);
        for (const char* name : {"audit.db", "audit.key"}) fs::copy_file(kept / name, dir.path() / name);
    } else {
        pos::audit::init_audit_db(audit_db)->close();
    }
    auto t0 = Clock::now();
    if (pos::audit::damage_in_trail_file(audit_db)) st.SkipWithError("the kept trail is damaged");
    const double first = ms(Clock::now() - t0);
    for (auto _ : st) {
        std::vector<double> with, without, check;
        for (int i = 0; i < calls(); ++i) {
            t0 = Clock::now();
            open_and_start(audit_db);
            without.push_back(ms(Clock::now() - t0));
            t0 = Clock::now();
            const bool damaged = pos::audit::damage_in_trail_file(audit_db).has_value();
            const auto checked = Clock::now();
            open_and_start(audit_db);
            with.push_back(ms(Clock::now() - t0));
            check.push_back(ms(checked - t0));
            if (damaged) st.SkipWithError("the check found the copy damaged");
        }
        pos::bench::twin_counters(st, "without", pos::bench::figures(without), "with", pos::bench::figures(with));
        st.counters["check_med"] = pos::bench::figures(check).median;
    }
    st.counters["first_ms"] = first;
    st.counters["megabytes"] = static_cast<double>(fs::file_size(audit_db)) / 1e6;
    st.SetLabel(entries > 0 ? "1,000,000 entries" : "a new trail");
}

BENCHMARK_CAPTURE(BM_StartTrailCheck, long_trail, 1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartTrailCheck, new_trail, 0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
