// The sale history on a year of a busy shop, and checkout on it (no statistics, as a shop's
// database has none): each command through the
// command dispatcher beside the bare statements it runs, stepped on the same database in the
// same run (bench/side_by_side.hpp prints both figures on the row). The database is the
// program's own file on disk, opened as the register opens it, so every commit is durable.
//
// 110,000 sales over 2026 in 300 shifts of 5 cashiers, about 450,000 lines at four VAT rates
// (catalogue, free-text and voucher lines, quantities with fractions), one sale in fifty
// refunded in part a few days later, three sales in ten made for one of 20,000 customers, and
// 10,000 vouchers sold by the voucher lines, generated once with a fixed seed.
//
// - get_tax_report for one month (April, as the screen sends it: local midnights as UTC text)
//   and for the whole year;
// - search_sales, pages of 20 as the history asks for them: the first page, a cursor six
//   months back, one cashier, a shift's number, and a customer's 10 newest as the customer
//   detail asks for them;
// - search_vouchers, pages of 50 as the voucher list asks for them: the first and a deep one;
// - checkout of a cart of 1, 20 and 200 lines paid by cash and a card, the cart of 20 selling
//   two vouchers; the bare side runs the command's statements in one BEGIN IMMEDIATE
//   transaction, and on the "Audited" rows also appends the command's audit entry. These run
//   last: the sales they add would show on the history's first page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "bare_checkout.hpp"
#include "base/json.hpp"
#include "cart/queries.hpp"
#include "closures/queries.hpp"
#include "closures/sequence.hpp"
#include "commands/dispatcher.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "sales/search.hpp"
#include "sales/tax_report.hpp"
#include "shop_data.hpp"
#include "side_by_side.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"
#include "vouchers/commands.hpp"
#include "vouchers/queries.hpp"

namespace {

constexpr int kCalls = 40;
constexpr int kSales = 110'000;
constexpr int kProducts = 200;
constexpr int kShifts = 300;
constexpr int kCashiers = 5;
constexpr int kCustomers = 20'000;
constexpr int kVouchers = 10'000;

// Seconds since 2026-01-01T00:00:00Z as the back end writes a sale's time.
std::string sale_time(std::int64_t second, int millis) {
    constexpr int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = static_cast<int>(second / 86'400);
    const int rest = static_cast<int>(second % 86'400);
    int month = 0;
    while (month < 11 && day >= days_in[month]) day -= days_in[month++];
    char text[64];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:%02d", month + 1, day + 1, rest / 3600, rest / 60 % 60,
                  rest % 60);
    std::string out = text;
    // Trailing zeros dropped, as the back end writes a fraction.
    if (millis != 0) {
        std::snprintf(text, sizeof text, ".%03d", millis);
        std::string fraction = text;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    return out + "Z";
}

std::string cashier_of_shift(int shift) { return "u" + std::to_string(1 + shift % kCashiers); }

struct Shop {
    pos::test_support::TempDb db;
    pos::test_support::TempDir audit_dir;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;
    std::int64_t lines = 0;
    std::string customer_with_three_sales;

    Shop() {
        std::mt19937_64 rng(20260501);
        // The shifts' people, the customers and the vouchers draw from a generator of their
        // own, so adding to them leaves the lines as they are.
        std::mt19937_64 people(20260502);
        const double rates[] = {21.0, 12.0, 0.0, 15.0};
        const std::int64_t year = 365LL * 86'400;
        db.pool()->transaction([&](pos::db::Transaction& tx) {
            tx.exec(
                "INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0), "
                "('t0', 'Nulová', 0.0)");
            tx.exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Vedoucí', 'MANAGER', 'x')");
            for (int u = 2; u <= kCashiers; ++u)
                tx.exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, 'CASHIER', 'x')",
                        "u" + std::to_string(u), "Pokladní " + std::to_string(u));
            tx.exec(
                "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
                "VALUES ('f26', '26', '2026', '2026-01-01', '2026-12-31', 'OPEN')");
            // One shift after another over the year, each of one cashier; the last one is open.
            auto shift = tx.connection().prepare(
                "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, "
                "fiscal_period_id, closed_by, starting_cash, actual_cash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'f26', "
                "?7, 0, ?8)");
            for (int z = 0; z < kShifts; ++z) {
                const bool open = z == kShifts - 1;
                const std::string cashier = cashier_of_shift(z);
                shift.reset();
                shift.bind_all("z" + std::to_string(z), pos::closures::sequence_number_text("C-DEV1-26", z + 1),
                               open ? "OPEN" : "CLOSED", sale_time(z * year / kShifts, 0),
                               open ? std::nullopt
                                    : std::optional<std::string>(sale_time((z + 1) * year / kShifts - 1, 0)),
                               cashier, open ? std::nullopt : std::optional<std::string>(cashier),
                               open ? std::nullopt : std::optional<std::int64_t>(0));
                shift.run();
            }
            const char* given[] = {"Jana", "Petr", "Eva", "Tomáš", "Lucie", "Martin", "Hana", "Jiří", "Věra", "Karel"};
            const char* family[] = {"Nováková", "Svoboda", "Dvořáková", "Černý",   "Procházková",
                                    "Kučera",   "Veselá",  "Horák",     "Němcová", "Marek"};
            auto customer = tx.connection().prepare(
                "INSERT INTO customers (id, given_name, family_name, email) VALUES (?, ?, ?, ?)");
            for (int c = 0; c < kCustomers; ++c) {
                customer.reset();
                customer.bind_all("c" + std::to_string(c), given[people() % 10],
                                  std::string(family[people() % 10]) + " " + std::to_string(c),
                                  "zakaznik" + std::to_string(c) + "@example.cz");
                customer.run();
            }
            auto product = tx.connection().prepare(
                "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) "
                "VALUES (?, ?, ?, ?, ?, 0)");
            for (int i = 0; i < kProducts; ++i) {
                product.reset();
                product.bind_all("p" + std::to_string(i), "Zboží " + std::to_string(i), 1000 + i * 37,
                                 i % 10 == 0 ? "VOUCHER" : "GOODS", i % 3 == 0 ? "t12" : "t21");
                product.run();
            }
            auto sale = tx.connection().prepare(
                "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
                "cashier_id, closure_id, customer_id) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)");
            auto line = tx.connection().prepare(
                "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, "
                "tax_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            // The voucher lines that sold at least one piece: line, product, price, rate, time.
            std::vector<std::tuple<std::string, std::string, std::int64_t, double, std::string>> sold_vouchers;
            int refunds = 0;
            int receipts = 0;
            for (int s = 0; s < kSales; ++s) {
                const std::string id = "s" + std::to_string(s);
                const std::int64_t at = static_cast<std::int64_t>(s) * year / kSales;
                const int in_shift = static_cast<int>(static_cast<std::int64_t>(s) * kShifts / kSales);
                const bool refund = s % 50 == 49;
                std::string parent;
                if (refund) parent = "s" + std::to_string(s - 40);
                std::optional<std::string> buyer;
                if (people() % 10 < 3) buyer = "c" + std::to_string(people() % kCustomers);
                const std::string time = sale_time(at, static_cast<int>(rng() % 1000));
                sale.reset();
                sale.bind_all(id,
                              pos::closures::sequence_number_text(refund ? "R-DEV1-26" : "S-DEV1-26",
                                                                  refund ? ++refunds : ++receipts),
                              time, refund ? "REFUND" : "SALE",
                              refund ? std::optional<std::string>(parent) : std::nullopt, cashier_of_shift(in_shift),
                              "z" + std::to_string(in_shift), buyer);
                sale.run();
                // 1 to 7 lines, 4.1 on average.
                const int count = refund ? 1 : 1 + static_cast<int>(rng() % 7) + (s % 10 == 0 ? 1 : 0);
                for (int l = 0; l < count; ++l) {
                    const int p = static_cast<int>(rng() % kProducts);
                    const int kind = static_cast<int>(rng() % 10);
                    const double quantity = static_cast<double>(1 + rng() % 6) / 2 * (refund ? -1 : 1);
                    const bool voucher = kind != 0 && p % 10 == 0;
                    const std::string line_id = id + "-" + std::to_string(l);
                    const auto price = static_cast<std::int64_t>(100 + rng() % 50'000);
                    const double rate = rates[rng() % 4];
                    line.reset();
                    line.bind_all(line_id, id,
                                  kind == 0 ? "MANUAL"
                                  : voucher ? "VOUCHER"
                                            : "PRODUCT",
                                  kind == 0 ? std::nullopt : std::optional<std::string>("p" + std::to_string(p)),
                                  "Položka " + std::to_string(p), quantity, price, rate);
                    line.run();
                    ++lines;
                    if (voucher && quantity >= 1)
                        sold_vouchers.emplace_back(line_id, "p" + std::to_string(p), price, rate, time);
                }
            }
            // Checkout numbers on from here.
            tx.exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-26', ?), ('R-DEV1-26', ?), ('C-DEV1-26', ?)",
                    receipts, refunds, kShifts);

            // A sample of the sold vouchers spread over the year, most still active, some used
            // up, cancelled, expired by hand or with a validity set.
            std::shuffle(sold_vouchers.begin(), sold_vouchers.end(), people);
            sold_vouchers.resize(std::min<std::size_t>(sold_vouchers.size(), kVouchers));
            auto voucher = tx.connection().prepare(
                "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
                "tax_rate, status, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            std::set<std::string> codes;
            int v = 0;
            for (const auto& [line_id, product_id, price, rate, time] : sold_vouchers) {
                std::string code;
                do code = pos::vouchers::voucher_code_of(people());
                while (!codes.insert(code).second);
                const int fate = static_cast<int>(people() % 20);
                const char* status = fate < 2 ? "REDEEMED" : fate == 2 ? "CANCELLED" : fate == 3 ? "EXPIRED" : "ACTIVE";
                voucher.reset();
                voucher.bind_all("v" + std::to_string(v++), code, product_id, line_id, price, fate < 2 ? 0 : price,
                                 rate, status, time,
                                 fate % 4 == 1 ? std::optional<std::string>("2027-06-30T21:59:59Z") : std::nullopt);
                voucher.run();
            }
        });
        customer_with_three_sales = db.pool()->one<std::string>(
            "SELECT customer_id FROM sales WHERE customer_id IS NOT NULL GROUP BY customer_id HAVING COUNT(*) = 3 "
            "ORDER BY customer_id LIMIT 1");
        state = std::make_shared<pos::AppState>(db.pool(), pos::audit::init_audit_db(audit_dir.path() / "audit.db"));
        state->set_current_user({"u1", "Vedoucí", pos::UserRole::Manager});
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void tax_report(benchmark::State& st, const std::string& from, const std::string& to, const char* label) {
    Shop& s = shop();
    std::int64_t rows = 0;
    const std::string args = R"({"from":")" + from + R"(","to":")" + to + R"("})";
    pos::bench::run_side_by_side(
        st, kCalls, [&] { pos::bench::call(st, *s.dispatcher, "get_tax_report", args); },
        [&] {
            auto conn = s.db.pool()->acquire();
            rows = static_cast<std::int64_t>(pos::sales::tax_report_items(*conn, from, to).size());
        });
    st.counters["rates"] = static_cast<double>(rows);
    st.counters["lines"] = static_cast<double>(s.lines);
    st.SetLabel(label);
}

void BM_TaxReportMonth(benchmark::State& st) {
    tax_report(st, "2026-03-31T22:00:00.000Z", "2026-04-30T22:00:00.000Z", "April of 110,000 sales");
}

void BM_TaxReportYear(benchmark::State& st) {
    tax_report(st, "2025-12-31T23:00:00.000Z", "2026-12-31T23:00:00.000Z", "the whole year, 110,000 sales");
}

BENCHMARK(BM_TaxReportMonth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxReportYear)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the sale history ----------------------------------------------------------------------

struct SaleFilter {
    std::optional<std::string> query;
    std::optional<std::string> cashier;
    std::optional<std::string> customer;
};

void sale_search(benchmark::State& st, const SaleFilter& filter, const std::optional<std::string>& cursor,
                 std::int64_t limit, const char* label) {
    Shop& s = shop();
    const auto nullable = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    const std::string args = nlohmann::json{
        {"filter",
         {{"query", nullable(filter.query)},
          {"dateFrom", nullptr},
          {"dateTo", nullptr},
          {"cashier", nullable(filter.cashier)},
          {"customer", nullable(filter.customer)}}},
        {"cursor", nullable(cursor)},
        {"limit", limit}}.dump();
    // The parameters as the command binds them.
    const auto pattern = pos::closures::search_pattern(filter.query);
    const pos::PageCursor at = pos::parse_keyset_cursor(cursor);
    const auto cursor_time = at.time_text();
    const std::optional<std::string> no_time;
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { bytes = pos::bench::call(st, *s.dispatcher, "search_sales", args); },
        [&] {
            auto conn = s.db.pool()->acquire();
            auto statement = conn->prepare(pos::sales::kSearchSalesSql);
            statement.bind_all(pattern, no_time, no_time, filter.cashier, filter.customer, cursor_time, at.id,
                               limit + 1);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rows"] = static_cast<double>(rows);
    st.counters["reply_bytes"] = static_cast<double>(bytes);
    st.SetLabel(label);
}

void BM_SearchSalesFirstPage(benchmark::State& st) { sale_search(st, {}, std::nullopt, 20, "newest 20 of 110,000"); }

void BM_SearchSalesSixMonthsBack(benchmark::State& st) {
    // The sale half-way through the year: the last row of a page six months back.
    const auto cursor = shop().db.pool()->one<std::string>("SELECT timestamp || '|' || id FROM sales WHERE id = ?",
                                                           "s" + std::to_string(kSales / 2));
    sale_search(st, {}, cursor, 20, "20 after a cursor at the year's middle");
}

void BM_SearchSalesCashier(benchmark::State& st) {
    sale_search(st, {std::nullopt, "u3", std::nullopt}, std::nullopt, 20, "newest 20 of one of 5 cashiers");
}

void BM_SearchSalesCustomer(benchmark::State& st) {
    sale_search(st, {std::nullopt, std::nullopt, shop().customer_with_three_sales}, std::nullopt, 10,
                "a customer's 10 newest: 3 sales of 110,000");
}

void BM_SearchSalesShiftText(benchmark::State& st) {
    sale_search(st, {"0150", std::nullopt, std::nullopt}, std::nullopt, 20,
                "\"0150\": shift C-DEV1-26-0150 and every number holding it");
}

BENCHMARK(BM_SearchSalesFirstPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSalesSixMonthsBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSalesCashier)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSalesCustomer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSalesShiftText)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the sale history and the VAT report on years of a shop ------------------------------
//
// bench/shop_data.hpp: 2 and 5 years of 300 sales a day, without statistics and (`analyzed`)
// with them. The bare side runs what the command runs: for a text, the look-up of the sales it
// may match first, then the page among them or along the time index.

struct YearsOfShop {
    pos::db::PoolHandle pool;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;
    YearsOfShop(int years, bool analyzed) : pool(pos::bench::open_shop(years, analyzed)) {
        state = std::make_shared<pos::AppState>(pool, nullptr);
        const auto manager = pool->one<std::string>("SELECT id FROM users WHERE role = 'MANAGER'");
        state->set_current_user({manager, "Vedoucí", pos::UserRole::Manager});
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
    }
};

YearsOfShop& years_of_shop(const benchmark::State& st) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<YearsOfShop>> made;
    auto& slot = made[{st.range(0), st.range(1)}];
    if (!slot) slot = std::make_unique<YearsOfShop>(static_cast<int>(st.range(0)), st.range(1) != 0);
    return *slot;
}

void history_search(benchmark::State& st, const std::optional<std::string>& query, const std::string& label) {
    YearsOfShop& s = years_of_shop(st);
    constexpr std::int64_t limit = 20;
    const std::string args = nlohmann::json{
        {"filter",
         {{"query", query ? nlohmann::json(*query) : nlohmann::json()},
          {"dateFrom", nullptr},
          {"dateTo", nullptr},
          {"cashier", nullptr},
          {"customer", nullptr}}},
        {"cursor", nullptr},
        {"limit", limit}}.dump();
    const auto pattern = pos::closures::search_pattern(query);
    const std::optional<std::string> none;
    std::int64_t rows = 0;
    bool among = false;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { pos::bench::call(st, *s.dispatcher, "search_sales", args); },
        [&] {
            auto conn = s.pool->acquire();
            const auto candidates = pattern ? pos::sales::candidate_sales(*conn, *pattern) : std::nullopt;
            among = candidates.has_value();
            auto statement = conn->prepare(candidates ? pos::sales::kSearchSalesAmongSql : pos::sales::kSearchSalesSql);
            if (candidates) statement.bind_all(pattern, none, none, none, none, none, none, limit + 1, *candidates);
            else statement.bind_all(pattern, none, none, none, none, none, none, limit + 1);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rows"] = static_cast<double>(rows);
    st.counters["among_candidates"] = among ? 1 : 0;
    st.SetLabel(label);
}

void BM_History_FirstPage(benchmark::State& st) { history_search(st, std::nullopt, "newest 20"); }

void BM_History_SaleNumber(benchmark::State& st) {
    // A receipt of the middle of the data, its number typed whole.
    const auto number = years_of_shop(st).pool->one<std::string>(
        "SELECT sequence_number FROM sales WHERE transaction_type = 'SALE' ORDER BY rowid "
        "LIMIT 1 OFFSET (SELECT count(*) / 2 FROM sales)");
    history_search(st, number, number);
}

void BM_History_SaleNumberLowerCase(benchmark::State& st) {
    auto number = years_of_shop(st).pool->one<std::string>(
        "SELECT lower(sequence_number) FROM sales WHERE transaction_type = 'SALE' ORDER BY rowid "
        "LIMIT 1 OFFSET (SELECT count(*) / 3 FROM sales)");
    history_search(st, number, number);
}

void BM_History_ShiftNumber(benchmark::State& st) {
    const auto number = years_of_shop(st).pool->one<std::string>(
        "SELECT sequence_number FROM closures ORDER BY rowid LIMIT 1 OFFSET (SELECT count(*) / 2 FROM closures)");
    history_search(st, number, number + ": its 300 sales");
}

void BM_History_Wildcard(benchmark::State& st) {
    history_search(st, "S-DEV1-2_-1234%", "\"S-DEV1-2_-1234%\": the operator's wildcards");
}

void BM_History_Year(benchmark::State& st) { history_search(st, "-25-", "\"-25-\": every number of 2025"); }

void BM_VatReport_Month(benchmark::State& st) {
    YearsOfShop& s = years_of_shop(st);
    // The month before the last day, as the screen sends it: local midnights as UTC text.
    const auto [from, to] = s.pool->one<std::tuple<std::string, std::string>>(
        "SELECT strftime('%Y-%m-01T00:00:00.000Z', max(timestamp), '-1 month'), "
        "strftime('%Y-%m-01T00:00:00.000Z', max(timestamp)) FROM sales");
    const std::string args = R"({"from":")" + from + R"(","to":")" + to + R"("})";
    std::int64_t rows = 0;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { pos::bench::call(st, *s.dispatcher, "get_tax_report", args); },
        [&] {
            auto conn = s.pool->acquire();
            rows = static_cast<std::int64_t>(pos::sales::tax_report_items(*conn, from, to).size());
        });
    st.counters["rates"] = static_cast<double>(rows);
    st.SetLabel(from.substr(0, 7));
}

POS_SHOP_YEARS_BENCH(BM_History_FirstPage);
POS_SHOP_YEARS_BENCH(BM_History_SaleNumber);
POS_SHOP_YEARS_BENCH(BM_History_SaleNumberLowerCase);
POS_SHOP_YEARS_BENCH(BM_History_ShiftNumber);
POS_SHOP_YEARS_BENCH(BM_History_Wildcard);
POS_SHOP_YEARS_BENCH(BM_History_Year);
POS_SHOP_YEARS_BENCH(BM_VatReport_Month);

// ---- the voucher list ----------------------------------------------------------------------

void voucher_search(benchmark::State& st, const std::optional<std::string>& cursor, const char* label) {
    Shop& s = shop();
    constexpr std::int64_t kPage = 50;
    const std::string args = nlohmann::json{
        {"filter", {{"productId", nullptr}, {"status", nullptr}}},
        {"cursor", cursor ? nlohmann::json(*cursor) : nlohmann::json()},
        {"limit", kPage}}.dump();
    const pos::PageCursor at = pos::parse_keyset_cursor(cursor);
    const auto cursor_time = at.time_text();
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { bytes = pos::bench::call(st, *s.dispatcher, "search_vouchers", args); },
        [&] {
            auto conn = s.db.pool()->acquire();
            auto statement = conn->prepare(pos::vouchers::kSearchVouchersSql);
            statement.bind_all(nullptr, nullptr, cursor_time, at.id, kPage + 1);
            rows = 0;
            while (statement.step()) ++rows;
        });
    st.counters["rows"] = static_cast<double>(rows);
    st.counters["reply_bytes"] = static_cast<double>(bytes);
    st.SetLabel(label);
}

void BM_SearchVouchersFirstPage(benchmark::State& st) { voucher_search(st, std::nullopt, "newest 50 of 10,000"); }

void BM_SearchVouchersDeepPage(benchmark::State& st) {
    // Page 181 of 200: the cursor of the 9,000th voucher, newest first.
    const auto cursor = shop().db.pool()->one<std::string>(
        "SELECT created_at || '|' || id FROM vouchers ORDER BY created_at DESC, id DESC LIMIT 1 OFFSET 8999");
    voucher_search(st, cursor, "50 after the 9,000th of 10,000");
}

BENCHMARK(BM_SearchVouchersFirstPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchVouchersDeepPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- checkout ------------------------------------------------------------------------------

// The entry the command appends to the audit trail after its commit, on the trail's own
// database: a second durable commit, which the bare transaction above does not make.
void bare_audit_entry(pos::AppState& state, const pos::bench::BareSale& sale) {
    pos::audit::append_audit_entry(
        state.audit_connection(),
        {"u1", "Vedoucí", "SALE_CHECKOUT", pos::audit::Severity::Info,
         nlohmann::json{{"itemCount", sale.lines}, {"saleId", sale.id}, {"totalAmount", sale.total}}.dump()});
}

// The user's active cart of `lines` lines, one piece each: catalogue items with every fourth
// line free text, the last two of a cart of 20 vouchers; paid half in cash and the rest by a
// card the terminal confirmed.
void fill_cart(pos::db::Pool& pool, const std::string& user, int lines) {
    pool.transaction([&](pos::db::Transaction& tx) {
        const std::string cart = pos::new_id();
        const std::string now = pos::Time::now().text();
        tx.exec("INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES (?1, 'ACTIVE', ?2, ?2, ?3)",
                cart, now, user);
        for (int i = 0; i < lines; ++i) {
            const bool voucher = lines == 20 && i >= 18;
            int product = 1 + i % (kProducts - 1);
            if (product % 10 == 0) ++product;  // every tenth product is a voucher
            if (voucher)
                tx.exec(
                    "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) "
                    "VALUES (?, ?, 'VOUCHER', ?, 1.0)",
                    pos::new_id(), cart, "p" + std::to_string((i - 17) * 10));
            else if (i % 4 == 3)
                tx.exec(
                    "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, tax_id, quantity) "
                    "VALUES (?, ?, 'MANUAL', ?, ?, 't21', 1.0)",
                    pos::new_id(), cart, "Práce " + std::to_string(i), 1500 + i);
            else
                tx.exec(
                    "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) "
                    "VALUES (?, ?, 'PRODUCT', ?, 1.0)",
                    pos::new_id(), cart, "p" + std::to_string(product));
        }
        const std::int64_t total = pos::cart::load_cart(tx.connection(), pos::CartId(cart)).totalPriceGross;
        const std::string cash = pos::new_id();
        const std::string card = pos::new_id();
        tx.exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', ?, ?)", cash, total / 2, now);
        tx.exec(
            "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
            "VALUES (?1, 'CARD', ?2, ?3, 'PAID', 'tr_' || ?1)",
            card, total - total / 2, pos::Time::now().text());
        tx.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?), (?, ?)", cart, cash, cart, card);
    });
}

// With `audited`, the bare side also appends the command's audit entry: the row then shows
// what the command adds beyond its two durable commits.
void checkout(benchmark::State& st, int lines, bool audited, const char* label) {
    Shop& s = shop();
    const std::string user = "u1";
    std::int64_t vouchers = 0;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { fill_cart(*s.db.pool(), user, lines); },
        [&] { pos::bench::call(st, *s.dispatcher, "checkout", "{}"); },
        [&] {
            const pos::bench::BareSale sale = pos::bench::bare_checkout(*s.db.pool(), user);
            if (audited) bare_audit_entry(*s.state, sale);
            vouchers = sale.vouchers;
        });
    st.counters["lines"] = lines;
    st.counters["vouchers"] = static_cast<double>(vouchers);
    // As the register opens its database: 2 is FULL, every commit synced to the disk.
    st.counters["synchronous"] = static_cast<double>(s.db.pool()->one<std::int64_t>("PRAGMA synchronous"));
    st.SetLabel(label);
}

void BM_Checkout1(benchmark::State& st) { checkout(st, 1, false, "1 line, cash and card"); }
void BM_Checkout20(benchmark::State& st) { checkout(st, 20, false, "20 lines, 2 of them vouchers, cash and card"); }
void BM_Checkout200(benchmark::State& st) { checkout(st, 200, false, "200 lines, cash and card"); }
void BM_Checkout1Audited(benchmark::State& st) { checkout(st, 1, true, "1 line; bare with the audit entry"); }
void BM_Checkout20Audited(benchmark::State& st) { checkout(st, 20, true, "20 lines; bare with the audit entry"); }
void BM_Checkout200Audited(benchmark::State& st) { checkout(st, 200, true, "200 lines; bare with the audit entry"); }

BENCHMARK(BM_Checkout1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkout20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkout200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkout1Audited)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkout20Audited)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkout200Audited)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
