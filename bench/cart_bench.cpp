// Reading a large cart: find_cart through the command dispatcher beside the three statements it
// reads the cart with, stepped bare on the same database in the same run
// (bench/side_by_side.hpp prints both figures on the row).
//
// One ACTIVE cart of 1,000 lines, a third of each kind (catalogue items, free-text items,
// vouchers, each line its own product or name, quantities with fractions) and 20 payments
// (cash, QR, paid card payments and refund-style cash payments with a parent), among 200 other
// carts of other users with 20 lines each, generated once with a fixed seed. No ANALYZE, as in
// a shop's database; the row marked `analyzed` repeats the case on the same data with
// statistics, so a plan that only statistics give shows as the difference between the two.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "cart/queries.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "side_by_side.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"

namespace {

constexpr int kCalls = 40;
constexpr int kLines = 1000;
constexpr int kPayments = 20;
constexpr int kOtherCarts = 200;
constexpr const char* kCart = "cart-bench";

struct Register {
    pos::test_support::TempDb db;
    pos::test_support::TempDir audit_dir;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;

    explicit Register(bool analyzed) {
        std::mt19937_64 rng(20260417);
        db.pool()->transaction([&](pos::db::Transaction& tx) {
            tx.exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0)");
            tx.exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', 'x')");
            tx.exec(
                "INSERT INTO carts (id, status, created_at, updated_at, owner_id) "
                "VALUES (?, 'ACTIVE', '2026-04-01T08:00:00.000Z', '2026-04-01T08:00:00.000Z', 'u1')",
                kCart);
            auto product = tx.connection().prepare(
                "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) VALUES (?, ?, ?, ?, ?, "
                "?)");
            auto line = tx.connection().prepare(
                "INSERT INTO cart_items (id, cart_id, item_type, product_id, name, unit_price_gross, tax_id, quantity) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            auto add_line = [&](const std::string& cart, int i) {
                const std::string n = cart + "-" + std::to_string(i);
                const std::int64_t price = 100 + static_cast<std::int64_t>(rng() % 100'000);
                const double quantity = static_cast<double>(1 + rng() % 8) / 2;
                const char* tax = rng() % 3 == 0 ? "t12" : "t21";
                line.reset();
                switch (i % 3) {
                    case 0:
                        product.reset();
                        product.bind_all("p" + n, "Zboží " + n, price, "GOODS", tax, 0);
                        product.run();
                        line.bind_all("l" + n, cart, "PRODUCT", "p" + n, nullptr, nullptr, nullptr, quantity);
                        break;
                    case 1: line.bind_all("l" + n, cart, "MANUAL", nullptr, "Práce " + n, price, tax, quantity); break;
                    default: {
                        const bool variable = rng() % 2 == 0;
                        product.reset();
                        product.bind_all("v" + n, "Poukaz " + n, price, "VOUCHER", tax, variable);
                        product.run();
                        line.bind_all("l" + n, cart, "VOUCHER", "v" + n, nullptr,
                                      variable ? std::optional<std::int64_t>(price * 2) : std::nullopt, nullptr,
                                      std::floor(quantity));
                    }
                }
                line.run();
            };
            for (int i = 0; i < kLines; ++i) add_line(kCart, i);
            for (int c = 0; c < kOtherCarts; ++c) {
                const std::string cart = "other-" + std::to_string(c);
                tx.exec(
                    "INSERT INTO carts (id, status, created_at, updated_at, owner_id) "
                    "VALUES (?, 'PARKED', '2026-04-01T08:00:00.000Z', '2026-04-01T08:00:00.000Z', 'u1')",
                    cart);
                for (int i = 0; i < 20; ++i) add_line(cart, i);
            }
            for (int i = 0; i < kPayments; ++i) {
                const std::string id = "pay-" + std::to_string(i);
                const std::string at = "2026-04-01T09:" + std::to_string(10 + i) + ":00Z";
                const std::int64_t amount = 1000 + static_cast<std::int64_t>(rng() % 10'000);
                switch (i % 4) {
                    case 0:
                        tx.exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', ?, ?)", id,
                                amount, at);
                        break;
                    case 1:
                        tx.exec(
                            "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
                            "VALUES (?1, 'QR', ?2, ?3, 'PENDING', ?1)",
                            id, amount, at);
                        break;
                    case 2:
                        tx.exec(
                            "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
                            "VALUES (?1, 'CARD', ?2, ?3, 'PAID', 'tr_' || ?1)",
                            id, amount, at);
                        break;
                    default:
                        tx.exec(
                            "INSERT INTO payments (id, method, amount, timestamp) VALUES (?1 || '-orig', 'CASH', "
                            "?2, ?3)",
                            id, amount, at);
                        tx.exec(
                            "INSERT INTO payments (id, method, amount, timestamp, parent_payment_id) "
                            "VALUES (?1, 'CASH', ?2, ?3, ?1 || '-orig')",
                            id, amount / 2, at);
                }
                tx.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", kCart, id);
            }
        });
        if (analyzed) db.pool()->exec("ANALYZE");
        state = std::make_shared<pos::AppState>(db.pool(), pos::audit::init_audit_db(audit_dir.path() / "audit.db"));
        state->set_current_user({"u1", "Jana", pos::UserRole::Cashier});
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
    }
};

void BM_FindCart(benchmark::State& st) {
    Register r(st.range(0) != 0);
    std::size_t bytes = 0;
    std::int64_t rows = 0;
    pos::bench::run_side_by_side(
        st, kCalls, [&] { bytes = pos::bench::call(st, *r.dispatcher, "find_cart", "{}"); },
        [&] {
            auto conn = r.db.pool()->acquire();
            rows = 0;
            for (auto sql : {pos::cart::kCartLinesSql, pos::cart::kCartPaymentsSql, pos::cart::kCartHeaderSql}) {
                auto statement = conn->prepare(sql);
                statement.bind_all(kCart);
                while (statement.step()) ++rows;
            }
        });
    st.counters["rows"] = static_cast<double>(rows);
    st.counters["reply_bytes"] = static_cast<double>(bytes);
    st.SetLabel("1,000 lines, 20 payments");
}

BENCHMARK(BM_FindCart)
    ->ArgName("analyzed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
