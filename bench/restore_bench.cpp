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
// The long trail is a shop's: per day a login, the shift's opening and its deposit, 300 sales
// (each with its payment added to the cart, every other one by card with the card service's
// request, every fiftieth a refund) and the withdrawal and close at its end, numbered per
// year as the register numbers. It is generated once into bench/data/ and copied for every
// run, so what a read may write to the trail does not stay in the kept file. The highs the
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
#include "side_by_side.hpp"
#include "support/temp_db.hpp"
#include "trail_data.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEntries = 1'000'000;

// The entries of a shop's days, one day made at a time.
class ShopTrail {
public:
    explicit ShopTrail(std::int64_t first_day) : day_(first_day) {}

    pos::bench::TrailEntry next() {
        if (queue_.empty()) make_day();
        auto entry = std::move(queue_.front());
        queue_.pop_front();
        return entry;
    }

private:
    std::string number(const std::string& kind, const std::string& year) {
        const std::string series = kind + "-DEV1-" + year;
        return pos::closures::sequence_number_text(series, ++counters_[series]);
    }

    void add(std::int64_t ms, const char* action, const char* severity, nlohmann::json details) {
        queue_.push_back({pos::bench::time_text(ms), action, severity,
                          details.is_null() ? std::nullopt : std::optional<std::string>(details.dump())});
    }

    void make_day() {
        const std::int64_t opened = day_ * 86'400'000 + 7 * 3'600'000;
        const auto civil = pos::bench::civil_from_days(day_++);
        char code[8];
        std::snprintf(code, sizeof code, "%02d", civil.year % 100);
        const std::string year = code;
        add(opened - 60'000, "USER_LOGIN", "INFO", nullptr);
        add(opened, "CLOSURE_OPENED", "INFO",
            {{"closureId", pos::new_id()}, {"sequenceNumber", number("C", year)}, {"startingCash", 200000}});
        add(opened + 60'000, "CASH_MOVEMENT_ADDED", "WARN",
            {{"amount", 50000},
             {"movementId", pos::new_id()},
             {"note", "rozměna"},
             {"sequenceNumber", number("IN", year)},
             {"type", "IN"}});
        for (int s = 0; s < pos::bench::kSalesPerDay; ++s) {
            const std::int64_t at = opened + 3'600'000 + s * 120'000;
            const bool refund = s % 50 == 49;
            const bool card = !refund && s % 2 == 0;
            const std::string cart = pos::new_id();
            add(at - 20'000, "PAYMENTS_ADDED", "INFO", {{"cartId", cart}, {"count", 1}});
            if (card) add(at - 15'000, "MOLLIE_PAYMENT_CREATED", "INFO", {{"amount", 12345}, {"cartId", cart}});
            add(at, refund ? "SALE_REFUND" : "SALE_CHECKOUT", "INFO",
                {{"itemCount", 1 + s % 5},
                 {"saleId", pos::new_id()},
                 {"sequenceNumber", number(refund ? "R" : "S", year)},
                 {"totalAmount", refund ? -12345 : 12345}});
        }
        add(opened + 43'140'000, "CASH_MOVEMENT_ADDED", "WARN",
            {{"amount", 30000},
             {"movementId", pos::new_id()},
             {"note", "odvod do banky"},
             {"sequenceNumber", number("OUT", year)},
             {"type", "OUT"}});
        add(opened + 43'200'000, "CLOSURE_CLOSED", "INFO", {{"closureId", pos::new_id()}});
    }

    std::int64_t day_;
    std::map<std::string, std::int64_t> counters_;
    std::deque<pos::bench::TrailEntry> queue_;
};

// The kept folder of a trail of `entries` entries (its audit.db and audit.key), made when
// missing; the last of its days ends yesterday or before.
fs::path trail_folder(std::int64_t entries) {
    const auto folder = pos::bench::bench_data_folder() / ("trail-v2-" + std::to_string(entries));
    if (!fs::exists(folder / "audit.db")) {
        const auto part = fs::path(folder.string() + ".part");
        fs::remove_all(part);
        fs::create_directories(part);
        std::fprintf(stderr, "making %s (once; kept for later runs)\n", folder.c_str());
        // 755 entries a day.
        const std::int64_t today = static_cast<std::int64_t>(std::time(nullptr)) / 86'400;
        ShopTrail shop(today - entries / 755 - 1);
        pos::bench::fill_trail(part, entries, [&](std::int64_t) { return shop.next(); });
        fs::remove_all(folder);
        fs::rename(part, folder);
    }
    return folder;
}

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
