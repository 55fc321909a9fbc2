// What a cart still owes, counted once beside card money on its way: no other money is taken for
// what a card payment or payout in flight covers, and the checkout never allocates more than the
// document's total. No card money while no document can be issued, and a card payment paid
// that leaves its cart for no sale stays in the books as unrecorded card money.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "cart/receipt_fixture.hpp"
#include "closures/sequence.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class OwedTest : public LostAnswerFixture {
protected:
    cart::testing::Receipts receipts{app.db_file()};

    void SetUp() override {
        LostAnswerFixture::SetUp();
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0)");
    }
    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    void goods(std::int64_t price) {
        ok("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", price}, {"taxId", "t21"}});
    }
    CallResult pay(const std::string& method, std::int64_t amount) {
        return app.call("add_cart_payment", {{"payment", {{"method", method}, {"amount", amount}}}});
    }
    void open_shift() { open_shift_of(user.id); }
    // A card payment the customer paid on the terminal, recorded in the active cart.
    void card_paid(std::int64_t amount, const std::string& external_id = "tr_1") {
        ASSERT_TRUE(create(amount).ok);
        card.set_status(external_id, "paid");
        const std::string paid = "SELECT COUNT(*) FROM payments WHERE method = 'CARD' AND terminal_status = 'PAID'";
        for (int i = 0; i < 5 && count(paid) == 0; ++i) pass();
        ASSERT_EQ(count(paid), 1);
    }
    std::string attempt_states() {
        return app.db()->one<std::optional<std::string>>("SELECT group_concat(state) FROM card_attempts").value_or("");
    }
    // A refund request whose answer never came, for the active refund cart: money that may be on
    // its way back to the card.
    void payout_in_flight(std::int64_t amount, const std::string& original) {
        app.db()->exec(
            "INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, "
            "original_payment_id, original_external_id, created_at) "
            "SELECT ?1, 'REFUND', id, ?2, ?3, ?4, '{}', ?5, 'tr_receipt', strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
            "FROM carts WHERE status = 'ACTIVE'",
            new_id(), user.id, amount, new_id(), original);
    }
    std::int64_t allocated(const std::string& sale) {
        return app.db()->one<std::int64_t>("SELECT SUM(allocated_amount) FROM sale_payments WHERE sale_id = ?", sale);
    }
};

// A card payment of the whole 149,90 Kč that the service still holds: nothing else is taken for
// it, whatever the method. Once the card is found paid, the sale holds exactly its total.
TEST_F(OwedTest, NothingElseIsTakenForWhatACardPaymentOnItsWayCovers) {
    open_shift();
    const auto held_then_paid = [&](std::int64_t amount, const std::string& external_id,
                                    const std::function<void()>& beside) {
        card.processing(true);
        EXPECT_FALSE(create(amount).ok);
        ASSERT_THAT(attempt_states(), HasSubstr("SENT"));
        beside();
        card.processing(false);
        card.set_status(external_id, "paid");
        for (int i = 0; i < 40 && attempt_states().find("SENT") != std::string::npos; ++i) pass();
        ASSERT_EQ(attempt_states().find("SENT"), std::string::npos);
    };

    goods(14990);
    held_then_paid(14990, "tr_1", [&] {
        const std::string cash_refusal =
            "Hotovost teď nelze přijmout: zbytek účtenky hradí platba kartou 149,90\u00a0Kč, která je ještě na "
            "cestě. Počkejte, jak dopadne; nebude-li provedena, přijměte hotovost potom.";
        struct Case {
            const char* method;
            std::int64_t amount;
            std::string error;
        };
        for (const auto& c : std::vector<Case>{
                 {"CASH", 14990, cash_refusal},
                 {"CASH", 20000, cash_refusal},
                 {"CASH", 1, cash_refusal},
                 {"QR", 1, "Platba převodem nesmí být vyšší než částka, která zbývá uhradit."},
             }) {
            SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.amount));
            EXPECT_EQ(pay(c.method, c.amount).error(), c.error);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE method != 'CARD'"), 0);
    });
    std::string sale = ok("checkout").get<std::string>();
    EXPECT_EQ(allocated(sale), 14990);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT total_amount FROM sales WHERE id = ?", sale), 14990);

    // Of goods the card does not cover, cash is taken, and what is handed over beyond is change;
    // nothing is taken once the cash has covered them.
    goods(14990);
    goods(5000);
    held_then_paid(14990, "tr_2", [&] {
        EXPECT_TRUE(pay("CASH", 10000).ok);
        EXPECT_THAT(pay("CASH", 100).error(), StartsWith("Hotovost teď nelze přijmout"));
        EXPECT_EQ(pay("QR", 1).error(), "Platba převodem nesmí být vyšší než částka, která zbývá uhradit.");
    });
    sale = ok("checkout").get<std::string>();
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT total_amount FROM sales WHERE id = ?", sale), 19990);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT SUM(allocated_amount) FROM sale_payments sp JOIN payments p ON "
                                          "p.id = sp.payment_id WHERE sp.sale_id = ? AND p.method = 'CARD'",
                                          sale),
              14990);
    EXPECT_EQ(allocated(sale), 24990);
}

// A card payment is pressed only for what the cart still owes: what the terminal took beyond it
// could go into no document. Refused before anything is sent.
TEST_F(OwedTest, ACardPaymentIsPressedForNoMoreThanTheCartOwes) {
    open_shift();
    const auto press = [&](std::int64_t amount) { return app.call("create_mollie_payment", {{"amount", amount}}); };
    const auto sent = [&] {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.method == "POST";
        return n;
    };
    struct Case {
        const char* what;
        std::function<void()> cart;
        std::int64_t amount;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"an empty cart", [] {}, 100, "Platbu kartou nelze zahájit: košík je prázdný."},
        {"a haléř over the goods", [&] { goods(14990); }, 14991,
         "Platba kartou 149,91\u00a0Kč převyšuje částku, která zbývá uhradit (149,90\u00a0Kč). Zadejte na terminál "
         "nejvýše tuto částku."},
        {"the goods less the cash taken",
         [&] {
             goods(14990);
             EXPECT_TRUE(pay("CASH", 10000).ok);
         },
         14990,
         "Platba kartou 149,90\u00a0Kč převyšuje částku, která zbývá uhradit (49,90\u00a0Kč). Zadejte na terminál "
         "nejvýše tuto částku."},
        {"goods paid in cash",
         [&] {
             goods(14990);
             EXPECT_TRUE(pay("CASH", 20000).ok);
         },
         1, "Platbu kartou nelze zahájit: účtenka je již celá uhrazena (nebo ji hradí peníze, které jsou na cestě)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ok("clear_cart");
        c.cart();
        EXPECT_EQ(press(c.amount).error(), c.error);
        EXPECT_EQ(sent(), 0u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts"), 0);
    }
    // What is left goes.
    ok("clear_cart");
    goods(14990);
    EXPECT_TRUE(pay("CASH", 10000).ok);
    EXPECT_TRUE(press(4990).ok);
    EXPECT_EQ(sent(), 1u);
}

// A sale whose money other than cash already covers it (a cart from before these caps, or one
// the card was found for late) is not checked out with the cash beside it, nor one whose
// non-cash money is above its total.
TEST_F(OwedTest, TheCheckoutAllocatesNoMoreThanTheTotalButCashChange) {
    open_shift();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::int64_t>> payments;  // written straight into the cart
        std::string error;                                           // "" when the sale is made
    };
    const std::vector<Case> cases = {
        {"cash beside a card of the whole",
         {{"CARD", 14990}, {"CASH", 14990}},
         "Nelze dokončit prodej: účtenku již celou hradí jiné platby než hotovost, takže hotovost 149,90\u00a0Kč by "
         "byla zaplacena navíc. Odeberte v platbách platbu hotově a hotovost vraťte zákazníkovi."},
        {"a card and a transfer above the total",
         {{"CARD", 10000}, {"QR", 10000}},
         "Nelze dokončit prodej: platby kartou, převodem, poukazem a kreditem (200,00\u00a0Kč) převyšují celkovou "
         "částku 149,90\u00a0Kč. Odeberte v platbách platbu, která je navíc."},
        {"cash change beside part by card", {{"CARD", 10000}, {"CASH", 10000}}, ""},
        {"the whole by card", {{"CARD", 14990}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        goods(14990);
        const std::string cart = app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'");
        int n = 0;
        for (const auto& [method, amount] : c.payments) {
            const std::string id = new_id();
            const bool by_card = std::string(method) == "CARD";
            app.db()->exec(
                "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id, vs, qr_status) "
                "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?4, ?5, ?6, ?7)",
                id, std::string(method), amount, by_card ? std::optional<std::string>("PAID") : std::nullopt,
                by_card ? std::optional<std::string>("tr_x" + id) : std::nullopt,
                std::string(method) == "QR" ? std::optional<std::string>(std::to_string(1000000000 + ++n))
                                            : std::nullopt,
                std::string(method) == "QR" ? std::optional<std::string>("PENDING") : std::nullopt);
            app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, id);
        }
        const auto r = app.call("checkout");
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok) << r.json;
            continue;
        }
        EXPECT_EQ(r.error(), c.error);
        app.db()->exec("DELETE FROM cart_payments");
        app.db()->exec("DELETE FROM cart_items");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
}

// A refund of 149,90 Kč with its payout to the card on its way: no other payout is taken beside
// it, and no refund is checked out paying back more than its total, whatever the kinds.
TEST_F(OwedTest, NoRefundPaysBackMoreThanItsTotal) {
    app.db()->exec("INSERT INTO customers (id, family_name, credit_balance) VALUES ('c1', 'Nová', 0)");
    const std::string receipt = receipts.receipt(user.id, "c1");
    const std::string line = receipts.line(receipt, "MANUAL", std::nullopt, "Káva", 1, 14990, 21.0);
    const std::string card_paid =
        receipts.payment(receipt, {"CARD", 14990, std::nullopt, std::nullopt, std::nullopt, "tr_receipt"});
    const std::string cash = receipts.payment(receipt, {"CASH", 14990});
    ok("start_refund_mode", {{"parentSaleId", receipt}});
    ok("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", 1.0}});
    payout_in_flight(14990, card_paid);

    const auto against = [&](const std::string& original, std::int64_t amount) {
        return app.call("add_sale_refund_payment_to_cart",
                        {{"payment", {{"originalPaymentId", original}, {"amount", amount}}}});
    };
    const auto free = [&](json payment) { return app.call("add_free_refund_payment_to_cart", {{"payment", payment}}); };
    struct Case {
        const char* what;
        std::function<CallResult()> call;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"cash against the receipt's cash", [&] { return against(cash, 14990); },
              "Platba hotově nesmí být vyšší než částka, která zbývá vrátit."},
             {"free cash",
              [&] {
                  return free({{"method", "CASH"}, {"amount", 14990}});
              },
              "Platba hotově nesmí být vyšší než částka, která zbývá vrátit."},
             {"free cash of 1",
              [&] {
                  return free({{"method", "CASH"}, {"amount", 1}});
              },
              "Platba hotově nesmí být vyšší než částka, která zbývá vrátit."},
             {"a transfer",
              [&] {
                  return free({{"method", "QR"},
                               {"amount", 14990},
                               {"iban", "CZ65 0800 0000 1920 0014 5399"},
                               {"vs", "1234"},
                               {"message", "Vratka"}});
              },
              "Platba převodem nesmí být vyšší než částka, která zbývá vrátit."},
             {"credit",
              [&] {
                  return free({{"method", "CREDIT"}, {"amount", 14990}});
              },
              "Platba kreditem nesmí být vyšší než částka, která zbývá vrátit."},
             {"a second card payout", [&] { return against(card_paid, 1); }, "Vratka na kartu 0,01\u00a0Kč"},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(c.call().error(), StartsWith(c.error));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_TRUE(service.requests().empty());

    // A cart from before the caps, its card payout made and the whole paid back in cash beside it:
    // 299,80 Kč would go back on a refund of 149,90 Kč.
    app.db()->exec("DELETE FROM card_attempts");
    const std::string cart = app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'");
    for (const auto& [method, original] : {std::pair{"CARD", card_paid}, std::pair{"CASH", cash}}) {
        const std::string id = new_id();
        const bool by_card = std::string(method) == "CARD";
        app.db()->exec(
            "INSERT INTO payments (id, method, amount, timestamp, parent_payment_id, terminal_status, external_id) "
            "VALUES (?1, ?2, 14990, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?3, ?4, ?5)",
            id, std::string(method), original, by_card ? std::optional<std::string>("PAID") : std::nullopt,
            by_card ? std::optional<std::string>("re_1") : std::nullopt);
        app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, id);
    }
    open_shift();
    EXPECT_EQ(app.call("checkout").error(),
              "Nelze dokončit vratku: vráceno by bylo 299,80\u00a0Kč, více než celková částka vratky 149,90\u00a0Kč. "
              "Odeberte v platbách vratku, která je navíc.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE transaction_type = 'REFUND'"), 0);
}

// While a restore's numbering notice stands no document can be issued: a card press and a card
// payout are refused with the notice's reason before anything is sent to the service.
TEST_F(OwedTest, NoCardMoneyWhileNoDocumentCanBeIssued) {
    const std::string receipt = receipts.receipt(user.id);
    const std::string line = receipts.line(receipt, "MANUAL", std::nullopt, "Káva", 1, 14990, 21.0);
    const std::string paid =
        receipts.payment(receipt, {"CARD", 14990, std::nullopt, std::nullopt, std::nullopt, "tr_receipt"});
    app.db()->exec(
        "INSERT INTO numbering_notice (id, reason, noted_at) VALUES (1, 'TRAIL_SHORT', '2026-03-01T08:00:00Z')");
    const std::string reason(closures::kNumbersUnchecked);

    goods(14990);
    EXPECT_EQ(create(14990).error(), "Platbu kartou teď nelze zahájit. " + reason);
    ok("clear_cart");
    ok("start_refund_mode", {{"parentSaleId", receipt}});
    ok("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", 1.0}});
    EXPECT_EQ(
        app.call("add_sale_refund_payment_to_cart", {{"payment", {{"originalPaymentId", paid}, {"amount", 14990}}}})
            .error(),
        "Na kartu teď nelze vracet. " + reason);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL"), 0);

    // Once a manager has checked the numbers, the card is the register's again.
    app.db()->exec("DELETE FROM numbering_notice");
    ok("cancel_refund_mode");
    goods(14990);
    EXPECT_TRUE(create(14990).ok);
}

// A card payment the customer paid, taken out of its cart or dropped with it, is in no document:
// it is listed as unrecorded card money for a manager's "Vyřízeno", with a CRITICAL entry, by
// every way a cart loses it.
TEST_F(OwedTest, APaidCardPaymentThatLeavesItsCartIsListed) {
    struct Way {
        const char* what;
        std::function<void()> drop;
        bool recorded_by_the_register = true;  // false: a payment from before its requests were kept
    };
    const auto remove_it = [&] {
        const std::string id = app.db()->one<std::string>("SELECT id FROM payments WHERE method = 'CARD'");
        ok("remove_cart_payment", {{"paymentId", id}});
    };
    const std::vector<Way> ways = {
        {"removed", remove_it},
        {"cleared", [&] { ok("clear_cart"); }},
        {"left for a refund",
         [&] {
             ok("start_refund_mode", {{"parentSaleId", nullptr}});
         }},
        {"removed, a payment from before", remove_it, false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        app.db()->exec("DELETE FROM cart_payments");
        app.db()->exec("DELETE FROM carts");
        app.db()->exec("DELETE FROM card_attempts");
        app.db()->exec("DELETE FROM payments");
        card = test_support::CardServiceAnswers();
        service.set_handler(card.handler());
        goods(14990);
        std::string external = "tr_1";
        if (way.recorded_by_the_register) {
            card_paid(14990);
        } else {
            external = "tr_old";
            const std::string id = new_id();
            app.db()->exec(
                "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
                "VALUES (?, 'CARD', 14990, '2026-03-01T12:00:00Z', 'PAID', ?)",
                id, external);
            app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) SELECT id, ? FROM carts", id);
        }
        way.drop();

        EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments"), 0);
        // The money's row stays, and the list names it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE method = 'CARD' AND terminal_status = 'PAID'"), 1);
        const json listed = ok("get_unrecorded_card_money");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["kind"], "PAYMENT");
        EXPECT_EQ(listed[0]["state"], "TAKEN");
        EXPECT_EQ(listed[0]["amount"], 14990);
        EXPECT_EQ(listed[0]["externalId"], external);
        EXPECT_THAT(listed[0]["message"].get<std::string>(), HasSubstr("žádná účtenka ji nedrží"));
        bool critical = false;
        for (const auto& entry : app.audit_entries()) {
            if (entry.action != "MOLLIE_PAYMENT_UNRECORDED") continue;
            const json details = json::parse(entry.details.value_or("{}"));
            // The trail's account of it, which a restore after a lost pos.db carries over.
            critical |= entry.severity == "CRITICAL" && details.value("externalId", "") == external &&
                        details.value("amount", 0) == 14990 &&
                        details.value("attemptId", "") == listed[0]["attemptId"].get<std::string>() &&
                        details.value("unrecorded", "") == "TAKEN";
        }
        EXPECT_TRUE(critical);

        // A manager deals with it at the service and says so; it is listed no more.
        app.login_manager("Vedoucí");
        ok("confirm_unrecorded_card_money", {{"attemptId", listed[0]["attemptId"]}});
        EXPECT_TRUE(ok("get_unrecorded_card_money").empty());
        app.login(user);
    }
}

}  // namespace
}  // namespace pos::mollie::testing
