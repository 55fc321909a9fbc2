#pragma once
// A shop's database as the register leaves it after some years of trade, made once and kept
// in the build folder (bench/data/) for every later run: one shift a day, opened at 07:00 and
// closed at 19:00 UTC by one of five cashiers; 300 sales a day between them, one in fifty a
// refund of an earlier sale; 1 to 5 lines each from a catalogue of 300 products at three VAT
// rates; one payment per sale, a third of them by card (settled at the terminal), the rest in
// cash; a deposit and a withdrawal per shift; one sale in five made for one of 3,000 customers.
// The last day ends yesterday.
//
// Every id is a UUID version 7 made for the record's own time, as the register makes it at
// the moment the record is written, and nothing runs ANALYZE: a shop's database has no
// statistics. `analyzed` gives a copy of the same data with ANALYZE run, for the planned case.
//
// Delete bench/data/ to make the data again (the file names carry a format mark, so a change
// to the generator below makes new files by itself).
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"

namespace pos::bench {

inline constexpr int kSalesPerDay = 300;
inline constexpr int kShopCashiers = 5;
inline constexpr int kShopProducts = 300;
inline constexpr int kShopCustomers = 3'000;

// Days since 1970-01-01 of a civil date and back (H. Hinnant's algorithms).
inline std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
};

inline Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// A time as the back end writes it: RFC 3339 in UTC, the fraction without trailing zeros.
inline std::string time_text(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    const Civil c = civil_from_days(seconds / 86'400);
    const int rest = static_cast<int>(seconds % 86'400);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, rest / 3600,
                  rest / 60 % 60, rest % 60);
    std::string out = text;
    if (const int millis = static_cast<int>(ms % 1000); millis != 0) {
        std::snprintf(text, sizeof text, ".%03d", millis);
        std::string fraction = text;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    return out + "Z";
}

// The ids of one generated shop: UUIDv7 for a given time, later calls sorting after earlier
// ones within one millisecond as the register's do.
class IdMaker {
public:
    explicit IdMaker(std::uint64_t seed) : rng_(seed) {}
    std::string at(std::int64_t ms) {
        if (static_cast<std::uint64_t>(ms) != last_ms_) {
            last_ms_ = static_cast<std::uint64_t>(ms);
            counter_ = rng_() & (crypto::kUuidCounterStartBound - 1);
        } else {
            ++counter_;
        }
        return crypto::format_uuid_v7(last_ms_, counter_, static_cast<std::uint32_t>(rng_()));
    }

private:
    std::mt19937_64 rng_;
    std::uint64_t last_ms_ = ~std::uint64_t{0};
    std::uint64_t counter_ = 0;
};

struct ShopFacts {
    int years = 0;
    std::int64_t first_day = 0;  // days since 1970-01-01
    std::int64_t days = 0;
};

inline ShopFacts shop_facts(int years) {
    const std::int64_t today = static_cast<std::int64_t>(std::time(nullptr)) / 86'400;
    return {years, today - 365LL * years, 365LL * years};
}

inline std::filesystem::path bench_data_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto folder = (ec ? std::filesystem::current_path() : exe.parent_path()) / "data";
    std::filesystem::create_directories(folder);
    return folder;
}

// Writes the shop into `file`, a database the program's own opening has just migrated.
inline void fill_shop(const std::filesystem::path& file, const ShopFacts& facts) {
    std::mt19937_64 rng(20261216 + facts.years);
    IdMaker ids(7 + facts.years);
    auto conn = db::Connection::open({file});
    // Years of sales in one transaction: with the default cache of 2 MB every insert into an
    // index the size of the file reads its pages back from the file, and the writing slows
    // down as the file grows. The rows and the plans are the same either way.
    conn->exec("PRAGMA cache_size = -2097152");
    auto tx = conn->begin();
    const std::int64_t day_ms = 86'400'000;
    const std::int64_t setup_ms = (facts.first_day - 1) * day_ms + 6 * 3'600'000;

    std::vector<std::string> cashiers;
    for (int u = 0; u < kShopCashiers; ++u) {
        cashiers.push_back(ids.at(setup_ms + u));
        tx.exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, ?, '!')", cashiers.back(),
                u == 0 ? std::string("Vedoucí") : "Pokladní " + std::to_string(u), u == 0 ? "MANAGER" : "CASHIER");
    }
    const double rates[] = {21.0, 12.0, 0.0};
    const char* tax_names[] = {"Základní", "Snížená", "Nulová"};
    std::vector<std::string> taxes;
    for (int t = 0; t < 3; ++t) {
        taxes.push_back(ids.at(setup_ms + 10 + t));
        tx.exec("INSERT INTO taxes (id, name, rate) VALUES (?, ?, ?)", taxes.back(), tax_names[t], rates[t]);
    }
    struct Item {
        std::string id;
        std::string name;
        std::int64_t price;
        double rate;
    };
    std::vector<Item> catalogue;
    for (int p = 0; p < kShopProducts; ++p) {
        const int t = static_cast<int>(rng() % 3);
        Item item{ids.at(setup_ms + 100 + p), "Zboží " + std::to_string(p),
                  static_cast<std::int64_t>(900 + rng() % 40'000), rates[t]};
        tx.exec("INSERT INTO products (id, name, price_gross, type, tax_id, ean) VALUES (?, ?, ?, 'GOODS', ?, ?)",
                item.id, item.name, item.price, taxes[static_cast<std::size_t>(t)],
                "859" + std::to_string(1'000'000'000 + p));
        catalogue.push_back(std::move(item));
    }
    std::vector<std::string> customers;
    auto customer = conn->prepare("INSERT INTO customers (id, given_name, family_name, email) VALUES (?, ?, ?, ?)");
    for (int c = 0; c < kShopCustomers; ++c) {
        customers.push_back(ids.at(setup_ms + 1000 + c));
        customer.reset();
        customer.bind_all(customers.back(), "Zákazník", "Číslo " + std::to_string(c),
                          "zakaznik" + std::to_string(c) + "@example.cz");
        customer.run();
    }

    auto period = conn->prepare(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES (?, ?, ?, ?, ?, ?)");
    auto shift = conn->prepare(
        "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, "
        "closed_by, starting_cash, actual_cash) VALUES (?1, ?2, 'CLOSED', ?3, ?4, ?5, ?6, ?5, 200000, ?7)");
    auto sale = conn->prepare(
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
        "cashier_id, closure_id, customer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto line = conn->prepare(
        "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
        "VALUES (?, ?, 'PRODUCT', ?, ?, ?, ?, ?)");
    auto payment = conn->prepare(
        "INSERT INTO payments (id, method, amount, timestamp, external_id, terminal_status) VALUES (?, ?, ?, ?, ?, ?)");
    auto allocation =
        conn->prepare("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, ?)");
    auto movement = conn->prepare(
        "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");

    int year = 0;
    std::string period_id, period_code;
    std::int64_t shifts_in_year = 0, sales_in_year = 0, refunds_in_year = 0, ins_in_year = 0, outs_in_year = 0;
    auto counters = [&] {
        if (period_code.empty()) return;
        tx.exec("INSERT INTO sequences (name, value) VALUES (?, ?), (?, ?), (?, ?), (?, ?), (?, ?)",
                "C-DEV1-" + period_code, shifts_in_year, "S-DEV1-" + period_code, sales_in_year,
                "R-DEV1-" + period_code, refunds_in_year, "IN-DEV1-" + period_code, ins_in_year,
                "OUT-DEV1-" + period_code, outs_in_year);
    };
    // The recent sales a refund may return: id, its one line's product and price.
    struct Sold {
        std::string id;
        std::size_t item;
        std::int64_t price;
        bool card;
    };
    std::vector<Sold> recent;
    for (std::int64_t d = 0; d < facts.days; ++d) {
        const std::int64_t day = facts.first_day + d;
        const Civil civil = civil_from_days(day);
        if (civil.year != year) {
            counters();
            year = civil.year;
            char code[8];
            std::snprintf(code, sizeof code, "%02d", year % 100);
            period_code = code;
            period_id = ids.at(day * day_ms);
            period.reset();
            period.bind_all(period_id, period_code, "Rok " + std::to_string(year),
                            time_text(days_from_civil(year, 1, 1) * day_ms),
                            time_text(days_from_civil(year, 12, 31) * day_ms + 86'399'000), "OPEN");
            period.run();
            shifts_in_year = sales_in_year = refunds_in_year = ins_in_year = outs_in_year = 0;
        }
        const std::int64_t opened = day * day_ms + 7 * 3'600'000;
        const std::int64_t closed = day * day_ms + 19 * 3'600'000;
        const std::string& cashier = cashiers[static_cast<std::size_t>(d % kShopCashiers)];
        const std::string shift_id = ids.at(opened);
        shift.reset();
        shift.bind_all(shift_id, closures::sequence_number_text("C-DEV1-" + period_code, ++shifts_in_year),
                       time_text(opened), time_text(closed), cashier, period_id,
                       static_cast<std::int64_t>(200'000 + rng() % 3 * 100));
        shift.run();
        movement.reset();
        movement.bind_all(ids.at(opened + 60'000),
                          closures::sequence_number_text("IN-DEV1-" + period_code, ++ins_in_year), "IN",
                          static_cast<std::int64_t>(50'000), "rozměna", time_text(opened + 60'000), cashier, shift_id);
        movement.run();
        for (int s = 0; s < kSalesPerDay; ++s) {
            // Two minutes apart from 08:00, a few seconds either way.
            const std::int64_t at = opened + 3'600'000 + s * 120'000 + static_cast<std::int64_t>(rng() % 60'000);
            const bool refund = s % 50 == 49 && !recent.empty();
            const bool card = rng() % 3 == 0;
            std::optional<std::string> buyer;
            if (rng() % 5 == 0) buyer = customers[rng() % customers.size()];
            std::int64_t total = 0;
            std::string parent;
            struct Line {
                std::size_t item;
                double quantity;
            };
            std::vector<Line> lines;
            if (refund) {
                const Sold& returned = recent[rng() % recent.size()];
                parent = returned.id;
                lines.push_back({returned.item, -1.0});
                total = -returned.price;
            } else {
                const int count = 1 + static_cast<int>(rng() % 5);
                for (int l = 0; l < count; ++l) {
                    const std::size_t item = rng() % catalogue.size();
                    const double quantity = rng() % 4 == 0 ? 2.0 : 1.0;
                    lines.push_back({item, quantity});
                    total += catalogue[item].price * static_cast<std::int64_t>(quantity);
                }
            }
            // The payment is taken while the cart is still open, the sale written at checkout.
            const std::int64_t paid_at = at - 2'000 - static_cast<std::int64_t>(rng() % 20'000);
            const std::string payment_id = ids.at(paid_at);
            const bool by_card = refund ? false : card;
            payment.reset();
            payment.bind_all(payment_id, by_card ? "CARD" : "CASH", total, time_text(paid_at),
                             by_card ? std::optional<std::string>("tr_" + payment_id.substr(24)) : std::nullopt,
                             by_card ? std::optional<std::string>("PAID") : std::nullopt);
            payment.run();
            const std::string sale_id = ids.at(at);
            sale.reset();
            sale.bind_all(sale_id,
                          closures::sequence_number_text((refund ? "R-DEV1-" : "S-DEV1-") + period_code,
                                                         refund ? ++refunds_in_year : ++sales_in_year),
                          time_text(at), total, refund ? "REFUND" : "SALE",
                          refund ? std::optional<std::string>(parent) : std::nullopt, cashier, shift_id, buyer);
            sale.run();
            for (const Line& l : lines) {
                const Item& item = catalogue[l.item];
                line.reset();
                line.bind_all(ids.at(at), sale_id, item.id, item.name, l.quantity, item.price, item.rate);
                line.run();
            }
            allocation.reset();
            allocation.bind_all(sale_id, payment_id, total);
            allocation.run();
            if (!refund) {
                if (recent.size() < 200)
                    recent.push_back({sale_id, lines[0].item, catalogue[lines[0].item].price, by_card});
                else recent[rng() % recent.size()] = {sale_id, lines[0].item, catalogue[lines[0].item].price, by_card};
            }
        }
        movement.reset();
        movement.bind_all(
            ids.at(closed - 60'000), closures::sequence_number_text("OUT-DEV1-" + period_code, ++outs_in_year), "OUT",
            static_cast<std::int64_t>(30'000), "odvod do banky", time_text(closed - 60'000), cashier, shift_id);
        movement.run();
    }
    counters();
    tx.commit();
}

// The cached database of `years` years (2 or 5), made when missing; `analyzed`: its copy with
// statistics.
inline std::filesystem::path shop_database(int years, bool analyzed) {
    const auto folder = bench_data_folder();
    const auto plain = folder / ("shop-v1-" + std::to_string(years) + "y.db");
    const auto with_stats = folder / ("shop-v1-" + std::to_string(years) + "y-analyzed.db");
    // A day later the last day is no longer yesterday; the same data still serve.
    if (!std::filesystem::exists(plain)) {
        const auto part = folder / (plain.filename().string() + ".part");
        std::filesystem::remove(part);
        std::fprintf(stderr, "making %s (once; kept for later runs)\n", plain.c_str());
        db::init_db(db::database_url(part))->close();
        fill_shop(part, shop_facts(years));
        std::filesystem::rename(part, plain);
    }
    if (!analyzed) return plain;
    if (!std::filesystem::exists(with_stats)) {
        const auto part = folder / (with_stats.filename().string() + ".part");
        std::filesystem::remove(part);
        std::filesystem::copy_file(plain, part);
        db::Connection::open({part})->exec("ANALYZE");
        std::filesystem::rename(part, with_stats);
    }
    return with_stats;
}

// The cached database opened as the register opens it (migrations brought up to date).
inline db::PoolHandle open_shop(int years, bool analyzed, db::PoolOptions options = {}) {
    return db::init_db(db::database_url(shop_database(years, analyzed)), options);
}

}  // namespace pos::bench

// A case run on both shops (2 and 5 years), without statistics and analyzed, timed by the case
// itself.
#define POS_SHOP_YEARS_BENCH(fn)          \
    BENCHMARK(fn)                         \
        ->ArgNames({"years", "analyzed"}) \
        ->ArgsProduct({{2, 5}, {0, 1}})   \
        ->Iterations(1)                   \
        ->UseManualTime()                 \
        ->Unit(benchmark::kMillisecond)
