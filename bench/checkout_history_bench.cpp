// Checkout on a shop with years of card payments beside the same checkout on a new shop: a
// 5-line cart paid in cash, through the command dispatcher on both shops in turn, each beside
// the bare statements the command runs (bench/bare_checkout.hpp) on the same file. The row
// prints both shops' medians and 95th percentiles and their ratio: what the shop's age adds
// to every sale at the counter.
//
//   new_med / new_p95     checkout on the new shop, ms
//   hist_med / hist_p95   checkout on the shop with the history, ms
//   ratio_med / ratio_p95 hist / new
//   sql_new_* / sql_hist_* the bare statements on each, ms
//
// The shop with history: 300 sales a day, every other one paid by card at the terminal (each
// card payment with the card service's request that made it, as the register records them),
// one in fifty a refund in cash, 1 to 5 lines each from 300 products; one shift a day, a
// deposit and a withdrawal per shift, the last shift open today. The new shop has the same
// users, catalogue and open shift and nothing else. Both are generated once with bulk SQL
// into bench/data/ (no ANALYZE, ids UUIDv7 for their records' times as in bench/shop_data.hpp)
// and copied for every run, so the checkouts a run makes do not stay in them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "bare_checkout.hpp"
#include "cart/queries.hpp"
#include "commands/dispatcher.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/time.hpp"
#include "shop_data.hpp"
#include "side_by_side.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kCardPayments = 200'000;
constexpr int kCartLines = 5;

// A UUIDv7 text for the millisecond `ms` (an SQL expression), `counter` in its 12 counter bits.
std::string uuid_sql(const std::string& ms, const std::string& counter) {
    return "printf('%08x-%04x-7%03x-%04x-%012x', (" + ms + ") >> 16, (" + ms + ") & 65535, (" + counter +
           ") & 4095, 32768 | (random() & 16383), random() & 281474976710655)";
}

// RFC 3339 in UTC of the millisecond `ms`, the fraction without trailing zeros, as the back
// end writes a time.
std::string time_sql(const std::string& ms) {
    return "(strftime('%Y-%m-%dT%H:%M:%S', (" + ms + ") / 1000, 'unixepoch') || CASE WHEN (" + ms +
           ") % 1000 = 0 THEN '' ELSE rtrim(printf('.%03d', (" + ms + ") % 1000), '0') END || 'Z')";
}

// Writes the shop into `file`, a database the program's own opening has just migrated: `sales`
// sales on the days before today (none: a new shop), then today's open shift.
void fill_history(const fs::path& file, std::int64_t sales) {
    const std::int64_t today = static_cast<std::int64_t>(std::time(nullptr)) / 86'400;
    const std::int64_t days = (sales + pos::bench::kSalesPerDay - 1) / pos::bench::kSalesPerDay;
    const std::int64_t first_day = today - days;
    auto conn = pos::db::Connection::open({file});
    conn->exec("PRAGMA cache_size = -2097152");
    conn->exec("PRAGMA temp_store = MEMORY");
    auto tx = conn->begin();
    const std::string setup_ms = std::to_string((first_day - 1) * 86'400'000 + 6 * 3'600'000);
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 0 WHERE ?1 > 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) ";

    tx.exec("CREATE TEMP TABLE staff (i INTEGER PRIMARY KEY, id TEXT NOT NULL)");
    tx.exec(numbers + "INSERT INTO staff SELECT i, " + uuid_sql(setup_ms + " + i", "i") + " FROM n", 5);
    tx.exec(
        "INSERT INTO users (id, name, role, pin) SELECT id, CASE i WHEN 0 THEN 'Vedoucí' ELSE 'Pokladní ' || i END, "
        "CASE i WHEN 0 THEN 'MANAGER' ELSE 'CASHIER' END, '!' FROM staff");
    tx.exec("CREATE TEMP TABLE rates (i INTEGER PRIMARY KEY, id TEXT NOT NULL, rate REAL NOT NULL)");
    tx.exec("INSERT INTO rates SELECT column1, " + uuid_sql(setup_ms + " + 10 + column1", "column1") +
            ", column2 FROM (VALUES (0, 21.0), (1, 12.0), (2, 0.0))");
    tx.exec(
        "INSERT INTO taxes (id, name, rate) SELECT id, CASE i WHEN 0 THEN 'Základní' WHEN 1 THEN 'Snížená' "
        "ELSE 'Nulová' END, rate FROM rates");
    tx.exec(
        "CREATE TEMP TABLE catalogue (i INTEGER PRIMARY KEY, id TEXT NOT NULL, price INTEGER NOT NULL, "
        "rate REAL NOT NULL)");
    tx.exec(numbers + "INSERT INTO catalogue SELECT i, " + uuid_sql(setup_ms + " + 100 + i", "i") +
                ", 900 + i * 7919 % 40000, (SELECT rate FROM rates WHERE rates.i = n.i % 3) FROM n",
            pos::bench::kShopProducts);
    tx.exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, ean) SELECT c.id, 'Zboží ' || c.i, c.price, "
        "'GOODS', r.id, '859' || (1000000000 + c.i) FROM catalogue c JOIN rates r ON r.i = c.i % 3");

    // One shift a day, numbered within its year; the last one (today's) open.
    tx.exec(
        "CREATE TEMP TABLE shifts (d INTEGER PRIMARY KEY, id TEXT NOT NULL, year INTEGER NOT NULL, "
        "number INTEGER NOT NULL, opened INTEGER NOT NULL)");
    tx.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1), "
        "day(d, at, year) AS (SELECT i, (?2 + i) * 86400000 + 25200000, "
        "CAST(strftime('%Y', (?2 + i) * 86400, 'unixepoch') AS INTEGER) FROM n) "
        "INSERT INTO shifts SELECT d, " +
            uuid_sql("at", "d") + ", year, row_number() OVER (PARTITION BY year ORDER BY d), at FROM day",
        days, first_day);
    tx.exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "SELECT " +
        uuid_sql("min(opened)", "0") +
        ", printf('%02d', year % 100), 'Rok ' || year, year || '-01-01T00:00:00Z', year || '-12-31T23:59:59Z', "
        "'OPEN' FROM shifts GROUP BY year");
    tx.exec(
        "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, "
        "closed_by, starting_cash, actual_cash) "
        "SELECT s.id, 'C-DEV1-' || f.code || '-' || printf('%04d', s.number), "
        "CASE WHEN s.d = ?1 THEN 'OPEN' ELSE 'CLOSED' END, " +
            time_sql("s.opened") + ", CASE WHEN s.d = ?1 THEN NULL ELSE " + time_sql("s.opened + 43200000") +
            " END, u.id, f.id, CASE WHEN s.d = ?1 THEN NULL ELSE u.id END, 200000, "
            "CASE WHEN s.d = ?1 THEN NULL ELSE 220000 END "
            "FROM shifts s JOIN staff u ON u.i = s.d % 5 JOIN fiscal_periods f ON f.code = printf('%02d', s.year % "
            "100)",
        days);
    tx.exec(
        "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
        "SELECT " +
        uuid_sql("s.opened + CASE m.type WHEN 'IN' THEN 60000 ELSE 43140000 END", "1") +
        ", m.type || '-DEV1-' || printf('%02d', s.year % 100) || '-' || printf('%04d', s.number), m.type, "
        "m.amount, m.note, " +
        time_sql("s.opened + CASE m.type WHEN 'IN' THEN 60000 ELSE 43140000 END") +
        ", u.id, s.id FROM shifts s JOIN staff u ON u.i = s.d % 5 "
        "JOIN (SELECT 'IN' AS type, 50000 AS amount, 'rozměna' AS note UNION ALL "
        "SELECT 'OUT', 30000, 'odvod do banky') m WHERE s.d < (SELECT max(d) FROM shifts)");

    // The sales: two minutes apart from 08:00, a few seconds either way; every other one by
    // card, every fiftieth a cash refund of the receipt forty sales before it.
    tx.exec(
        "CREATE TEMP TABLE sold (n INTEGER PRIMARY KEY, id TEXT NOT NULL, at INTEGER NOT NULL, "
        "refund INTEGER NOT NULL, card INTEGER NOT NULL, shift TEXT NOT NULL, cashier TEXT NOT NULL, "
        "year INTEGER NOT NULL, number INTEGER, total INTEGER)");
    tx.exec(numbers +
                ", sale(n, d, at) AS (SELECT i, i / ?3, (?2 + i / ?3) * 86400000 + 28800000 + i % ?3 * 120000 "
                "+ i * 7919 % 60000 FROM n) "
                "INSERT INTO sold (n, id, at, refund, card, shift, cashier, year) SELECT sale.n, " +
                uuid_sql("sale.at", "1") +
                ", sale.at, sale.n % 50 = 49, sale.n % 2 = 0, s.id, u.id, s.year FROM sale "
                "JOIN shifts s ON s.d = sale.d JOIN staff u ON u.i = sale.d % 5",
            sales, first_day, pos::bench::kSalesPerDay);
    tx.exec(
        "UPDATE sold SET number = x.number FROM (SELECT n, row_number() OVER (PARTITION BY year, refund ORDER BY n) "
        "AS number FROM sold) x WHERE x.n = sold.n");
    tx.exec(
        "CREATE TEMP TABLE lines (n INTEGER NOT NULL, l INTEGER NOT NULL, product INTEGER NOT NULL, "
        "quantity REAL NOT NULL, PRIMARY KEY (n, l))");
    tx.exec(
        "INSERT INTO lines SELECT s.n, l.value, (s.n * 13 + l.value * 101) % 300, "
        "CASE WHEN (s.n + l.value) % 4 = 0 THEN 2.0 ELSE 1.0 END "
        "FROM sold s JOIN (SELECT column1 AS value FROM (VALUES (0), (1), (2), (3), (4))) l ON l.value <= s.n * 31 % 5 "
        "WHERE NOT s.refund");
    tx.exec(
        "INSERT INTO lines SELECT n, 0, (SELECT product FROM lines p WHERE p.n = s.n - 40 AND p.l = 0), -1.0 "
        "FROM sold s WHERE refund");
    tx.exec(
        "UPDATE sold SET total = x.total FROM (SELECT l.n, CAST(sum(c.price * l.quantity) AS INTEGER) AS total "
        "FROM lines l JOIN catalogue c ON c.i = l.product GROUP BY l.n) x WHERE x.n = sold.n");
    tx.exec(
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
        "cashier_id, closure_id, notes) "
        "SELECT s.id, CASE WHEN s.refund THEN 'R' ELSE 'S' END || '-DEV1-' || printf('%02d', s.year % 100) || '-' || "
        "printf('%04d', s.number), " +
        time_sql("s.at") +
        ", s.total, CASE WHEN s.refund THEN 'REFUND' ELSE 'SALE' END, "
        "CASE WHEN s.refund THEN (SELECT p.id FROM sold p WHERE p.n = s.n - 40) END, s.cashier, s.shift, "
        "CASE WHEN s.refund THEN 'Částečná reklamace z účtenky' END FROM sold s ORDER BY s.n");
    tx.exec(
        "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
        "SELECT " +
        uuid_sql("s.at", "2 + l.l") +
        ", s.id, 'PRODUCT', c.id, 'Zboží ' || c.i, l.quantity, c.price, c.rate "
        "FROM lines l JOIN sold s ON s.n = l.n JOIN catalogue c ON c.i = l.product ORDER BY l.n, l.l");
    // The payment is taken while the cart is still open, the sale written at checkout; a card
    // payment's request to the card service just before it.
    tx.exec(
        "CREATE TEMP TABLE paid (n INTEGER PRIMARY KEY, id TEXT NOT NULL, at INTEGER NOT NULL, "
        "cart TEXT NOT NULL)");
    tx.exec("INSERT INTO paid SELECT n, " + uuid_sql("at - 5000 - n % 20000", "0") + ", at - 5000 - n % 20000, " +
            uuid_sql("at - 180000", "0") + " FROM sold");
    tx.exec(
        "INSERT INTO payments (id, method, amount, timestamp, external_id, terminal_status) "
        "SELECT p.id, CASE WHEN s.card THEN 'CARD' ELSE 'CASH' END, abs(s.total), " +
        time_sql("p.at") +
        ", CASE WHEN s.card THEN 'tr_' || substr(p.id, 25) END, CASE WHEN s.card THEN 'PAID' END "
        "FROM paid p JOIN sold s ON s.n = p.n ORDER BY p.n");
    tx.exec(
        "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) SELECT s.id, p.id, s.total "
        "FROM paid p JOIN sold s ON s.n = p.n ORDER BY p.n");
    tx.exec(
        "INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, created_at, "
        "state, external_id, payment_id, resolved_at) SELECT " +
        uuid_sql("p.at - 3000", "0") + ", 'PAYMENT', p.cart, s.cashier, s.total, " + uuid_sql("p.at - 3000", "1") +
        ", json_object('cartId', p.cart), " + time_sql("p.at - 3000") + ", 'DONE', 'tr_' || substr(p.id, 25), p.id, " +
        time_sql("p.at") + " FROM paid p JOIN sold s ON s.n = p.n WHERE s.card ORDER BY p.n");
    // Every series of every year goes on from its last number.
    tx.exec(
        "INSERT INTO sequences (name, value) "
        "SELECT CASE WHEN refund THEN 'R' ELSE 'S' END || '-DEV1-' || printf('%02d', year % 100), max(number) "
        "FROM sold GROUP BY year, refund "
        "UNION ALL SELECT 'C-DEV1-' || printf('%02d', year % 100), max(number) FROM shifts GROUP BY year "
        "UNION ALL SELECT t.type || '-DEV1-' || printf('%02d', s.year % 100), max(s.number) FROM shifts s, "
        "(SELECT 'IN' AS type UNION ALL SELECT 'OUT') t WHERE s.d < (SELECT max(d) FROM shifts) GROUP BY 1");
    for (const char* temp : {"paid", "lines", "sold", "shifts", "catalogue", "rates", "staff"})
        tx.exec(std::string("DROP TABLE temp.") + temp);
    tx.commit();
}

// The kept shop of `sales` sales (0: a new shop), made when missing.
fs::path history_database(std::int64_t sales) {
    const auto file = pos::bench::bench_data_folder() / ("checkout-v1-" + std::to_string(sales) + "-sales.db");
    if (!fs::exists(file)) {
        const auto part = fs::path(file.string() + ".part");
        fs::remove(part);
        std::fprintf(stderr, "making %s (once; kept for later runs)\n", file.c_str());
        pos::db::init_db(pos::db::database_url(part))->close();
        fill_history(part, sales);
        fs::rename(part, file);
    }
    return file;
}

// A copy of a kept shop opened as the register opens it, logged in as its manager.
struct Till {
    pos::test_support::TempDir dir;
    pos::db::PoolHandle pool;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;
    std::string user;
    std::vector<std::string> products;

    explicit Till(std::int64_t sales) {
        fs::copy_file(history_database(sales), dir.path() / "pos.db");
        pool = pos::db::init_db(pos::db::database_url(dir.path() / "pos.db"));
        user = pool->one<std::string>("SELECT id FROM users WHERE role = 'MANAGER'");
        products = pool->all<std::string>("SELECT id FROM products ORDER BY rowid LIMIT 5");
        state = std::make_shared<pos::AppState>(pool, pos::audit::init_audit_db(dir.path() / "audit.db"));
        state->set_current_user({user, "Vedoucí", pos::UserRole::Manager});
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
    }

    // The user's active cart: a piece of each of five products, paid in cash to the crown.
    void fill_cart() const {
        pool->transaction([&](pos::db::Transaction& tx) {
            const std::string cart = pos::new_id();
            const std::string now = pos::Time::now().text();
            tx.exec(
                "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES (?1, 'ACTIVE', ?2, ?2, ?3)",
                cart, now, user);
            for (int i = 0; i < kCartLines; ++i)
                tx.exec(
                    "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) "
                    "VALUES (?, ?, 'PRODUCT', ?, 1.0)",
                    pos::new_id(), cart, products[static_cast<std::size_t>(i)]);
            const std::int64_t total = pos::cart::load_cart(tx.connection(), pos::CartId(cart)).totalPriceGross;
            const std::string cash = pos::new_id();
            tx.exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', ?, ?)", cash, total, now);
            tx.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, cash);
        });
    }
};

int calls() {
    const char* full = std::getenv("POS_BENCH_FULL");
    return full != nullptr && std::string(full) == "1" ? 200 : 40;
}

void BM_CheckoutOnHistory(benchmark::State& st) {
    const Till fresh(0);
    const Till aged(2 * kCardPayments);
    const auto cards = aged.pool->one<std::int64_t>("SELECT count(*) FROM payments WHERE method = 'CARD'");
    using Clock = std::chrono::steady_clock;
    auto timed = [](std::vector<double>& into, auto&& way) {
        const auto t0 = Clock::now();
        way();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    for (auto _ : st) {
        std::vector<double> new_shop, old_shop, new_bare, old_bare;
        auto round = [&](bool keep) {
            std::vector<double> ignored;
            for (const Till* c : {&fresh, &aged}) {
                c->fill_cart();
                timed(keep ? (c == &fresh ? new_shop : old_shop) : ignored,
                      [&] { pos::bench::call(st, *c->dispatcher, "checkout", "{}"); });
            }
            for (const Till* c : {&fresh, &aged}) {
                c->fill_cart();
                timed(keep ? (c == &fresh ? new_bare : old_bare) : ignored,
                      [&] { pos::bench::bare_checkout(*c->pool, c->user); });
            }
        };
        // One untimed round warms the statement caches of the connections.
        round(false);
        for (int i = 0; i < calls(); ++i) round(true);
        const auto n = pos::bench::figures(new_shop), h = pos::bench::figures(old_shop);
        const auto nb = pos::bench::figures(new_bare), hb = pos::bench::figures(old_bare);
        pos::bench::twin_counters(st, "new", n, "hist", h);
        st.counters["sql_new_med"] = nb.median;
        st.counters["sql_new_p95"] = nb.p95;
        st.counters["sql_hist_med"] = hb.median;
        st.counters["sql_hist_p95"] = hb.p95;
    }
    st.counters["card_payments"] = static_cast<double>(cards);
    st.SetLabel("5 lines in cash; " + std::to_string(cards) + " card payments beside a new shop");
}

BENCHMARK(BM_CheckoutOnHistory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
