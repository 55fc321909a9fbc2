// Payments reserved in the cart: credit moving when a payment enters and leaves, what the
// release keeps, and what add_cart_payment refuses.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cart/test_fixture.hpp"

namespace pos::cart {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::Register;

const std::string kShortBalance =
    "encountered unexpected or invalid data: Nedostatečný zůstatek kreditu pro provedení této operace.";

json pay(const std::string& method, std::int64_t amount) {
    return {{"payment", {{"method", method}, {"amount", amount}}}};
}

// The ledger of a customer as (type, amount, note), oldest first.
std::vector<std::tuple<std::string, std::int64_t, std::string>> ledger(Register& r,
                                                                       const std::string& customer = "c1") {
    return r.app.db()->all<std::tuple<std::string, std::int64_t, std::string>>(
        "SELECT type, amount, note FROM customer_credit_transactions WHERE customer_id = ? ORDER BY rowid", customer);
}

using Ledger = std::vector<std::tuple<std::string, std::int64_t, std::string>>;

// One piece of goods at `price` in the cart, so that it owes what a voucher or credit may pay.
void owe(Register& r, std::int64_t price) {
    const std::string id = "owed" + std::to_string(price);
    r.product(id, price);
    r.ok("add_product_to_cart", {{"productId", id}});
}

TEST(CartPayments, CreditOfTheWholeBalanceAndNotOneUnitMore) {
    Register r;
    owe(r, 1000);
    r.customer("c1", 700);
    r.ok("set_cart_customer", {{"customerId", "c1"}});
    EXPECT_EQ(r.fails("add_cart_payment", pay("CREDIT", 701)), kShortBalance);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);

    const std::string id = r.ok("add_cart_payment", pay("CREDIT", 700)).get<std::string>();
    EXPECT_EQ(r.balance(), 0);
    EXPECT_EQ(ledger(r), (Ledger{{"REDEEM", -700, "Rezervace platby v košíku"}}));
    EXPECT_THAT(r.cart_text(), HasSubstr(R"({"method":"CREDIT","paymentId":")" + id +
                                         R"(","amount":700,"parentPaymentId":null,"originalAmount":null})"));

    // Removing it gives the credit back; the row stays, linked to nothing, as the ledger names it.
    r.ok("remove_cart_payment", {{"paymentId", id}});
    EXPECT_EQ(r.balance(), 700);
    EXPECT_EQ(ledger(r),
              (Ledger{{"REDEEM", -700, "Rezervace platby v košíku"}, {"CANCELED", 700, "Zrušení rezervace v košíku"}}));
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_TRUE(r.cart()["payments"].empty());

    r.ok("remove_cart_payment", {{"paymentId", id}});
    EXPECT_EQ(r.balance(), 700);
    EXPECT_EQ(ledger(r).size(), 2u);
}

TEST(CartPayments, CreditNeedsACustomerAndARefundCartsPayoutWaitsForCheckout) {
    Register r;
    owe(r, 1000);
    EXPECT_EQ(r.fails("add_cart_payment", pay("CREDIT", 100)), "Platba kreditem vyžaduje přiřazeného zákazníka.");
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 0);

    r.customer("c1", 0);
    r.ok("set_cart_customer", {{"customerId", "c1"}});
    r.app.db()->exec("UPDATE carts SET transaction_type = 'REFUND'");
    const std::string id = r.ok("add_cart_payment", pay("CREDIT", 300)).get<std::string>();
    // Not spendable before the refund exists: nothing on the balance, nothing in the ledger.
    EXPECT_EQ(r.balance(), 0);
    EXPECT_TRUE(ledger(r).empty());
    // So the payout can always be taken back, whatever the customer spent meanwhile, and it
    // leaves nothing behind.
    r.app.db()->exec("UPDATE customers SET credit_balance = 0");
    r.ok("remove_cart_payment", {{"paymentId", id}});
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(r.balance(), 0);
    EXPECT_TRUE(ledger(r).empty());
}

// The receipt and a refund to credit would name the customer the cart shows, while the credit
// was another's: the cart's customer stays while a credit payment of another is in it.
TEST(CartPayments, TheCustomerStaysWhileTheCartHoldsTheirCreditPayment) {
    const std::string refusal =
        "Zákazníka nelze změnit, dokud košík obsahuje platbu kreditem jiného zákazníka. Nejprve platbu odeberte.";
    for (const char* type : {"SALE", "REFUND"}) {
        SCOPED_TRACE(type);
        Register r;
        owe(r, 1000);
        r.customer("c1", 500);
        r.customer("c2", 0, "Petr", "Starý");
        r.app.db()->exec("UPDATE carts SET transaction_type = ?", std::string(type));
        r.ok("set_cart_customer", {{"customerId", "c1"}});
        const std::string id = r.ok("add_cart_payment", pay("CREDIT", 200)).get<std::string>();
        EXPECT_EQ(r.fails("set_cart_customer", {{"customerId", "c2"}}), refusal);
        EXPECT_EQ(r.fails("remove_cart_customer"), refusal);
        EXPECT_EQ(r.cart()["customer"]["id"], "c1");
        // The same customer again changes nothing and is no refusal.
        r.ok("set_cart_customer", {{"customerId", "c1"}});

        // Once the payment is out, the customer may change; the credit went back to c1.
        r.ok("remove_cart_payment", {{"paymentId", id}});
        r.ok("set_cart_customer", {{"customerId", "c2"}});
        EXPECT_EQ(r.cart()["customer"]["name"], "Petr Starý");
        EXPECT_EQ(r.balance("c1"), 500);
        EXPECT_EQ(r.balance("c2"), 0);
        EXPECT_TRUE(ledger(r, "c2").empty());
        r.ok("remove_cart_customer");
        EXPECT_TRUE(r.cart()["customer"].is_null());
    }
}

TEST(CartPayments, ACustomerWhoIsNotThereIsRefusedByTheKey) {
    Register r;
    EXPECT_THAT(r.fails("set_cart_customer", {{"customerId", "nobody"}}), HasSubstr("FOREIGN KEY constraint failed"));
    EXPECT_TRUE(r.cart()["customer"].is_null());
}

TEST(CartPayments, ClearingACartWithCreditGivesItBackOnce) {
    Register r;
    owe(r, 1000);
    r.customer("c1", 1000);
    r.ok("set_cart_customer", {{"customerId", "c1"}});
    const std::string id = r.ok("add_cart_payment", pay("CREDIT", 400)).get<std::string>();
    r.ok("clear_cart");
    EXPECT_EQ(r.balance(), 1000);
    EXPECT_EQ(ledger(r),
              (Ledger{{"REDEEM", -400, "Rezervace platby v košíku"}, {"CANCELED", 400, "Zrušení rezervace v košíku"}}));
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts"), 0);
    // A later release of the same payment finds nothing left to give back.
    r.ok("remove_cart_payment", {{"paymentId", id}});
    EXPECT_EQ(r.balance(), 1000);
    EXPECT_EQ(ledger(r).size(), 2u);
}

TEST(CartPayments, TheReleaseKeepsWhatMustStay) {
    struct Case {
        const char* what;
        std::string sql;  // the payment row, ?1 its id
        bool kept;
    };
    const Case cases[] = {
        {"cash", "INSERT INTO payments (id, method, amount, timestamp) VALUES (?1, 'CASH', 10, '2026')", false},
        {"matched QR",
         "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
         "VALUES (?1, 'QR', 10, '2026', 'MATCHED', ?1)",
         true},
        {"pending QR",
         "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
         "VALUES (?1, 'QR', 10, '2026', 'PENDING', ?1)",
         false},
        {"QR without status",
         "INSERT INTO payments (id, method, amount, timestamp, vs) "
         "VALUES (?1, 'QR', 10, '2026', ?1)",
         false},
        {"paid card",
         "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
         "VALUES (?1, 'CARD', 10, '2026', 'PAID', 'tr')",
         true},
        {"failed card",
         "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
         "VALUES (?1, 'CARD', 10, '2026', 'FAILED', 'tr')",
         false},
        {"card without status",
         "INSERT INTO payments (id, method, amount, timestamp) "
         "VALUES (?1, 'CARD', 10, '2026')",
         true},
    };
    for (bool by_clear : {false, true}) {
        Register r;
        const std::string cart = r.cart_id();
        for (const auto& c : cases) {
            r.app.db()->exec(c.sql, std::string(c.what));
            r.app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart,
                             std::string(c.what));
        }
        if (by_clear) {
            r.ok("clear_cart");
        } else {
            for (const auto& c : cases) r.ok("remove_cart_payment", {{"paymentId", c.what}});
        }
        for (const auto& c : cases)
            EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments WHERE id = '" + std::string(c.what) + "'"), c.kept ? 1 : 0)
                << c.what << (by_clear ? " (clear)" : " (remove)");
        EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 0);
    }
}

TEST(CartPayments, APaymentHeldElsewhereIsLeftAlone) {
    Register r;
    owe(r, 100);
    const std::string mine = r.ok("add_cart_payment", pay("CASH", 100)).get<std::string>();
    r.app.login_cashier("Petr");
    r.ok("remove_cart_payment", {{"paymentId", mine}});
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 1);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 1);

    // One linked to nothing at all is released.
    r.app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
        "VALUES ('lost', 'CARD', 10, '2026', 'CANCELED', 'tr')");
    r.ok("remove_cart_payment", {{"paymentId", "lost"}});
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments WHERE id = 'lost'"), 0);
}

TEST(CartPayments, AmountsBelowOneAndCardPaymentsAreRefused) {
    Register r;
    for (const char* method : {"CASH", "CREDIT", "QR", "VOUCHER"})
        for (std::int64_t amount : {0, -1}) {
            json args = pay(method, amount);
            args["payment"]["voucherId"] = "v1";
            EXPECT_EQ(r.fails("add_cart_payment", args), "Částka platby musí být kladná.") << method << " " << amount;
        }
    EXPECT_EQ(r.fails("add_cart_payment", pay("CASH", 1'000'000'000'000)),
              "Částka musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do "
              "9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.");
    for (std::int64_t amount : {500, 0})
        EXPECT_EQ(r.fails("add_cart_payment", pay("CARD", amount)),
                  "Platbu kartou lze přijmout jen přes platební terminál.");
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 0);

    owe(r, 1000);
    json voucher = pay("VOUCHER", 100);
    voucher["payment"]["voucherId"] = "nothing";
    EXPECT_THAT(r.fails("add_cart_payment", voucher), HasSubstr("FOREIGN KEY constraint failed"));
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 0);

    const std::string qr = r.ok("add_cart_payment", pay("QR", 250)).get<std::string>();
    const auto shown = r.cart()["payments"][0];
    EXPECT_EQ(shown["method"], "QR");
    EXPECT_EQ(shown["vs"].get<std::string>().size(), 10u);
    EXPECT_EQ(r.app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = ?", qr), "PENDING");

    r.app.log_out();
    EXPECT_EQ(r.fails("add_cart_payment", pay("CASH", 100)), "Authentication failed");
    EXPECT_EQ(r.fails("remove_cart_payment", {{"paymentId", qr}}), "Authentication failed");
}

TEST(CartPayments, ConcurrentCreditPaymentsNeverOverdraw) {
    Register r;
    owe(r, 1000);
    r.customer("c1", 500);
    r.ok("set_cart_customer", {{"customerId", "c1"}});
    std::atomic<int> accepted = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (r.app.call("add_cart_payment", pay("CREDIT", 100)).ok) ++accepted;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(r.balance(), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_payments"), 5);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 5);
}

}  // namespace
}  // namespace pos::cart
