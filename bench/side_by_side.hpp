#pragma once
// One benchmark case run two ways in the same run, on the same database: a command through the
// dispatcher (argument decoding, the task on a runtime worker, the pool, the reply text) and
// the bare statement it runs. The calls alternate, so both see the same load; each way's
// median and 95th percentile (nearest rank) of single calls go into the case's counters,
// printed side by side on its row:
//   disp_med / disp_p95   the command through the dispatcher, ms
//   sql_med / sql_p95     the bare statement, prepared and stepped to its end, ms
//   share                 disp_med / sql_med - 1: what the dispatcher adds, in per cent
//   disp_cpu / sql_cpu    medians of the processor time the process spent on each call, ms:
//                         on a machine busy with other work they stay near what the call costs
//                         alone, while the wall-clock figures also count the waits for a core
// The row's time is the dispatcher's median.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/dispatcher.hpp"

namespace pos::bench {

struct Figures {
    double median = 0;
    double p95 = 0;
};

inline Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(ms.size())));
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms[std::max<std::size_t>(rank, 1) - 1]};
}

// The figures of a case timed on its twin (a new shop, an empty trail) and on the grown one, in
// the case's counters `<twin>_med`, `<twin>_p95`, `<grown>_med`, `<grown>_p95` and their ratios
// `ratio_med` and `ratio_p95` (grown / twin); the row's time is the grown one's median.
inline void twin_counters(benchmark::State& st, const std::string& twin, const Figures& t, const std::string& grown,
                          const Figures& g) {
    st.SetIterationTime(g.median / 1000);
    st.counters[twin + "_med"] = t.median;
    st.counters[twin + "_p95"] = t.p95;
    st.counters[grown + "_med"] = g.median;
    st.counters[grown + "_p95"] = g.p95;
    st.counters["ratio_med"] = t.median > 0 ? g.median / t.median : 0;
    st.counters["ratio_p95"] = t.p95 > 0 ? g.p95 / t.p95 : 0;
}

// Calls `command` with `args` through the dispatcher and waits for its answer; returns the
// reply's length, or fails the benchmark when the call failed.
inline std::size_t call(benchmark::State& st, commands::Dispatcher& dispatcher, const std::string& command,
                        const std::string& args) {
    std::promise<std::pair<bool, std::string>> answer;
    auto done = answer.get_future();
    dispatcher.invoke(command, {false, args}, [&](bool ok, std::string json) {
        answer.set_value({ok, std::move(json)});
    });
    auto [ok, reply] = done.get();
    if (!ok) st.SkipWithError(("FAILED " + reply).c_str());
    return reply.size();
}

// Runs `calls` rounds of one dispatcher call and one bare run and records the figures.
// `prepare` runs untimed before every call of either way: a case whose call uses up what it
// works on (a checkout takes its cart away) sets up the next one there.
template <class Prepare, class Dispatched, class Bare>
void run_side_by_side(benchmark::State& st, int calls, Prepare&& prepare, Dispatched&& dispatched, Bare&& bare) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    for (auto _ : st) {
        std::vector<double> through, direct, through_cpu, direct_cpu;
        auto timed = [&](auto& way, std::vector<double>& wall, std::vector<double>& cpu) {
            prepare();
            const double c0 = cpu_ms();
            auto t0 = Clock::now();
            way();
            auto t1 = Clock::now();
            const double c1 = cpu_ms();
            wall.push_back(ms(t1 - t0));
            cpu.push_back(c1 - c0);
        };
        // One untimed round warms the statement caches of the connections.
        prepare();
        dispatched();
        prepare();
        bare();
        for (int i = 0; i < calls; ++i) {
            timed(dispatched, through, through_cpu);
            timed(bare, direct, direct_cpu);
        }
        const Figures d = figures(through), s = figures(direct);
        st.SetIterationTime(d.median / 1000);
        st.counters["disp_med"] = d.median;
        st.counters["disp_p95"] = d.p95;
        st.counters["sql_med"] = s.median;
        st.counters["sql_p95"] = s.p95;
        st.counters["share"] = s.median > 0 ? (d.median / s.median - 1) * 100 : 0;
        st.counters["disp_cpu"] = figures(through_cpu).median;
        st.counters["sql_cpu"] = figures(direct_cpu).median;
    }
}

template <class Dispatched, class Bare>
void run_side_by_side(benchmark::State& st, int calls, Dispatched&& dispatched, Bare&& bare) {
    run_side_by_side(
        st, calls, [] {}, std::forward<Dispatched>(dispatched), std::forward<Bare>(bare));
}

}  // namespace pos::bench
