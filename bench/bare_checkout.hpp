#pragma once
// The bare checkout that checkout benches time the command beside (sales_bench,
// checkout_history_bench).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "cart/queries.hpp"
#include "closures/queries.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "vouchers/queries.hpp"

namespace pos::bench {

// The bare checkout: the statements the command runs, in its order, the two reads it makes
// before its transaction (the open shift, the user's cart) taken into the one transaction.
inline const std::string kOpenShiftSql = "SELECT " + std::string(closures::kClosureColumns) +
                                         " FROM closures WHERE status = 'OPEN' ORDER BY opened_at DESC LIMIT 1";

struct BareSale {
    std::string id;
    std::int64_t total = 0;
    std::size_t lines = 0;
    std::int64_t vouchers = 0;
};

inline BareSale bare_checkout(db::Pool& pool, const std::string& user) {
    auto conn = pool.acquire();
    auto tx = conn.begin();
    auto& c = tx.connection();
    const auto shift = c.one<std::string>(kOpenShiftSql);
    const auto cart = c.one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE' AND owner_id = ?", user);
    c.one("SELECT 1 FROM carts WHERE id = ? AND owner_id = ? AND status = 'ACTIVE'", cart, user);
    const auto lines = c.query(cart::kCartLinesSql, cart);
    const auto payments = c.query(cart::kCartPaymentsSql, cart);
    c.one(cart::kCartHeaderSql, cart);
    c.one("SELECT transaction_type, parent_sale_id FROM carts WHERE id = ?", cart);
    std::int64_t total = 0;
    for (const auto& line : lines) total += line.get<std::int64_t>(7);

    c.one("SELECT status FROM closures WHERE id = ?", shift);
    const auto [device, prefix] =
        c.one<std::tuple<std::string, std::string>>("SELECT device_id, sale_prefix FROM settings WHERE id = 1");
    const auto period = c.one<std::string>(
        "SELECT f.code FROM closures c JOIN fiscal_periods f ON f.id = c.fiscal_period_id WHERE c.id = ?", shift);
    const std::string series = prefix + "-" + device + "-" + period;
    const auto counter = c.one<std::int64_t>(
        "INSERT INTO sequences (name, value) VALUES (?, 1) "
        "ON CONFLICT (name) DO UPDATE SET value = value + 1 RETURNING value",
        series);
    const std::string sale = new_id();
    const std::string time = Time::now().text();
    c.exec(
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, "
        "cashier_id, closure_id, notes, customer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        sale, closures::sequence_number_text(series, counter), time, total, "SALE", nullptr, user, shift, nullptr,
        nullptr);
    std::int64_t vouchers = 0;
    for (const auto& line : lines) {
        const auto kind = line.get<std::string>(0);
        const auto product = line.get<std::optional<std::string>>(3);
        const auto quantity = line.get<double>(4);
        const auto rate = line.get<double>(5);
        const auto price = line.get<std::int64_t>(6);
        const std::string id = new_id();
        c.exec(
            "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            id, sale, kind, product, line.get<std::string>(2), quantity, price, rate);
        if (kind != "VOUCHER") continue;
        for (int piece = 0; piece < static_cast<int>(std::trunc(quantity)); ++piece, ++vouchers)
            c.exec(
                "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
                "tax_rate, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, 'ACTIVE', ?7)",
                new_id(), vouchers::generate_voucher_code(), product, id, price, rate, time);
    }
    for (const auto& payment : payments)
        c.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, ?)", sale,
               payment.get<std::string>(0), payment.get<std::int64_t>(2));
    const auto taken = c.all<std::string>("SELECT payment_id FROM cart_payments WHERE cart_id = ?", cart);
    c.exec("DELETE FROM cart_items WHERE cart_id = ?", cart);
    c.exec("DELETE FROM cart_payments WHERE cart_id = ?", cart);
    c.exec("DELETE FROM carts WHERE id = ?", cart);
    for (const auto& id : taken)
        c.one(
            "SELECT EXISTS (SELECT 1 FROM cart_payments WHERE payment_id = ?1) "
            "OR EXISTS (SELECT 1 FROM sale_payments WHERE payment_id = ?1)",
            id);
    tx.commit();
    return {sale, total, lines.size(), vouchers};
}

}  // namespace pos::bench
