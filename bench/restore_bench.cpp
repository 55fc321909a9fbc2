// The restore's read of the issued numbers' highs from the audit trail (the function the
// restore and the start-up call), on a trail of 1,000,000 entries beside a new, empty trail,
// in turn on the same run. The row prints both and their ratio: what the trail's length adds
// to every restore.
//
//   empty_med / empty_p95   the read on the empty trail, ms
//   full_med / full_p95     the read on the long trail, ms
//   ratio_med / ratio_p95   full / empty
//   first_ms                the first read of the long trail after it was opened, ms
//   series                  the series the long trail numbers
//
// The long trail is a shop's (shop_trail.hpp). It is generated once into bench/data/ and copied
// for every run, so what a read may write to the trail does not stay in the kept file. The highs the
// read gives are checked against the trail's entries read whole.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/numbers.hpp"
#include "audit/trail.hpp"
#include "base/json.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "shop_data.hpp"
#include "shop_trail.hpp"
#include "side_by_side.hpp"
#include "support/temp_db.hpp"
#include "trail_data.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEntries = 1'000'000;

using pos::bench::trail_folder;

// A copy of a trail opened as the program opens it.
struct Trail {
    pos::test_support::TempDir dir;
    pos::db::PoolHandle pool;

    explicit Trail(const fs::path& kept) {
        if (!kept.empty())
            for (const char* name : {"audit.db", "audit.key"}) fs::copy_file(kept / name, dir.path() / name);
        pool = pos::audit::init_audit_db(dir.path() / "audit.db");
    }
};

// The highs read from every numbering entry of the trail, to check the read against.
std::vector<std::pair<std::string, std::int64_t>> highs_read_whole(pos::db::Pool& pool) {
    std::map<std::string, std::int64_t> highest;
    for (const auto& number : pool.all<std::string>(
             "SELECT json_extract(details_json, '$.sequenceNumber') FROM audit_logs "
             "WHERE action IN ('SALE_CHECKOUT', 'SALE_REFUND', 'CLOSURE_OPENED', 'CASH_MOVEMENT_ADDED')")) {
        const auto dash = number.rfind('-');
        auto& high = highest[number.substr(0, dash)];
        high = std::max<std::int64_t>(high, std::stoll(number.substr(dash + 1)));
    }
    return {highest.begin(), highest.end()};
}

int calls() {
    const char* full = std::getenv("POS_BENCH_FULL");
    return full != nullptr && std::string(full) == "1" ? 40 : 10;
}

void BM_RestoreNumberHighs(benchmark::State& st) {
    const Trail empty{fs::path()};
    const Trail full(trail_folder(kEntries));
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto t0 = Clock::now();
    const auto highs = pos::audit::recorded_number_highs(*full.pool);
    const double first = ms(Clock::now() - t0);
    if (highs != highs_read_whole(*full.pool)) st.SkipWithError("the highs read differ from the trail's entries");
    for (auto _ : st) {
        std::vector<double> on_empty, on_full;
        for (int i = 0; i < calls(); ++i)
            for (const Trail* t : {&empty, &full}) {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(pos::audit::recorded_number_highs(*t->pool));
                (t == &empty ? on_empty : on_full).push_back(ms(Clock::now() - start));
            }
        const auto e = pos::bench::figures(on_empty), f = pos::bench::figures(on_full);
        pos::bench::twin_counters(st, "empty", e, "full", f);
    }
    st.counters["first_ms"] = first;
    st.counters["series"] = static_cast<double>(highs.size());
    st.SetLabel("1,000,000 entries beside an empty trail");
}

BENCHMARK(BM_RestoreNumberHighs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
