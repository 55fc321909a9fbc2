// The caps of a refund checked again at checkout: refund carts side by side (a parked one and
// another cashier's) each pass on their own, and whichever is checked out second is refused.
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "cart/receipt_fixture.hpp"
#include "cart/test_fixture.hpp"
#include "sales/checkout.hpp"
#include "sales/refund_caps.hpp"
#include "sales/test_fixture.hpp"
#include "state/app_state.hpp"

namespace pos::sales {
namespace {

using cart::testing::Receipts;
using cart::testing::Register;
using nlohmann::json;

struct CapsShop : Register {
    Receipts receipts{app.db_file()};

    // The cart's caps as checkout checks them: the message of the refusal, or "".
    std::string caps(const std::string& cart) {
        try {
            app.db()->transaction([&](db::Transaction& tx) { check_refund_caps(tx.connection(), CartId(cart)); });
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::Validation) << e.message();
            return e.message();
        }
        return "";
    }
    // Stores the cart as checkout would: a refund of its parent with its lines and payouts
    // turned negative.
    void complete(const std::string& cart, const std::string& receipt) {
        const std::string refund = receipts.refund_of(receipt);
        app.db()->exec(
            "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
            "SELECT id, ?1, item_type, product_id, name, -quantity, unit_price_gross, 12.0 FROM cart_items "
            "WHERE cart_id = ?2",
            refund, cart);
        app.db()->exec(
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT ?1, p.id, -p.amount FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
            "WHERE cp.cart_id = ?2",
            refund, cart);
        app.db()->exec("DELETE FROM cart_payments WHERE cart_id = ?", cart);
        app.db()->exec("DELETE FROM cart_items WHERE cart_id = ?", cart);
        app.db()->exec("DELETE FROM carts WHERE id = ?", cart);
    }
};

TEST(RefundCaps, TheSecondOfTwoCartsOverTheSamePiecesAndMoneyIsRefused) {
    CapsShop s;
    // Priced above the payouts: no refund pays back more than its goods.
    s.product("p", 1000);
    const std::string receipt = s.receipts.receipt(s.user.id);
    const std::string line = s.receipts.line(receipt, "PRODUCT", "p", "Zboží p", 3, 1000);
    const std::string manual = s.receipts.line(receipt, "MANUAL", std::nullopt, "Oprava", 1, 50);
    const std::string cash = s.receipts.payment(receipt, {"CASH", 1000});
    const auto fill = [&](double pieces, std::int64_t amount) {
        s.ok("start_refund_mode", {{"parentSaleId", receipt}});
        s.ok("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", pieces}});
        s.ok("add_refund_item_to_cart", {{"saleItemId", manual}, {"quantity", 1}});
        s.ok("add_sale_refund_payment_to_cart", {{"payment", {{"originalPaymentId", cash}, {"amount", amount}}}});
        return s.cart_id();
    };

    // A parked cart's pieces and money do not count at the register, so both carts fill.
    const std::string parked = fill(2, 600);
    s.ok("park_active_cart");
    s.app.login_manager("Vedoucí");
    const std::string active = fill(2, 600);
    EXPECT_EQ(s.caps(parked), "");
    EXPECT_EQ(s.caps(active), "");

    s.complete(parked, receipt);
    EXPECT_EQ(s.caps(active), "Nelze přidat více kusů. Na účtence: 1, Již vráceno: 1, V košíku: 1");
    for (const json current = s.cart(); const auto& i : current["items"])
        if (i["itemType"] == "MANUAL") s.ok("remove_cart_item", {{"itemId", i["id"]}});
    EXPECT_EQ(s.caps(active), "Nelze přidat více kusů. Na účtence: 3, Již vráceno: 2, V košíku: 2");
    // Two lines of the cart against one receipt line count together.
    const std::string item = s.cart()["items"][0]["id"];
    s.ok("update_cart_quantity", {{"itemId", item}, {"quantity", 0.5}});
    s.refund_line(active, "PRODUCT", "p", 1000, 0.75);
    EXPECT_EQ(s.caps(active), "Nelze přidat více kusů. Na účtence: 3, Již vráceno: 2, V košíku: 1.25");
    s.ok("update_cart_quantity", {{"itemId", item}, {"quantity", 0.25}});

    // 600 of 1000 went back: 400 is left, not 600.
    EXPECT_EQ(s.caps(active), "Částka překračuje zbývající zůstatek původní platby.");
    const std::string payout = s.cart()["payments"][0]["paymentId"];
    s.ok("remove_cart_payment", {{"paymentId", payout}});
    s.ok("add_sale_refund_payment_to_cart", {{"payment", {{"originalPaymentId", cash}, {"amount", 400}}}});
    EXPECT_EQ(s.caps(active), "");
}

TEST(RefundCaps, SaleCartsAndRefundsWithoutReceiptPass) {
    CapsShop s;
    s.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 100}, {"taxId", "t21"}});
    EXPECT_EQ(s.caps(s.cart_id()), "");
    s.ok("start_refund_mode", {{"parentSaleId", nullptr}});
    s.refund_line(s.cart_id(), "MANUAL", std::nullopt, 100, 50);
    EXPECT_EQ(s.caps(s.cart_id()), "");
}

// Two cashiers check out refunds of the same pieces at the same moment: one refund is stored,
// the other is refused and its cart stays as it was.
TEST(RefundCaps, TwoRefundCheckoutsOfTheSamePiecesAtOnceLeaveOneRefund) {
    testing::Shop s;
    s.product("p", 100);
    Receipts receipts(s.app.db_file());
    const std::string receipt = receipts.receipt(s.user.id);
    const std::string line = receipts.line(receipt, "PRODUCT", "p", "Zboží p", 3, 100);
    const std::string cash = receipts.payment(receipt, {"CASH", 1000});
    const auto fill = [&] {
        s.ok("start_refund_mode", {{"parentSaleId", receipt}});
        s.ok("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", 2}});
        s.ok("add_sale_refund_payment_to_cart", {{"payment", {{"originalPaymentId", cash}, {"amount", 200}}}});
    };
    const SessionUser jana = s.user;
    fill();
    s.app.login_manager("Vedoucí");
    fill();
    AppState janas_register(s.app.db(), s.app.audit_db());
    janas_register.set_current_user(jana);

    std::vector<std::variant<SaleId, std::string>> results(2);
    const auto run = [](AppState& state, std::variant<SaleId, std::string>& result) {
        try {
            result = checkout(state);
        } catch (const AppError& e) {
            result = e.message();
        }
    };
    std::thread a([&] { run(s.app.state(), results[0]); });
    std::thread b([&] { run(janas_register, results[1]); });
    a.join();
    b.join();
    EXPECT_NE(results[0].index(), results[1].index());
    for (const auto& r : results) {
        if (const auto* error = std::get_if<std::string>(&r)) {
            EXPECT_EQ(*error, "Nelze přidat více kusů. Na účtence: 3, Již vráceno: 2, V košíku: 2");
        }
    }
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales WHERE transaction_type = 'REFUND'"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM carts"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM cart_items"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM cart_payments"), 1);
}

}  // namespace
}  // namespace pos::sales
