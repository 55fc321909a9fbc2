// The voucher steps of checkout: issuing, paying, paying back and cancelling vouchers, and
// what remains when a step refuses.
#include <cstdlib>
#include <set>

#include "sales/test_fixture.hpp"
#include "sales/voucher_steps.hpp"
#include "vouchers/queries.hpp"

namespace pos::sales {
namespace {

using testing::kInvalid;
using testing::make_refund;
using testing::Shop;

// Vouchers are sold from a voucher product at 21 % by default.
void voucher_product(Shop& shop, const std::string& id, std::int64_t price, const std::string& tax = "t21") {
    shop.product(id, price, "VOUCHER", false, tax);
}

TEST(VoucherCode, EightCharactersOfTheAlphabet) {
    EXPECT_EQ(vouchers::voucher_code_of(0), "00000000");
    EXPECT_EQ(vouchers::voucher_code_of(~std::uint64_t{0}), "ZZZZZZZZ");
    EXPECT_EQ(vouchers::voucher_code_of(std::uint64_t{1} << 24), "00000001");
    EXPECT_EQ(vouchers::voucher_code_of(std::uint64_t{31} << 59), "Z0000000");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = vouchers::generate_voucher_code();
        ASSERT_EQ(code.size(), 8U);
        EXPECT_EQ(code.find_first_not_of(vouchers::kCodeAlphabet), std::string::npos) << code;
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 190U);
}

TEST(VoucherSteps, ALineOfThreeIssuesThreeVouchers) {
    Shop shop;
    voucher_product(shop, "pv", 500);
    for (int i = 0; i < 3; ++i) shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", nullptr}});
    shop.cash(shop.cart_id(), 1500);
    const std::string sale = shop.checkout();

    const auto [line, at] = shop.app.db()->one<std::tuple<std::string, std::string>>(
        "SELECT si.id, s.timestamp FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE s.id = ?", sale);
    const auto rows = shop.app.db()
                          ->all<std::tuple<std::string, std::int64_t, std::int64_t, double, std::string, std::string,
                                           std::optional<std::string>, std::string>>(
                              "SELECT code, initial_value, remaining_value, tax_rate, status, created_at, expires_at, "
                              "issued_sale_item_id "
                              "FROM vouchers");
    ASSERT_EQ(rows.size(), 3U);
    std::set<std::string> codes;
    for (const auto& [code, initial, remaining, rate, status, created, expires, item] : rows) {
        codes.insert(code);
        EXPECT_EQ(code.size(), 8U);
        EXPECT_EQ(code.find_first_not_of(vouchers::kCodeAlphabet), std::string::npos);
        EXPECT_EQ(initial, 500);
        EXPECT_EQ(remaining, 500);
        EXPECT_EQ(rate, 21.0);
        EXPECT_EQ(status, "ACTIVE");
        EXPECT_EQ(created, at);
        EXPECT_EQ(expires, std::nullopt);
        EXPECT_EQ(item, line);
    }
    EXPECT_EQ(codes.size(), 3U);
}

TEST(VoucherSteps, ACodeClashFailsTheCheckoutAndLeavesNothing) {
    Shop shop;
    voucher_product(shop, "pv", 500);
    shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", nullptr}});
    shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", nullptr}});
    shop.cash(shop.cart_id(), 1000);
    setenv("POS_TEST_VOUCHER_CODE", "ABCDEFGH", 1);
    const std::string error = shop.fails("checkout");
    unsetenv("POS_TEST_VOUCHER_CODE");
    EXPECT_EQ(error, "error returned from database: (code: 2067) UNIQUE constraint failed: vouchers.code");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM vouchers"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'S-%'"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM cart_payments"), 1);
}

// Paying part of a 1000 sale with a voucher of 500, the rest in cash.
TEST(VoucherSteps, PaymentsDrawOnTheBalance) {
    struct Case {
        std::int64_t pay;
        std::int64_t remaining;
        const char* status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {300, 200, "ACTIVE", ""},
        {500, 0, "REDEEMED", ""},
        {600, 500, "ACTIVE",
         std::string(kInvalid) + "Nedostatečný zůstatek na poukazu. Zůstatek: 500, požadováno: 600."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pay);
        Shop shop;
        shop.product("p1", 1000);
        const std::string cart = shop.paid_cart("p1", 1, 1000 - c.pay);
        const std::string v = shop.voucher(500, "ACTIVE", 0.0, std::nullopt, 500);
        const std::string payment = shop.voucher_payment(cart, v, c.pay);
        auto r = shop.app.call("checkout");
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(shop.remaining(v), c.remaining);
        EXPECT_EQ(shop.stored_status(v), c.status);
        if (c.error.empty()) {
            EXPECT_EQ(shop.app.db()->one<std::int64_t>(
                          "SELECT allocated_amount FROM sale_payments WHERE payment_id = ?", payment),
                      c.pay);
            // A multi-purpose voucher adds no line.
            EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_items"), 1);
        } else {
            EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
            EXPECT_EQ(shop.count("SELECT COUNT(*) FROM cart_payments"), 2);
        }
    }
}

TEST(VoucherSteps, OnlyAStoredActiveVoucherPays) {
    struct Case {
        const char* status;
        std::optional<std::string> expires;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"REDEEMED", std::nullopt,
         std::string(kInvalid) + "Poukaz nelze uplatnit, protože není aktivní (Stav: REDEEMED)."},
        {"CANCELLED", std::nullopt,
         std::string(kInvalid) + "Poukaz nelze uplatnit, protože není aktivní (Stav: CANCELLED)."},
        {"EXPIRED", std::nullopt,
         std::string(kInvalid) + "Poukaz nelze uplatnit, protože není aktivní (Stav: EXPIRED)."},
        // Expiry is refused when the voucher is taken into the cart, not here.
        {"ACTIVE", std::string("2020-01-01T00:00:00Z"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Shop shop;
        shop.product("p1", 300);
        const std::string cart = shop.paid_cart("p1", 1, 0);
        const std::string v = shop.voucher(500, c.status, 0.0, c.expires);
        shop.voucher_payment(cart, v, 300);
        EXPECT_EQ(shop.app.call("checkout").error(), c.error);
        EXPECT_EQ(shop.remaining(v), c.error.empty() ? 200 : 500);
    }
}

TEST(VoucherSteps, ASinglePurposeVoucherTakesItsVatBackOut) {
    struct Case {
        double rate;
        const char* name;
    };
    for (const auto& c : {Case{21.0, "Uplatnění SPV poukazu (21%)"}, Case{12.5, "Uplatnění SPV poukazu (12.5%)"}}) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.product("p1", 300);
        const std::string cart = shop.paid_cart("p1", 1, 0);
        const std::string v = shop.voucher(300, "ACTIVE", c.rate, std::nullopt, 300);
        shop.voucher_payment(cart, v, 300);
        const std::string sale = shop.checkout();
        EXPECT_EQ(shop.stored_status(v), "REDEEMED");
        auto [name, quantity, price, rate, product] =
            shop.app.db()->one<std::tuple<std::string, double, std::int64_t, double, std::optional<std::string>>>(
                "SELECT name, quantity, unit_price_gross, tax_rate, product_id FROM sale_items "
                "WHERE sale_id = ? AND item_type = 'MANUAL'",
                sale);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(quantity, 1.0);
        EXPECT_EQ(price, -300);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(product, std::nullopt);
        EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT total_amount FROM sales WHERE id = ?", sale), 300);

        // Paid back in a refund: the balance rises, the voucher is usable again, and the line
        // puts the amount back.
        shop.start_refund(sale);
        shop.take_back(shop.line_of(sale, "p1"), 1.0);
        shop.pay_back(shop.payment_of(sale, "VOUCHER"), 300);
        const std::string refund = shop.checkout();
        EXPECT_EQ(shop.remaining(v), 300);
        EXPECT_EQ(shop.stored_status(v), "ACTIVE");
        EXPECT_EQ(shop.app.db()->one<std::int64_t>(
                      "SELECT unit_price_gross FROM sale_items WHERE sale_id = ? AND item_type = 'MANUAL'", refund),
                  300);
    }
}

TEST(VoucherSteps, TwoCartsOnOneVoucherCannotBothSpendIt) {
    Shop shop;
    shop.product("p1", 300);
    const std::string v = shop.voucher(500, "ACTIVE", 0.0, std::nullopt, 500);
    shop.voucher_payment(shop.paid_cart("p1", 1, 0), v, 300);
    const SessionUser first = shop.user;
    shop.user = shop.app.login_cashier("Petr");
    shop.voucher_payment(shop.paid_cart("p1", 1, 0), v, 300);
    shop.checkout();
    shop.app.login(first);
    shop.user = first;
    EXPECT_EQ(shop.fails("checkout"),
              std::string(kInvalid) + "Nedostatečný zůstatek na poukazu. Zůstatek: 200, požadováno: 300.");
    EXPECT_EQ(shop.remaining(v), 200);
}

// Two carts reserve one voucher of 500 while neither has checked out; the second checkout meets
// what the first left. Exactly the rest is spendable, one haléř more is not.
TEST(VoucherSteps, TheSecondCheckoutMaySpendExactlyTheRestAndNotOneHalerMore) {
    struct Case {
        std::int64_t second;
        std::int64_t remaining;  // after both checkouts
        const char* status;
        const char* refusal;  // of the second checkout; empty: it succeeds
    };
    const Case cases[] = {
        {300, 0, "REDEEMED", ""},
        {299, 1, "ACTIVE", ""},
        {301, 300, "ACTIVE", "Nedostatečný zůstatek na poukazu. Zůstatek: 300, požadováno: 301."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        Shop shop;
        shop.product("p1", 1000);
        const std::string v = shop.voucher(500, "ACTIVE", 0.0, std::nullopt, 500);
        const SessionUser first = shop.user;
        shop.voucher_payment(shop.paid_cart("p1", 1, 0), v, 200);
        const SessionUser petr = shop.app.login_cashier("Petr");
        shop.user = petr;
        const std::string second = shop.paid_cart("p1", 1, 0);
        shop.voucher_payment(second, v, c.second);
        shop.cash(second, 1000 - c.second);
        shop.app.login(first);
        shop.user = first;
        shop.cash(shop.cart_id(), 800);
        shop.checkout();
        EXPECT_EQ(shop.remaining(v), 300);
        shop.app.login(petr);
        shop.user = petr;
        if (*c.refusal == '\0') {
            shop.checkout();
        } else {
            EXPECT_EQ(shop.fails("checkout"), std::string(kInvalid) + c.refusal);
        }
        EXPECT_EQ(shop.remaining(v), c.remaining);
        EXPECT_EQ(shop.stored_status(v), c.status);
    }
}

// A receipt of one product and two vouchers of 500; each case refunds part of it.
TEST(VoucherSteps, ARefundCancelsOnlyTheUnusedVouchersItTakesBack) {
    struct Case {
        const char* name;
        bool product;
        double voucher_pieces;
        bool spend_one_first;
        std::int64_t cancelled;
        std::string error;
    };
    const std::string refused =
        std::string(kInvalid) + "Poukaz lze vrátit jen nepoužitý a jen k účtence, která jej vydala.";
    const std::vector<Case> cases = {
        {"other goods only", true, 0, false, 0, ""},
        {"one of two vouchers", false, 1, false, 1, ""},
        {"both vouchers", true, 2, false, 2, ""},
        {"two where one is spent", false, 2, true, 0, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.product("p1", 200);
        voucher_product(shop, "pv", 500);
        shop.ok("add_product_to_cart", {{"productId", "p1"}});
        for (int i = 0; i < 2; ++i) shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", nullptr}});
        shop.cash(shop.cart_id(), 1200);
        const std::string receipt = shop.checkout();
        const auto issued = shop.app.db()->all<std::string>("SELECT id FROM vouchers ORDER BY id");
        if (c.spend_one_first) shop.app.db()->exec("UPDATE vouchers SET remaining_value = 100 WHERE id = ?", issued[1]);

        shop.start_refund(receipt);
        std::int64_t back = 0;
        if (c.product) {
            shop.take_back(shop.line_of(receipt, "p1"), 1.0);
            back += 200;
        }
        if (c.voucher_pieces > 0) {
            shop.take_back(shop.line_of(receipt, "pv"), c.voucher_pieces);
            back += static_cast<std::int64_t>(500 * c.voucher_pieces);
        }
        shop.pay_back(shop.payment_of(receipt, "CASH"), back);
        EXPECT_EQ(shop.app.call("checkout").error(), c.error);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM vouchers WHERE status = 'CANCELLED'"), c.cancelled);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), c.error.empty() ? 2 : 1);
        if (c.cancelled == 1) {
            EXPECT_EQ(shop.stored_status(issued[0]), "CANCELLED");  // the older one goes first
        }
    }
}

TEST(VoucherSteps, ARefundWithoutReceiptTakesNoVoucherBack) {
    Shop shop;
    voucher_product(shop, "pv", 500);
    const std::string cart = shop.cart_id();
    make_refund(shop, cart, std::nullopt);
    shop.refund_line(cart, "VOUCHER", std::string("pv"), 500);
    shop.cash(cart, 500);
    EXPECT_EQ(shop.fails("checkout"),
              std::string(kInvalid) + "Poukaz lze vrátit jen nepoužitý a jen k účtence, která jej vydala.");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM vouchers"), 0);
}

}  // namespace
}  // namespace pos::sales
