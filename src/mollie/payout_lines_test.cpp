// A refund cart whose money has gone back to a card: its lines are what the refund document
// will name, so they stay as they are; the checkout refuses payouts above the refund, and no
// backup is restored over such a cart.
#include <cstdint>
#include <string>

#include <gmock/gmock.h>

#include "cart/receipt_fixture.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kLinesFixed =
    "Na kartu již bylo vráceno 149,90\u00a0Kč za položky této vratky, proto je už nelze měnit: doklad vratky musí "
    "uvádět zboží, za které peníze odešly. Dokončete vratku, nebo vratku na kartu nejprve odeberte v platbách.";
constexpr const char* kPayoutSentText =
    "Vratka na kartu již byla odeslána – dokončete vratku, nebo ji nejprve odeberte.";

class PaidPayoutTest : public MollieFixture {
protected:
    SessionUser cashier = app.login_cashier("Jana");
    cart::testing::Receipts receipts{app.db_file()};
    std::string sale = receipts.receipt(cashier.id);
    std::string coffee = receipts.line(sale, "MANUAL", std::nullopt, "Káva", 1, 14990, 21.0);
    std::string roll = receipts.line(sale, "MANUAL", std::nullopt, "Rohlík", 1, 500, 12.0);
    std::string card = receipts.payment(sale, {"CARD", 15490, std::nullopt, std::nullopt, std::nullopt, "tr_receipt"});
    test_support::CardServiceAnswers made;

    void SetUp() override {
        store_token("test_payoutLines42");
        service.set_handler(made.handler());
        ok("start_refund_mode", {{"parentSaleId", sale}});
        ok("add_refund_item_to_cart", {{"saleItemId", coffee}, {"quantity", 1.0}});
    }

    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    CallResult pay_back(std::int64_t amount) {
        return app.call("add_sale_refund_payment_to_cart",
                        {{"payment", {{"originalPaymentId", card}, {"amount", amount}}}});
    }
    std::string line_id() { return ok("find_cart")["items"].at(0)["id"].get<std::string>(); }
    std::string receipt_number() {
        return app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
    }
    std::int64_t refunds() {
        return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM sales WHERE transaction_type = 'REFUND'");
    }
    void open_shift() { open_shift_of(cashier.id); }
};

TEST_F(PaidPayoutTest, APaidPayoutFixesTheLinesAndHoldsTheDiscardsAndTheRestore) {
    ASSERT_TRUE(pay_back(14990).ok);
    const std::string line = line_id();
    const std::string tax = new_id();
    app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, 'Základní', 21.0)", tax);
    struct Change {
        const char* command;
        json args;
    };
    const std::vector<Change> changes = {
        {"remove_cart_item", {{"itemId", line}}},
        {"update_cart_quantity", {{"itemId", line}, {"quantity", 0.0}}},
        {"update_cart_quantity", {{"itemId", line}, {"quantity", 0.5}}},
        {"add_refund_item_to_cart", {{"saleItemId", roll}, {"quantity", 1.0}}},
        {"add_manual_to_cart", {{"name", "Rohlík"}, {"unitPriceGross", 500}, {"taxId", tax}}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.command + change.args.dump());
        EXPECT_EQ(app.call(change.command, change.args).error(), kLinesFixed);
    }
    const json cart = ok("find_cart");
    ASSERT_EQ(cart["items"].size(), 1u);
    EXPECT_EQ(cart["items"][0]["name"], "Káva");
    EXPECT_EQ(cart["items"][0]["quantity"], 1.0);

    // The ways out of the refund that would drop the cart keep it too.
    for (const auto& [command, args] :
         std::vector<std::pair<const char*, json>>{{"cancel_refund_mode", json::object()},
                                                   {"clear_cart", json::object()},
                                                   {"start_refund_mode", {{"parentSaleId", nullptr}}}})
        EXPECT_EQ(app.call(command, args).error(), kPayoutSentText) << command;

    // The restore names the money and the cart it is in.
    app.login_manager("Vedoucí");
    EXPECT_EQ(app.call("restore_backup_import", {{"backupPath", (app.dir() / "any.db").string()}}).error(),
              "Zálohu nelze obnovit. Na kartu již bylo vráceno 149,90\u00a0Kč a vratka ještě není dokončena – "
              "dokončete ji, nebo vratku na kartu nejprve odeberte. Patří ke košíku: aktivní košík uživatele Jana – "
              "přihlaste se jako Jana.");

    // Without the payout (the service cancelled it) the lines are the cashier's again.
    app.login(cashier);
    const std::string payout = app.db()->one<std::string>("SELECT id FROM payments WHERE parent_payment_id = ?", card);
    ok("remove_cart_payment", {{"paymentId", payout}});
    EXPECT_EQ(made.status_of("re_1"), "canceled");
    ok("update_cart_quantity", {{"itemId", line}, {"quantity", 0.5}});
}

TEST_F(PaidPayoutTest, TheCheckoutRefusesCardPayoutsAboveTheRefundNamingThem) {
    // Two payouts of one receipt payment: the first, made, does not hold the second request.
    ASSERT_TRUE(pay_back(10000).ok);
    ASSERT_TRUE(pay_back(4990).ok);
    open_shift();
    // A cart from before the lines were held: its coffee swapped for the roll after the payouts.
    app.db()->exec("UPDATE cart_items SET name = 'Rohlík', unit_price_gross = 500, tax_rate = 12.0");
    const auto audits = app.audit_count();
    EXPECT_EQ(app.call("checkout").error(),
              "Nelze dokončit vratku: vratka na kartu k účtence " + receipt_number() +
                  " (100,00\u00a0Kč, 49,90\u00a0Kč) převyšuje celkovou částku vratky 5,00\u00a0Kč. Odeberte vratku "
                  "na kartu v platbách (platební služba ji zruší) a vraťte na kartu nejvýše částku vratky.");
    EXPECT_EQ(refunds(), 0);
    EXPECT_EQ(app.audit_count(), audits);

    // With the goods the money went back for, the refund is made.
    app.db()->exec("UPDATE cart_items SET name = 'Káva', unit_price_gross = 14990, tax_rate = 21.0");
    auto r = app.call("checkout");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(refunds(), 1);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT total_amount FROM sales WHERE transaction_type = 'REFUND'"), -14990);
}

}  // namespace
}  // namespace pos::mollie::testing
