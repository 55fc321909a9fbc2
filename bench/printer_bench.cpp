// A receipt far beyond any real one: 1,000 lines, 5 QR payments, 20 issued vouchers and a
// 5,000-word note, laid out and turned into its job (transliteration and QR sequences
// included). Reports the median and the 95th percentile of the runs and the job's size.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "printer/documents.hpp"
#include "support/printer_sales.hpp"

namespace {

using namespace pos;
namespace ps = test_support::printer_sales;

sales::SaleDetail big_receipt() {
    auto s = ps::sale("P-POS1-26-9999");
    const char* names[] = {"Rohlík tukový", "Káva zrnková 1 kg", "Žluťoučký kůň – plyšový", "Mléko polotučné",
                           "Čokoláda hořká 70 %"};
    const double rates[] = {12, 21, 21, 12, 0};
    std::int64_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t price = 990 + i;
        ps::product(s, std::string(names[i % 5]) + " č. " + std::to_string(i), 1 + i % 3, price, rates[i % 5]);
        total += price * (1 + i % 3);
    }
    s.totalAmount = total;
    for (int i = 0; i < 5; ++i) ps::qr(s, total / 5, std::to_string(1000000000 + i));
    for (int i = 0; i < 20; ++i)
        ps::issued(s, "CODE" + std::to_string(1000 + i), "Dárkový poukaz", 50000, i % 2 ? 21 : 0);
    std::string note;
    const char* words[] = {"Zákazník", "si", "přeje", "zabalit", "dárky", "do", "papíru", "s", "mašlí"};
    for (int i = 0; i < 5000; ++i) note += std::string(i ? " " : "") + words[i % 9];
    s.notes = note;
    return s;
}

void BM_ReceiptJob(benchmark::State& state) {
    const auto sale = big_receipt();
    auto company = ps::company();
    company.registryInfo = "Zapsáno v OR vedeném Městským soudem v Praze\noddíl C, vložka 123";
    std::size_t size = 0;
    for (auto _ : state) {
        auto job = printer::build_receipt_job(sale, company, "CZ65 0800 0000 1920 0014 5399", 42);
        size = job.size();
        benchmark::DoNotOptimize(job.data());
    }
    state.counters["job_bytes"] = static_cast<double>(size);
}

double percentile95(const std::vector<double>& v) {
    auto sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size())))];
}

BENCHMARK(BM_ReceiptJob)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(50)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
