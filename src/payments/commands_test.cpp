// Payment records handed in complete with their allocations, and the card terminal's state of
// a payment.
#include <string>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::payments {
namespace {

using nlohmann::json;
using test_support::TestApp;

const json kAt = json::array({2026, 91, 10, 0, 0, 0, 0, 0, 0});

json cash(const std::string& id, std::int64_t amount, json at = kAt) {
    return {{"method", "CASH"}, {"id", id}, {"amount", amount}, {"timestamp", std::move(at)}};
}

struct Payments {
    TestApp app;
    std::string sale;

    Payments() {
        app.login_cashier("Jana");
        auto conn = db::Connection::open({app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        sale = "00000000-0000-7000-8000-0000000000aa";
        conn->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES (?, 'S-1', '2026-04-01T10:00:00Z', 1000, 'SALE', 'u', 'z')",
            sale);
    }
    test_support::CallResult add(json payments, json allocations = json::array()) {
        return app.call("add_payments", {{"payments", std::move(payments)}, {"salePayments", std::move(allocations)}});
    }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
};

TEST(AddPayments, StoresRecordsAndAllocationsTogether) {
    Payments p;
    ASSERT_TRUE(p.add(json::array()).ok);
    EXPECT_EQ(p.app.last_audit().action, "PAYMENTS_ADDED");
    EXPECT_EQ(p.app.last_audit().details, R"({"paymentsCount":0,"salePaymentsCount":0})");

    auto r = p.add(json::array({cash("y1", 1000)}),
                   json::array({{{"saleId", p.sale}, {"paymentId", "y1"}, {"allocatedAmount", 1000}}}));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(p.app.db()->one<std::string>("SELECT timestamp FROM payments WHERE id = 'y1'"), "2026-04-01T10:00:00Z");
    EXPECT_EQ(p.count("SELECT allocated_amount FROM sale_payments WHERE payment_id = 'y1'"), 1000);
    EXPECT_EQ(p.app.last_audit().details, R"({"paymentsCount":1,"salePaymentsCount":1})");

    // Any failing record stores none of the call's records and writes no entry.
    const auto audits = p.app.audit_count();
    struct Case {
        const char* what;
        json payments;
        json allocations;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"an allocation to no sale", json::array({cash("y2", 10)}),
              json::array({{{"saleId", "no-sale"}, {"paymentId", "y2"}, {"allocatedAmount", 10}}}),
              "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
             {"an id stored already", json::array({cash("y2", 10), cash("y1", 10)}), json::array(),
              "error returned from database: (code: 1555) UNIQUE constraint failed: payments.id"},
             {"a time RFC 3339 cannot write", json::array({cash("y2", 10, {2026, 1, 0, 0, 0, 0, 24, 0, 0})}),
              json::array(), "encountered unexpected or invalid data: Čas platby nelze zapsat ve tvaru RFC 3339."},
         }) {
        SCOPED_TRACE(c.what);
        const auto failed = p.add(c.payments, c.allocations);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE id = 'y2'"), 0);
    }
    EXPECT_EQ(p.app.audit_count(), audits);
}

TEST(AddPayments, WhatEachMethodKeeps) {
    Payments p;
    auto r = p.add(json::array({
        {{"method", "QR"}, {"id", "q1"}, {"amount", 500}, {"timestamp", kAt}, {"qrStatus", "MATCHED"}, {"vs", "12345"}},
        {{"method", "CARD"},
         {"id", "k1"},
         {"amount", 700},
         {"timestamp", {2026, 91, 10, 0, 0, 500000000, 1, 0, 0}},
         {"terminalStatus", "PAID"},
         {"externalId", "tr_1"}},
        {{"method", "CREDIT"}, {"id", "c1"}, {"amount", 100}, {"timestamp", kAt}},
    }));
    ASSERT_TRUE(r.ok) << r.json;
    const auto [vs, qr_status] =
        p.app.db()->one<std::tuple<std::string, std::string>>("SELECT vs, qr_status FROM payments WHERE id = 'q1'");
    EXPECT_NE(vs, "12345");
    EXPECT_EQ(vs.size(), 10u);
    EXPECT_EQ(qr_status, "MATCHED");
    EXPECT_EQ((p.app.db()->one<std::tuple<std::string, std::string, std::string>>(
                  "SELECT timestamp, terminal_status, external_id FROM payments WHERE id = 'k1'")),
              std::make_tuple(std::string("2026-04-01T10:00:00.5+01:00"), std::string("PAID"), std::string("tr_1")));
    // No credit moves and nothing else is touched.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);

    // The card's state, with its message once the terminal has written one.
    auto status = p.app.call("get_payment_status", {{"paymentId", "k1"}});
    ASSERT_TRUE(status.ok) << status.json;
    EXPECT_EQ(status.text, R"({"status":"PAID","message":null})");
    p.app.db()->exec("UPDATE payments SET message = 'Schváleno' WHERE id = 'k1'");
    p.app.log_out();
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "k1"}}).text,
              R"({"status":"PAID","message":"Schváleno"})");
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "c1"}}).error(), "Platba nemá stav terminálu");
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "nothing"}}).error(),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(p.add(json::array()).error(), "Authentication failed");
}

}  // namespace
}  // namespace pos::payments
