#pragma once
// What the cart tests share: a register with a logged-in cashier, two VAT rates, catalogue
// items written straight into the tables, and calls through the real dispatcher.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "cart/queries.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "payments/queries.hpp"
#include "support/test_app.hpp"

namespace pos::cart::testing {

using nlohmann::json;
using test_support::TestApp;

// The message of the AppError `f` throws, or "(no error)".
inline std::string db_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return "(no error)";
}

struct Register {
    TestApp app;
    SessionUser user;

    Register() : user(app.login_cashier("Jana")) {
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0)");
    }

    void product(const std::string& id, std::int64_t price, const std::string& type = "GOODS", bool variable = false,
                 const std::string& tax = "t21") {
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) "
            "VALUES (:id, :name, :price, :type, :tax, :variable)",
            db::arg(":id", id), db::arg(":name", "Zboží " + id), db::arg(":price", price), db::arg(":type", type),
            db::arg(":tax", tax), db::arg(":variable", variable));
    }
    void customer(const std::string& id, std::int64_t balance, const char* given = "Jana",
                  const char* family = "Nová") {
        app.db()->exec("INSERT INTO customers (id, given_name, family_name, credit_balance) VALUES (?, ?, ?, ?)", id,
                       given ? std::optional<std::string>(given) : std::nullopt,
                       family ? std::optional<std::string>(family) : std::nullopt, balance);
    }

    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    // The error text of a call that must fail.
    std::string fails(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_FALSE(r.ok) << command << " succeeded: " << r.json;
        return r.error();
    }

    json cart() { return ok("find_cart"); }
    // The reply as the page receives it, keys in the order written.
    std::string cart_text() {
        auto r = app.call("find_cart");
        EXPECT_TRUE(r.ok) << r.json;
        return r.text;
    }
    std::string cart_id() { return cart()["id"].get<std::string>(); }

    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    std::int64_t balance(const std::string& customer = "c1") {
        return app.db()->one<std::int64_t>("SELECT credit_balance FROM customers WHERE id = ?", customer);
    }

    // A card payment as the card terminal puts it into the cart: the row with its status and
    // the service's id, and the link, in one transaction.
    std::string card_payment(const std::string& cart, std::int64_t amount, TerminalStatus status) {
        std::string id = new_id();
        app.db()->transaction([&](db::Transaction& tx) {
            payments::insert_card_payment(tx.connection(), PaymentId(id), amount, Time::now(), status, "tr_" + id);
            add_payment_to_cart(tx.connection(), CartId(cart), PaymentId(id), UserId(user.id));
        });
        return id;
    }

    // A line written straight into the table as a refund against a receipt leaves it: with the
    // receipt's name, unit price and VAT rate.
    std::string refund_line(const std::string& cart, const std::string& kind, const std::optional<std::string>& product,
                            std::int64_t unit_price, double quantity = 1.0) {
        std::string id = new_id();
        app.db()->exec(
            "INSERT INTO cart_items (id, cart_id, item_type, product_id, name, unit_price_gross, tax_id, "
            "quantity) VALUES (:id, :cart, :kind, :product, 'Z účtenky', :price, 't12', :quantity)",
            db::arg(":id", id), db::arg(":cart", cart), db::arg(":kind", kind), db::arg(":product", product),
            db::arg(":price", unit_price), db::arg(":quantity", quantity));
        return id;
    }

    // A sale row (a receipt) without the shift and cashier behind it.
    std::string sale(const std::string& number) {
        auto conn = db::Connection::open({app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        std::string id = new_id();
        conn->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES (:id, :number, '2026-03-01T12:00:00Z', 1000, 'SALE', 'u', 'z')",
            db::arg(":id", id), db::arg(":number", number));
        return id;
    }
};

}  // namespace pos::cart::testing
