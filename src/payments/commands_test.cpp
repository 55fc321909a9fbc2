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

// The nine numbers are year, day of the year, hour, minute, second, nanosecond and the offset's
// hours, minutes and seconds. Day 91 of 2026 is 1 April (31 + 28 + 31 = 90 days lie before it), so
// this one is stored as 2026-04-01T10:00:00Z.
const json kAt = json::array({2026, 91, 10, 0, 0, 0, 0, 0, 0});

json cash(const std::string& id, std::int64_t amount, json at = kAt) {
    return {{"method", "CASH"}, {"id", id}, {"amount", amount}, {"timestamp", std::move(at)}};
}

struct Payments {
    TestApp app;
    std::string sale;

    std::string other;  // a sale of 100000 with nothing allocated

    Payments() {
        app.login_manager("Jana");
        sale = add_sale("00000000-0000-7000-8000-0000000000aa", "SALE", 1000);
        other = add_sale("00000000-0000-7000-8000-0000000000bb", "SALE", 100000);
    }
    json to(const std::string& sale_id, const std::string& payment, std::int64_t amount) const {
        return {{"saleId", sale_id}, {"paymentId", payment}, {"allocatedAmount", amount}};
    }
    // A numbered document without the shift and cashier behind it.
    std::string add_sale(const std::string& id, const std::string& type, std::int64_t total) {
        // The cashier 'u' and the closure 'z' exist nowhere, so foreign keys must be off for this
        // insert. SQLite keeps that setting per connection, and a separate connection leaves the
        // app's own as they are.
        auto conn = db::Connection::open({app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        conn->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES (?, ?, '2026-04-01T10:00:00Z', ?, ?, 'u', 'z')",
            id, "S-" + id, total, type);
        return id;
    }
    test_support::CallResult add(json payments, json allocations = json::array()) {
        return app.call("add_payments", {{"payments", std::move(payments)}, {"salePayments", std::move(allocations)}});
    }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
};

TEST(AddPayments, StoresRecordsAndAllocationsTogether) {
    Payments p;
    // An empty call is accepted and still leaves an audit entry, with empty lists and counts of
    // zero.
    ASSERT_TRUE(p.add(json::array()).ok);
    EXPECT_EQ(p.app.last_audit().action, "PAYMENTS_ADDED");
    EXPECT_EQ(p.app.last_audit().details,
              R"({"payments":[],"paymentsCount":0,"salePayments":[],"salePaymentsCount":0})");

    auto r = p.add(json::array({cash("y1", 1000)}),
                   json::array({{{"saleId", p.sale}, {"paymentId", "y1"}, {"allocatedAmount", 1000}}}));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(p.app.db()->one<std::string>("SELECT timestamp FROM payments WHERE id = 'y1'"), "2026-04-01T10:00:00Z");
    EXPECT_EQ(p.count("SELECT allocated_amount FROM sale_payments WHERE payment_id = 'y1'"), 1000);
    // The entry holds a payment's amount, method and id but not its time. The text is compared
    // whole, so an added field or another key order fails here.
    EXPECT_EQ(p.app.last_audit().details,
              R"({"payments":[{"amount":1000,"method":"CASH","paymentId":"y1"}],"paymentsCount":1,)"
              R"("salePayments":[{"allocatedAmount":1000,"paymentId":"y1","saleId":")" +
                  p.sale + R"("}],"salePaymentsCount":1})");

    // Any failing record stores none of the call's records and writes no entry.
    const auto audits = p.app.audit_count();
    struct Case {
        const char* what;
        json payments;
        json allocations;
        std::string error;
    };
    // In the second case y2 is valid and stands before the clashing y1, so a missing y2 shows that
    // a record already handled is undone. The third has an offset of 24 hours, while RFC 3339
    // allows offset hours only up to 23.
    for (const auto& c : std::vector<Case>{
             {"an allocation to no sale", json::array({cash("y2", 10)}),
              json::array({{{"saleId", "no-sale"}, {"paymentId", "y2"}, {"allocatedAmount", 10}}}),
              "Doklad, ke kterému se má platba přiřadit, nebyl nalezen."},
             {"an id stored already", json::array({cash("y2", 10), cash("y1", 10)}),
              json::array({p.to(p.other, "y2", 10), p.to(p.other, "y1", 10)}),
              "error returned from database: (code: 1555) UNIQUE constraint failed: payments.id"},
             {"a time RFC 3339 cannot write", json::array({cash("y2", 10, {2026, 1, 0, 0, 0, 0, 24, 0, 0})}),
              json::array({p.to(p.other, "y2", 10)}),
              "encountered unexpected or invalid data: Čas platby nelze zapsat ve tvaru RFC 3339."},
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
                       {{"method", "QR"},
                        {"id", "q1"},
                        {"amount", 500},
                        {"timestamp", kAt},
                        {"qrStatus", "MATCHED"},
                        {"vs", "12345"}},
                       {{"method", "CARD"},
                        {"id", "k1"},
                        {"amount", 700},
                        {"timestamp", {2026, 91, 10, 0, 0, 500000000, 1, 0, 0}},
                        {"terminalStatus", "PAID"},
                        {"externalId", "tr_1"}},
                       {{"method", "CREDIT"}, {"id", "c1"}, {"amount", 100}, {"timestamp", kAt}},
                   }),
                   json::array({p.to(p.other, "q1", 500), p.to(p.other, "k1", 700), p.to(p.other, "c1", 100)}));
    ASSERT_TRUE(r.ok) << r.json;
    const auto [vs, qr_status] =
        p.app.db()->one<std::tuple<std::string, std::string>>("SELECT vs, qr_status FROM payments WHERE id = 'q1'");
    // The symbol handed in is not kept: a fresh one of ten digits, six for the date and four
    // drawn, takes its place, whereas the status handed in is stored.
    EXPECT_NE(vs, "12345");
    EXPECT_EQ(vs.size(), 10u);
    EXPECT_EQ(qr_status, "MATCHED");
    // The time keeps its own offset of one hour rather than being turned into UTC, and 500000000
    // nanoseconds come out as .5.
    EXPECT_EQ((p.app.db()->one<std::tuple<std::string, std::string, std::string>>(
                  "SELECT timestamp, terminal_status, external_id FROM payments WHERE id = 'k1'")),
              std::make_tuple(std::string("2026-04-01T10:00:00.5+01:00"), std::string("PAID"), std::string("tr_1")));
    // No credit moves and nothing else is touched.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);

    // The card's state, with its message once the terminal has written one.
    auto status = p.app.call("get_payment_status", {{"paymentId", "k1"}});
    ASSERT_TRUE(status.ok) << status.json;
    EXPECT_EQ(status.text, R"({"status":"PAID","message":null})");
    // The message is written straight into the row in place of the terminal. Logging out before
    // the next read shows that the state can be asked for without a login; the last check of this
    // test shows that payments cannot be added that way.
    p.app.db()->exec("UPDATE payments SET message = 'Schváleno' WHERE id = 'k1'");
    p.app.log_out();
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "k1"}}).text,
              R"({"status":"PAID","message":"Schváleno"})");
    // A stored payment without a terminal status gets the command's own refusal, an unknown id the
    // database's error for a missing row.
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "c1"}}).error(), "Platba nemá stav terminálu");
    EXPECT_EQ(p.app.call("get_payment_status", {{"paymentId", "nothing"}}).error(),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(p.add(json::array()).error(), "Authentication failed");
}

TEST(AddPayments, OnlyAManagerAddsThem) {
    Payments p;
    p.app.login_cashier("Petr");
    // The record is also negative and allocated nowhere, each a reason for refusal of its own.
    // Getting the login error instead shows that the role is checked before the records.
    EXPECT_EQ(p.add(json::array({cash("y1", -500)})).error(), "Authentication failed");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments"), 0);
}

// Allocations keep a document's sign and never take it past its total: a sale of 1000 and a
// refund of -500, each with `before` allocated already.
TEST(AddPayments, AllocationsStayWithinTheirDocument) {
    struct Case {
        const char* what;
        const char* type;
        std::int64_t before;
        std::vector<std::int64_t> allocations;  // in one call
        std::string error;                      // "" for stored
    };
    const std::string past = "Přiřazené platby by přesáhly celkovou částku dokladu.";
    const std::string sign = "Přiřazená částka musí mít znaménko dokladu: u prodeje kladné, u vratky záporné.";
    // 400 + 600 reaches the total of 1000 and is accepted, 400 + 601 is not. 600 and 401 each fit
    // alone, so their refusal shows that allocations of one call count together. Taking 1 off a
    // fully paid sale would leave 999, within the total, so the sign alone refuses it; zero passes
    // even on a full sale. Refunds mirror this below zero: -200 - 300 = -500 fits, -501 does not.
    const Case cases[] = {
        {"a sale paid up to its total", "SALE", 400, {600}, ""},
        {"a sale paid one unit past it", "SALE", 400, {601}, past},
        {"two allocations of one call past it", "SALE", 0, {600, 401}, past},
        {"a sale allocated nothing", "SALE", 1000, {0}, ""},
        {"money taken off a sale", "SALE", 1000, {-1}, sign},
        {"a refund paid out to its total", "REFUND", -200, {-300}, ""},
        {"a refund paid out one unit past it", "REFUND", -200, {-301}, past},
        {"a refund allocated a positive amount", "REFUND", -500, {1}, sign},
    };
    Payments p;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first letter of the type picks the total: 1000 for SALE, -500 for REFUND. A new
        // document per case keeps earlier allocations out of the sum.
        const std::string sale = p.add_sale("sale-" + std::to_string(++n), c.type, c.type[0] == 'S' ? 1000 : -500);
        if (c.before != 0) {
            const std::string id = "before-" + std::to_string(n);
            // A payment's amount is positive even on a refund, where only the allocation is
            // negative: 200 paid out covers an allocation of -200 in full.
            ASSERT_TRUE(p.add(json::array({cash(id, std::abs(c.before))}),
                              json::array({{{"saleId", sale}, {"paymentId", id}, {"allocatedAmount", c.before}}}))
                            .ok);
        }
        json payments = json::array();
        json allocations = json::array();
        for (std::size_t i = 0; i < c.allocations.size(); ++i) {
            const std::string id = "p-" + std::to_string(n) + "-" + std::to_string(i);
            payments.push_back(cash(id, std::abs(c.allocations[i])));
            allocations.push_back({{"saleId", sale}, {"paymentId", id}, {"allocatedAmount", c.allocations[i]}});
        }
        // Taken after the earlier allocation has been stored, so that call's audit entry is not
        // counted.
        const auto audits = p.app.audit_count();
        const auto r = p.add(payments, allocations);
        EXPECT_EQ(r.error(), c.error);
        // The hyphen before the percent sign keeps case 1 from matching the ids of a case 10, and
        // payments named before-... stay out of the count.
        const auto stored = p.count("SELECT COUNT(*) FROM payments WHERE id LIKE 'p-" + std::to_string(n) + "-%'");
        EXPECT_EQ(stored, c.error.empty() ? static_cast<std::int64_t>(c.allocations.size()) : 0);
        EXPECT_EQ(p.app.audit_count(), audits + (c.error.empty() ? 1 : 0));
    }
}

// Payment amounts and allocations are read by the money reader, both sides of its bound; a
// negative payment row, within the bound, is refused as no payment the register makes.
TEST(AddPayments, AmountsWithinTheMoneyBound) {
    struct Case {
        std::int64_t amount;
        std::int64_t allocated;
        std::string error;
    };
    // The bound of 999'999'999'999 reads as 9 999 999 999,99 Kč, so amounts count hundredths of a
    // koruna. Non-breaking spaces part the groups, and the comparison needs them exactly.
    const std::string money =
        "Částka musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do "
        "9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.";
    // The last two cases have a valid amount of 1, so the refusal must come from the allocation;
    // it also differs from the amount, yet the bound is what gets reported. The case at the
    // negative bound passes the money reader and stops at the payment's own sign.
    const Case cases[] = {
        {999'999'999'999, 999'999'999'999, ""},
        {1'000'000'000'000, 1'000'000'000'000, money},
        {-1'000'000'000'000, -1'000'000'000'000, money},
        {-999'999'999'999, -999'999'999'999, "Částka platby nesmí být záporná."},
        {1, 1'000'000'000'000, money},
        {1, -1'000'000'000'000, money},
    };
    Payments p;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.amount) + " / " + std::to_string(c.allocated));
        const std::string id = "m" + std::to_string(++n);
        // The total equals the upper bound, so the first case fills the sale exactly and does not
        // go past it.
        const std::string sale = p.add_sale("big-" + id, "SALE", 999'999'999'999);
        EXPECT_EQ(p.add(json::array({cash(id, c.amount)}), json::array({p.to(sale, id, c.allocated)})).error(),
                  c.error);
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE id = '" + id + "'"), c.error.empty() ? 1 : 0);
    }
}

// Every record of a call goes to exactly one sale in its whole amount, an allocation names a
// record of the same call, and a voucher is paid with only in the cart.
TEST(AddPayments, EachRecordBelongsToOneSaleInFull) {
    const std::string refused = "Každá platba musí být celou svou částkou přiřazena právě jednomu dokladu.";
    Payments p;
    const std::string stored_before = "y0";
    // Stored through the command, so the later case names a payment that exists and is allocated,
    // not merely an unknown id.
    ASSERT_TRUE(p.add(json::array({cash(stored_before, 10)}), json::array({p.to(p.other, stored_before, 10)})).ok);
    struct Case {
        const char* what;
        json payments;
        json allocations;
        std::string error;
    };
    // The record split 5 + 5 is covered in full and still refused, since two sales share it; 9 of
    // 10 fails for the amount. The voucher record is allocated in full, which leaves its method as
    // the reason.
    const Case cases[] = {
        {"a record allocated nowhere", json::array({cash("z1", 10)}), json::array(), refused},
        {"a record allocated twice", json::array({cash("z1", 10)}),
         json::array({p.to(p.other, "z1", 5), p.to(p.sale, "z1", 5)}), refused},
        {"a record allocated in part", json::array({cash("z1", 10)}), json::array({p.to(p.other, "z1", 9)}), refused},
        {"a stored payment allocated again", json::array(), json::array({p.to(p.other, stored_before, 10)}), refused},
        {"a voucher payment",
         json::array({{{"method", "VOUCHER"}, {"id", "z1"}, {"amount", 10}, {"timestamp", kAt}, {"voucherId", "v"}}}),
         json::array({p.to(p.other, "z1", 10)}), "Platba poukazem se přijímá jen v košíku."},
        {"one record to one sale in full", json::array({cash("z1", 10)}), json::array({p.to(p.other, "z1", 10)}), ""},
    };
    // The cases that bring a record share the id z1. That works because the refused ones leave no
    // row and the accepted one comes last; a case added after it needs another id.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.add(c.payments, c.allocations).error(), c.error);
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE id = 'z1'"), c.error.empty() ? 1 : 0);
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM sale_payments WHERE payment_id = 'y0'"), 1);
}

}  // namespace
}  // namespace pos::payments
