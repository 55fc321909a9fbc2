// Refund mode, refund lines and payouts: starting and leaving refund mode, the caps on pieces
// and money against a receipt, and what each kind of payout stores and how it leaves the cart.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cart/receipt_fixture.hpp"
#include "cart/test_fixture.hpp"

namespace pos::cart {
namespace {

using nlohmann::json;
using testing::Receipts;
using testing::Register;

const std::string kOnlyAgainstReceipt = "Lze použít pouze pro vratky k původní účtence.";
const std::string kOverCap = "Částka překračuje zbývající zůstatek původní platby.";

struct Shop : Register {
    Receipts receipts{app.db_file()};

    json refund_item(const std::string& line, double quantity) {
        return {{"saleItemId", line}, {"quantity", quantity}};
    }
    json payout(const std::string& original, std::int64_t amount) {
        return {{"payment", {{"originalPaymentId", original}, {"amount", amount}}}};
    }
    void start(const std::optional<std::string>& parent) {
        ok("start_refund_mode", {{"parentSaleId", parent ? json(*parent) : json()}});
    }
};

TEST(RefundMode, StartingAndCancelling) {
    Shop s;
    s.customer("c1", 0);
    const std::string with_customer = s.receipts.receipt(s.user.id, "c1");
    const std::string without = s.receipts.receipt(s.user.id);
    const std::string refund = s.receipts.sale({s.user.id, std::nullopt, "REFUND", without});

    struct Case {
        const char* what;
        std::optional<std::string> parent;
        std::optional<std::string> customer;
    };
    for (const auto& c : std::vector<Case>{{"no receipt", std::nullopt, std::nullopt},
                                           {"receipt with a customer", with_customer, "c1"},
                                           {"receipt without one", without, std::nullopt},
                                           {"a refund as the parent", refund, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        const std::string before = s.cart_id();
        s.start(c.parent);
        const json cart = s.cart();
        EXPECT_NE(cart["id"], before);
        EXPECT_EQ(cart["transactionType"], "REFUND");
        EXPECT_EQ(cart["parentSale"].is_null() ? std::optional<std::string>() : cart["parentSale"]["id"], c.parent);
        EXPECT_EQ(cart["customer"].is_null() ? std::optional<std::string>() : cart["customer"]["id"], c.customer);
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM carts"), 1);
        const auto entry = s.app.last_audit();
        EXPECT_EQ(entry.action, "REFUND_MODE_STARTED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details,
                  c.parent ? R"({"parentSaleId":")" + *c.parent + R"("})" : std::string(R"({"parentSaleId":null})"));
    }

    // Cancelling a sale cart discards it like a refund cart; with no cart one is made and gone.
    s.ok("cancel_refund_mode");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(s.app.last_audit().action, "REFUND_MODE_CANCELLED");
    EXPECT_EQ(s.app.last_audit().details, std::nullopt);
    s.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 100}, {"taxId", "t21"}});
    s.ok("cancel_refund_mode");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM cart_items"), 0);
    EXPECT_EQ(s.cart()["transactionType"], "SALE");
}

TEST(RefundMode, StartingDiscardsTheCartAndReleasesItsPayments) {
    Shop s;
    s.customer("c1", 500);
    s.ok("set_cart_customer", {{"customerId", "c1"}});
    s.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 1000}, {"taxId", "t21"}});
    s.ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 300}}}});
    s.ok("add_cart_payment", {{"payment", {{"method", "CREDIT"}, {"amount", 200}}}});
    EXPECT_EQ(s.balance(), 300);

    s.start(std::nullopt);
    EXPECT_EQ(s.balance(), 500);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM payments WHERE method = 'CASH'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM cart_items"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_TRUE(s.cart()["customer"].is_null());
}

TEST(RefundMode, ABadParentOrAnotherCashiersReceiptKeepsTheCart) {
    Shop s;
    const std::string jana = s.user.id;
    const std::string own = s.receipts.receipt(jana);
    const std::string others = s.receipts.receipt("someone-else");
    s.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 1000}, {"taxId", "t21"}});
    s.ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 300}}}});
    const std::string cart = s.cart_id();
    const auto audits = s.app.audit_count();

    EXPECT_EQ(s.fails("start_refund_mode", {{"parentSaleId", new_id()}}), "Původní doklad nebyl nalezen.");
    EXPECT_EQ(s.fails("start_refund_mode", {{"parentSaleId", others}}), "Authentication failed");
    const json kept = s.cart();
    EXPECT_EQ(kept["id"], cart);
    EXPECT_EQ(kept["transactionType"], "SALE");
    EXPECT_EQ(kept["items"].size(), 1u);
    EXPECT_EQ(kept["payments"].size(), 1u);
    EXPECT_EQ(s.app.audit_count(), audits);

    // The receipt's own cashier may, and so may a manager.
    s.start(own);
    EXPECT_EQ(s.cart()["parentSale"]["id"], own);
    s.app.login_manager("Vedoucí");
    s.start(others);
    EXPECT_EQ(s.cart()["parentSale"]["id"], others);
}

// A receipt: a product line of 3, a free-text line of 2, a voucher line of 2, and a product
// line whose VAT rate has gone; a refund already gave back 1 piece of the product line.
struct Receipt : Shop {
    std::string sale = receipts.receipt(user.id);
    std::string goods, manual, voucher, gone_rate;

    Receipt() {
        product("p", 150);  // sold at 120, now 150
        product("v", 500, "VOUCHER");
        goods = receipts.line(sale, "PRODUCT", "p", "Zboží p", 3, 120);
        manual = receipts.line(sale, "MANUAL", std::nullopt, "Oprava", 2, 400);
        voucher = receipts.line(sale, "VOUCHER", "v", "Poukaz", 2, 500, 21.0);
        gone_rate = receipts.line(sale, "PRODUCT", "p", "Zboží p", 1, 99, 15.0);
        const std::string earlier = receipts.refund_of(sale);
        receipts.line(earlier, "PRODUCT", "p", "Zboží p", -1, 120);
        // Lines of other prices or names of the same refund do not count.
        receipts.line(earlier, "PRODUCT", "p", "Zboží p", -5, 130);
        receipts.line(earlier, "MANUAL", std::nullopt, "Jiná oprava", -2, 400);
        start(sale);
    }
    double quantity_of(const std::string& name, std::int64_t price) {
        for (const json current = cart(); const auto& item : current["items"])
            if (item["name"] == name && item["unitPriceGross"] == price) return item["quantity"].get<double>();
        return 0;
    }
};

TEST(RefundLines, CappedByWhatTheReceiptSoldAndWhatWentBack) {
    Receipt r;
    // 3 sold, 1 back already: 2 more at most, counting the cart.
    EXPECT_EQ(r.fails("add_refund_item_to_cart", r.refund_item(r.goods, 3)),
              "Nelze přidat více kusů. Na účtence: 3, Již vráceno: 1, V košíku: 0");
    r.ok("add_refund_item_to_cart", r.refund_item(r.goods, 1));
    EXPECT_EQ(r.fails("add_refund_item_to_cart", r.refund_item(r.goods, 1.5)),
              "Nelze přidat více kusů. Na účtence: 3, Již vráceno: 1, V košíku: 1");
    r.ok("add_refund_item_to_cart", r.refund_item(r.goods, 1));
    EXPECT_EQ(r.quantity_of("Zboží p", 120), 2);

    // Shown at the receipt's price and rate, not the catalogue's 150 at 21 %.
    const json line = r.cart()["items"][0];
    EXPECT_EQ(line["unitPriceGross"], 120);
    EXPECT_EQ(line["taxRate"], 12.0);
    EXPECT_EQ(line["totalPriceGross"], 240);

    // A free-text line matches by name and price.
    r.ok("add_refund_item_to_cart", r.refund_item(r.manual, 0.5));
    EXPECT_EQ(r.fails("add_refund_item_to_cart", r.refund_item(r.manual, 2)),
              "Nelze přidat více kusů. Na účtence: 2, Již vráceno: 0, V košíku: 0.5");
    r.ok("add_refund_item_to_cart", r.refund_item(r.manual, 1.5));
    EXPECT_EQ(r.quantity_of("Oprava", 400), 2);
}

TEST(RefundLines, Refusals) {
    Receipt r;
    const std::string other_sale = r.receipts.receipt(r.user.id);
    const std::string other_line = r.receipts.line(other_sale, "PRODUCT", "p", "Zboží p", 5, 120);
    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"no such line", r.refund_item(new_id(), 1), "Položka účtenky nebyla nalezena."},
             {"a line of another receipt", r.refund_item(other_line, 1), kOnlyAgainstReceipt},
             {"part of a voucher", r.refund_item(r.voucher, 1.5), "Množství poukazu musí být celé číslo."},
             {"no pieces", r.refund_item(r.goods, 0), "Množství musí být kladné."},
             {"fewer than none", r.refund_item(r.goods, -1), "Množství musí být kladné."},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.fails("add_refund_item_to_cart", c.args), c.error);
    }
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0);
    r.ok("add_refund_item_to_cart", r.refund_item(r.voucher, 2));

    // Neither a refund without receipt nor a sale cart takes receipt lines.
    r.start(std::nullopt);
    EXPECT_EQ(r.fails("add_refund_item_to_cart", r.refund_item(r.goods, 1)), kOnlyAgainstReceipt);
    r.ok("cancel_refund_mode");
    EXPECT_EQ(r.fails("add_refund_item_to_cart", r.refund_item(r.goods, 1)), kOnlyAgainstReceipt);
}

// A line goes back at the rate it was sold at, as the receipt stored it: not at whatever rate
// of that value the list has today, nor refused when none has it.
TEST(RefundLines, KeepTheRateOfTheReceiptLine) {
    Receipt r;
    const auto manager = r.app.login_manager();
    // The 12 % the goods and the repair were sold at is 10 % now.
    r.ok("update_tax", {{"id", "t12"}, {"data", {{"name", "Snížená"}, {"rate", 10}}}});
    r.app.login(r.user);
    r.ok("add_refund_item_to_cart", r.refund_item(r.goods, 1));
    r.ok("add_refund_item_to_cart", r.refund_item(r.manual, 1));
    // No rate of 15 % is left in the list at all.
    r.ok("add_refund_item_to_cart", r.refund_item(r.gone_rate, 1));
    std::map<std::string, double> rates;
    for (const json current = r.cart(); const auto& item : current["items"])
        rates[item["name"].get<std::string>() + " " + item["unitPriceGross"].dump()] = item["taxRate"].get<double>();
    EXPECT_EQ(rates,
              (std::map<std::string, double>{{"Oprava 400", 12.0}, {"Zboží p 120", 12.0}, {"Zboží p 99", 15.0}}));
    // The lines hold on to no rate of the list: it can go while they wait.
    r.app.login(manager);
    r.ok("delete_tax", {{"id", "t12"}});
    r.app.login(r.user);
    EXPECT_EQ(r.cart()["items"].size(), 3U);
}

TEST(RefundLines, ChangingAQuantityCountsLikeAdding) {
    Receipt r;
    r.ok("add_refund_item_to_cart", r.refund_item(r.goods, 1));
    const std::string id = r.cart()["items"][0]["id"];
    const std::string kOver = "Nelze nastavit více kusů, než bylo na původní účtence.";
    // 3 sold and 1 back: setting 2 is the most.
    EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", id}, {"quantity", 3}}), kOver);
    EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", id}, {"quantity", 2.5}}), kOver);
    r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 2}});
    EXPECT_EQ(r.quantity_of("Zboží p", 120), 2);

    // A second cart line of the same receipt line counts too.
    const std::string twin = r.refund_line(r.cart_id(), "PRODUCT", "p", 120, 0.5);
    EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", twin}, {"quantity", 1}}), kOver);
    r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 1}});
    r.ok("update_cart_quantity", {{"itemId", twin}, {"quantity", 1}});

    // A voucher line takes whole pieces; a line that matches no receipt line has no cap.
    r.ok("add_refund_item_to_cart", r.refund_item(r.voucher, 1));
    std::string voucher_line;
    for (const json current = r.cart(); const auto& item : current["items"])
        if (item["itemType"] == "VOUCHER") voucher_line = item["id"];
    EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", voucher_line}, {"quantity", 1.5}}),
              "Množství poukazu musí být celé číslo.");
    r.ok("add_product_to_cart", {{"productId", "p"}});
    for (const json current = r.cart(); const auto& item : current["items"])
        if (item["unitPriceGross"] == 150) r.ok("update_cart_quantity", {{"itemId", item["id"]}, {"quantity", 40}});
}

// A receipt paid 1000 in cash, with 300 of it paid back by a completed refund.
struct Paid : Shop {
    std::string sale = receipts.receipt(user.id, "c1");
    std::string cash, credit, qr, card;

    Paid() {
        customer("c1", 100);
        cash = receipts.payment(sale, {"CASH", 1000});
        credit = receipts.payment(sale, {"CREDIT", 400});
        qr = receipts.payment(sale, {"QR", 700, std::nullopt, "2603010001", "CZ65 0800 0000 1920 0014 5399"});
        card = receipts.payment(sale, {"CARD", 900, std::nullopt, std::nullopt, std::nullopt, "tr_receipt"});
        const std::string earlier = receipts.refund_of(sale);
        receipts.payment(earlier, {"CASH", 300, cash});
        start(sale);
    }
};

TEST(RefundPayouts, CappedByWhatIsLeftOfThePayment) {
    Paid p;
    p.refund_line(p.cart_id(), "MANUAL", std::nullopt, 2000);
    p.ok("add_sale_refund_payment_to_cart", p.payout(p.cash, 200));
    EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", p.payout(p.cash, 501)), kOverCap);
    const std::string last = p.ok("add_sale_refund_payment_to_cart", p.payout(p.cash, 500)).get<std::string>();
    EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", p.payout(p.cash, 1)), kOverCap);
    // Taken out of the cart, it is free again.
    p.ok("remove_cart_payment", {{"paymentId", last}});
    p.ok("add_sale_refund_payment_to_cart", p.payout(p.cash, 500));

    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    const std::string elsewhere = p.receipts.payment(p.receipts.receipt(), {"CASH", 1000});
    for (const auto& c : std::vector<Case>{
             {"nothing", p.payout(p.credit, 0), "Částka platby musí být kladná."},
             {"a negative amount", p.payout(p.credit, -100), "Částka platby musí být kladná."},
             {"no such payment", p.payout(new_id(), 10), "Původní platba nenalezena."},
             {"a payment of another receipt", p.payout(elsewhere, 10), "Původní platba nenalezena."},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", c.args), c.error);
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM cart_payments"), 2);

    // Only a refund against a receipt pays back a receipt's payment.
    p.start(std::nullopt);
    EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", p.payout(p.cash, 10)), kOnlyAgainstReceipt);
    p.ok("cancel_refund_mode");
    EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", p.payout(p.cash, 10)), kOnlyAgainstReceipt);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL"), 1);
}

TEST(RefundPayouts, WhatEachMethodStores) {
    Paid p;
    p.refund_line(p.cart_id(), "MANUAL", std::nullopt, 2000);
    // Credit goes back onto the cart's customer when the refund is checked out, not before.
    const std::string credit = p.ok("add_sale_refund_payment_to_cart", p.payout(p.credit, 150)).get<std::string>();
    EXPECT_EQ(p.balance(), 100);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE method = 'CREDIT' AND parent_payment_id IS NOT NULL"), 1);

    // QR: a fresh ten-digit symbol, the receipt's account.
    const std::string qr = p.ok("add_sale_refund_payment_to_cart", p.payout(p.qr, 700)).get<std::string>();
    const auto [vs, iban, status] = p.app.db()->one<std::tuple<std::string, std::string, std::string>>(
        "SELECT vs, iban, qr_status FROM payments WHERE id = ?", qr);
    EXPECT_EQ(vs.size(), 10u);
    EXPECT_NE(vs, "2603010001");
    EXPECT_EQ(iban, "CZ65 0800 0000 1920 0014 5399");
    EXPECT_EQ(status, "PENDING");

    // Card: only the card service can pay it back; with none set up nothing is stored.
    EXPECT_EQ(p.fails("add_sale_refund_payment_to_cart", p.payout(p.card, 400)),
              "Platební terminál není nastaven, vraťte částku jinou metodou.");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL AND method = 'CARD'"), 0);
    const json cart = p.cart();
    EXPECT_EQ(cart["payments"].size(), 2u);
    EXPECT_EQ(cart["totalPaidGross"], 850);
    EXPECT_EQ(cart["remainingAmountGross"], 1150);

    // Discarding the cart takes the QR and the credit payouts; the credit never moved.
    p.ok("cancel_refund_mode");
    EXPECT_EQ(p.balance(), 100);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE method = 'QR' AND parent_payment_id IS NOT NULL"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM payments WHERE method = 'CREDIT' AND parent_payment_id IS NOT NULL"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);
}

TEST(RefundPayouts, FreePayouts) {
    Shop s;
    s.customer("c1", 100);
    s.start(std::nullopt);
    s.ok("add_manual_to_cart", {{"name", "Záloha"}, {"unitPriceGross", 1000}, {"taxId", "t21"}});
    const auto free = [](json payment) { return json{{"payment", std::move(payment)}}; };

    // Credit needs the cart's customer; refused, it leaves no payment.
    EXPECT_EQ(s.fails("add_free_refund_payment_to_cart", free({{"method", "CREDIT"}, {"amount", 50}})),
              "Platba kreditem vyžaduje přiřazeného zákazníka.");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM payments"), 0);
    s.ok("set_cart_customer", {{"customerId", "c1"}});
    s.ok("add_free_refund_payment_to_cart", free({{"method", "CREDIT"}, {"amount", 50}}));
    // Spendable once the refund is checked out.
    EXPECT_EQ(s.balance(), 100);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM customer_credit_transactions"), 0);

    s.ok("add_free_refund_payment_to_cart", free({{"method", "CASH"}, {"amount", 70}}));
    EXPECT_EQ(s.fails("add_free_refund_payment_to_cart", free({{"method", "CASH"}, {"amount", 0}})),
              "Částka platby musí být kladná.");

    // QR: a symbol sent is stored as sent; none or a blank one gets a fresh one each.
    const auto qr = [&](json vs) {
        return s
            .ok("add_free_refund_payment_to_cart",
                free({{"method", "QR"}, {"amount", 10}, {"iban", "CZ12"}, {"vs", vs}, {"message", "Vratka"}}))
            .get<std::string>();
    };
    const std::string sent = qr("777");
    const std::string blank1 = qr("");
    const std::string blank2 = qr("  ");
    const std::string none = qr(nullptr);
    const auto vs_of = [&](const std::string& id) {
        return s.app.db()->one<std::string>("SELECT vs FROM payments WHERE id = ?", id);
    };
    EXPECT_EQ(vs_of(sent), "777");
    for (const auto& id : {blank1, blank2, none}) EXPECT_EQ(vs_of(id).size(), 10u);
    EXPECT_EQ(s.count("SELECT COUNT(DISTINCT vs) FROM payments WHERE method = 'QR'"), 4);
    EXPECT_EQ(s.fails("add_free_refund_payment_to_cart",
                      free({{"method", "QR"}, {"amount", 10}, {"iban", nullptr}, {"vs", "777"}, {"message", nullptr}})),
              "error returned from database: (code: 2067) UNIQUE constraint failed: payments.vs");
    EXPECT_EQ(s.cart()["payments"].size(), 6u);
}

}  // namespace
}  // namespace pos::cart
