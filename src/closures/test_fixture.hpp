#pragma once
// Helpers the shift and cash-movement tests share: a fiscal period, shifts and movements
// through the real commands, and sales with their payment allocations written straight into
// the tables the way checkout stores them (a refund's total and allocations negative).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::closures::testing {

using nlohmann::json;
using test_support::TestApp;

inline std::string add_period(TestApp& app, const std::string& code = "2026", const std::string& name = "Rok 2026",
                              const std::string& status = "OPEN") {
    std::string id = new_id();
    app.db()->exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "VALUES (:id, :code, :name, '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', :status)",
        db::arg(":id", id), db::arg(":code", code), db::arg(":name", name), db::arg(":status", status));
    return id;
}

inline json open_shift(TestApp& app, const std::string& user, const std::string& period,
                       const std::string& at = "2026-03-01T08:00:00Z", std::int64_t starting_cash = 0) {
    auto r = app.call(
        "open_closure",
        {{"data",
          {{"openedAt", at}, {"openedBy", user}, {"fiscalPeriodId", period}, {"startingCash", starting_cash}}}});
    EXPECT_TRUE(r.ok) << r.json;
    return r.json;
}

inline test_support::CallResult close_shift(TestApp& app, const std::string& id, const std::string& user,
                                            std::int64_t actual_cash, const std::string& at = "2026-03-01T18:00:00Z") {
    return app.call("close_closure",
                    {{"id", id}, {"data", {{"closedAt", at}, {"closedBy", user}, {"actualCash", actual_cash}}}});
}

inline test_support::CallResult add_movement(TestApp& app, const std::string& closure, const std::string& user,
                                             const std::string& type, std::int64_t amount,
                                             const std::string& note = "drobné",
                                             const std::string& at = "2026-03-01T10:00:00Z") {
    return app.call("add_cash_movement", {{"data",
                                           {{"type", type},
                                            {"amount", amount},
                                            {"note", note},
                                            {"timestamp", at},
                                            {"cashierId", user},
                                            {"closureId", closure}}}});
}

// One sale (or, with a negative sign, refund) of a shift and its allocations by method.
struct Allocation {
    std::string method;
    std::int64_t amount;
};

// Written on a connection of its own without foreign keys, so a voucher payment can name a
// voucher without the catalogue behind it.
inline std::string add_sale(TestApp& app, const std::string& closure, const std::string& cashier,
                            const std::vector<Allocation>& allocations, bool refund = false) {
    auto conn = db::Connection::open({app.db_file()});
    conn->exec("PRAGMA foreign_keys = OFF");
    std::int64_t total = 0;
    for (const auto& a : allocations) total += a.amount;
    std::string sale = new_id();
    conn->transaction([&](db::Transaction& tx) {
        tx.exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES (:id, :sequence_number, '2026-03-01T12:00:00Z', :total_amount, "
            ":transaction_type, :cashier_id, :closure_id)",
            db::arg(":id", sale), db::arg(":sequence_number", "S-" + sale), db::arg(":total_amount", total),
            db::arg(":transaction_type", refund ? "REFUND" : "SALE"), db::arg(":cashier_id", cashier),
            db::arg(":closure_id", closure));
        for (const auto& a : allocations) {
            std::string payment = new_id();
            std::optional<std::string> voucher;
            if (a.method == "VOUCHER") voucher = "voucher-" + payment;
            tx.exec(
                "INSERT INTO payments (id, method, amount, timestamp, voucher_id) "
                "VALUES (:id, :method, :amount, '2026-03-01T12:00:00Z', :voucher_id)",
                db::arg(":id", payment), db::arg(":method", a.method), db::arg(":amount", a.amount),
                db::arg(":voucher_id", voucher));
            tx.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, ?)", sale, payment,
                    a.amount);
        }
    });
    return sale;
}

inline std::int64_t counter(TestApp& app, const std::string& name) {
    return app.db()->optional<std::int64_t>("SELECT value FROM sequences WHERE name = ?", name).value_or(0);
}

inline std::int64_t count(TestApp& app, const std::string& sql) { return app.db()->one<std::int64_t>(sql); }

}  // namespace pos::closures::testing
