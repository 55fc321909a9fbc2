// The one operation that moves a customer's credit, on the caller's transaction, and the
// ledger as the command lists it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "customers/queries.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "support/test_app.hpp"

namespace pos::customers {
namespace {

using nlohmann::json;
using test_support::TestApp;

// The complete message is compared, so another database error cannot pass for a refusal.
const std::string kRefusal =
    "encountered unexpected or invalid data: Nedostatečný zůstatek kreditu pro provedení této operace.";

// A fresh application with a logged-in cashier and one customer, c1, who has no credit yet. The
// member order matters: user is initialised by logging in on app, so app has to be declared first.
struct Credit {
    TestApp app;
    UserId user;
    CustomerId customer{"c1"};

    Credit() : user(UserId(app.login_cashier("Jana").id)) {
        app.db()->exec("INSERT INTO customers (id, family_name) VALUES ('c1', 'Nová')");
    }
    // Runs one move in a transaction of its own; the error text, or "" when it went through.
    std::string move(std::int64_t amount, CreditTransactionType type = CreditTransactionType::Redeem,
                     const CustomerId& whom = CustomerId("c1")) {
        // The catch stands outside the transaction, so the error has already left it, and its
        // changes are undone, before the message is returned. Exceptions other than AppError go on
        // to the test.
        try {
            app.db()->transaction([&](db::Transaction& tx) {
                // The sign of the amount gives the direction: positive adds credit, negative takes
                // it. The nullopt means that no payment is tied to the move.
                apply_customer_credit(tx.connection(), whom, std::nullopt, amount, type, "Rezervace platby v košíku",
                                      user);
            });
        } catch (const AppError& e) {
            return e.message();
        }
        return "";
    }
    std::int64_t balance() {
        return app.db()->one<std::int64_t>("SELECT credit_balance FROM customers WHERE id = 'c1'");
    }
    std::int64_t rows() {
        return app.db()->one<std::int64_t>(
            "SELECT COUNT(*) FROM customer_credit_transactions WHERE customer_id = 'c1'");
    }
    // SUM over no rows is NULL in SQL, and COALESCE turns that into 0.
    std::int64_t ledger_sum() {
        return app.db()->one<std::int64_t>(
            "SELECT COALESCE(SUM(amount), 0) FROM customer_credit_transactions WHERE customer_id = 'c1'");
    }
};

// 500 in and 500 out leave a balance of 0 and two ledger rows. Taking 1 more is refused and must
// add no row.
TEST(Credit, ABalanceGoesToZeroAndNoFurther) {
    Credit c;
    ASSERT_EQ(c.move(500, CreditTransactionType::RefundCredit), "");
    EXPECT_EQ(c.move(-500), "");
    EXPECT_EQ(c.balance(), 0);
    EXPECT_EQ(c.rows(), 2);
    EXPECT_EQ(c.move(-1), kRefusal);
    EXPECT_EQ(c.balance(), 0);
    EXPECT_EQ(c.rows(), 2);

    EXPECT_EQ(c.move(300, CreditTransactionType::RefundCredit), "");
    // Taking credit is not tied to the Redeem type; a cancellation with a negative amount lowers
    // the balance in the same way.
    EXPECT_EQ(c.move(-300, CreditTransactionType::Canceled), "");
    EXPECT_EQ(c.balance(), 0);
    EXPECT_EQ(c.rows(), 4);
    EXPECT_EQ(c.ledger_sum(), 0);

    // An unknown customer is refused like a short balance, also when credit would be added.
    EXPECT_EQ(c.move(100, CreditTransactionType::RefundCredit, CustomerId("nobody")), kRefusal);
    // Counts the rows of all customers, so a row written for the unknown one would show up here.
    EXPECT_EQ(c.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM customer_credit_transactions"), 4);
}

TEST(Credit, ADanglingReferenceTakesTheBalanceChangeBack) {
    Credit c;
    ASSERT_EQ(c.move(200, CreditTransactionType::RefundCredit), "");
    try {
        // Calls the operation directly, because move never passes a payment.
        c.app.db()->transaction([&](db::Transaction& tx) {
            apply_customer_credit(tx.connection(), c.customer, PaymentId("no-such-payment"), -100,
                                  CreditTransactionType::Redeem, "Rezervace platby v košíku", c.user);
        });
        // Reached only if the transaction went through without throwing.
        FAIL() << "the ledger row went in";
    } catch (const AppError& e) {
        EXPECT_NE(e.message().find("FOREIGN KEY constraint failed"), std::string::npos) << e.message();
    }
    // 200 and not 100: the balance change was undone together with the failed ledger row.
    EXPECT_EQ(c.balance(), 200);
    EXPECT_EQ(c.rows(), 1);
}

// Eight threads each try to take 100 from 500, so five must pass and three be refused, whatever
// their order. The ledger then has 6 rows, the opening credit and five redemptions.
TEST(Credit, ConcurrentRedemptionsNeverOverdraw) {
    Credit c;
    ASSERT_EQ(c.move(500, CreditTransactionType::RefundCredit), "");
    std::atomic<int> refused{0}, passed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Any message other than the refusal, such as one about a locked database, fails the test
        // instead of being counted.
        threads.emplace_back([&] {
            const std::string error = c.move(-100);
            if (error.empty()) ++passed;
            else if (error == kRefusal) ++refused;
            else ADD_FAILURE() << error;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(passed, 5);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(c.balance(), 0);
    EXPECT_EQ(c.rows(), 6);
    // The stored balance and the sum of the ledger are kept separately, so they are compared after
    // the contention.
    EXPECT_EQ(c.ledger_sum(), c.balance());
}

TEST(Credit, TheLedgerIsListedNewestFirstByItsStoredText) {
    Credit c;
    // A move of 0 is accepted and still writes a ledger row, which gives the listing its first
    // entry.
    ASSERT_EQ(c.move(0, CreditTransactionType::RefundCredit), "");
    const std::string zero_id = c.app.db()->one<std::string>("SELECT id FROM customer_credit_transactions");
    // A whole second sorts above a later time in that second ("Z" > ".").
    c.app.db()->exec("UPDATE customer_credit_transactions SET created_at = '2026-04-01T10:00:00Z'");
    // Inserted by hand to fix its time half a second after the other row. The amount -0 is the
    // integer 0 in SQL and is listed as 0.
    c.app.db()->exec(
        "INSERT INTO customer_credit_transactions (id, customer_id, payment_id, amount, type, note, created_at, "
        "created_by) VALUES ('t2', 'c1', NULL, -0, 'CANCELED', NULL, '2026-04-01T10:00:00.5Z', ?)",
        c.user);
    auto r = c.app.call("get_customer_credit_transactions", {{"customerId", "c1"}});
    ASSERT_TRUE(r.ok) << r.json;
    // Comparing the dumped text is stricter than comparing values, as it also tells 0 from 0.0.
    EXPECT_EQ(r.json.dump(), json::array({json{{"id", zero_id},
                                               {"amount", 0},
                                               {"txType", "REFUND_CREDIT"},
                                               {"note", "Rezervace platby v košíku"},
                                               {"createdAt", "2026-04-01T10:00:00Z"},
                                               {"createdBy", {{"id", c.user.value}, {"name", "Jana"}}}},
                                          json{{"id", "t2"},
                                               {"amount", 0},
                                               {"txType", "CANCELED"},
                                               {"note", nullptr},
                                               {"createdAt", "2026-04-01T10:00:00.5Z"},
                                               {"createdBy", {{"id", c.user.value}, {"name", "Jana"}}}}})
                                 .dump());
    auto none = c.app.call("get_customer_credit_transactions", {{"customerId", "nobody"}});
    ASSERT_TRUE(none.ok) << none.json;
    EXPECT_EQ(none.json, json::array());

    // A stored type outside the four names fails the listing with the column's decoding text.
    {
        auto conn = c.app.db()->acquire();
        conn->exec("PRAGMA ignore_check_constraints = ON");
        conn->exec("UPDATE customer_credit_transactions SET type = 'GIFT' WHERE id = 't2'");
        conn->exec("PRAGMA ignore_check_constraints = OFF");
    }
    auto bad = c.app.call("get_customer_credit_transactions", {{"customerId", "c1"}});
    // Columns count from 0, so column 2 is the type, third in the SELECT.
    EXPECT_EQ(bad.error(),
              R"(error occurred while decoding column 2: invalid value "GIFT" for enum CreditTransactionType)");
}

}  // namespace
}  // namespace pos::customers
