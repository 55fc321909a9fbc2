// Card money in flight keeps its cart, its token and its amount: while a card payment waits on
// the terminal, or a request's answer is being looked up, the cart's lines stay as they were
// asked for, the card token stays the account's that knows the payment, and only an entry of
// the service's list with the attempt's own amount is taken for it.
#include <string>
#include <vector>

#include "models/card_in_flight.hpp"
#include "mollie/attempts.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

class CardGuardTest : public MollieFixture {
protected:
    void SetUp() override {
        manager = app.login_manager("Vedoucí Eva");
        user = app.login_cashier("Jana");
        store_token("test_token_1");
        store_terminal("term_7Mh2Lq");
        service.set_handler(card.handler());
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0)");
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) VALUES "
            "('coffee', 'Káva', 14990, 'GOODS', 't21', 0), ('roll', 'Rohlík', 500, 'GOODS', 't21', 0), "
            "('gift', 'Poukaz', 0, 'VOUCHER', 't21', 1)");
    }
    SessionUser manager;
    SessionUser user;
    test_support::CardServiceAnswers card;
    CardPaymentPoller poller;

    void pass() { poller.poll_pending_card_payments(app.state()); }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    std::string cart_id() { return app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'"); }
    std::string coffee_line() {
        return app.db()->one<std::string>("SELECT id FROM cart_items WHERE product_id = 'coffee'");
    }
    // The cart's lines as "product quantity" in a fixed order.
    std::string lines() {
        return app.db()->one<std::string>(
            "SELECT COALESCE(group_concat(line, ', '), '') FROM (SELECT COALESCE(product_id, name) || ' ' || "
            "CAST(quantity AS INTEGER) AS line FROM cart_items ORDER BY 1)");
    }
    // The coffee rung up and a card payment of its price asked for.
    CallResult coffee_and_card() {
        EXPECT_TRUE(app.call("add_product_to_cart", {{"productId", "coffee"}}).ok);
        return press_card(14990);
    }
    // Every command that changes the cart's lines, each with arguments it would take.
    std::vector<std::pair<std::string, json>> line_changes() {
        const std::string line = coffee_line();
        return {
            {"add_product_to_cart", {{"productId", "roll"}}},
            {"add_voucher_to_cart", {{"productId", "gift"}, {"priceGross", 50000}}},
            {"add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 500}, {"taxId", "t21"}}},
            {"update_cart_quantity", {{"itemId", line}, {"quantity", 3.0}}},
            {"update_cart_quantity", {{"itemId", line}, {"quantity", 0.0}}},
            {"remove_cart_item", {{"itemId", line}}},
            {"add_refund_item_to_cart", {{"saleItemId", new_id()}, {"quantity", 1.0}}},
        };
    }
    void expect_line_changes_refused(const std::string& text) {
        for (const auto& [command, args] : line_changes())
            EXPECT_EQ(app.call(command, args).error(), text) << command << " " << args.dump();
        EXPECT_EQ(lines(), "coffee 1");
    }
    CallResult set_token(const std::string& token) {
        app.login(manager);
        auto r = app.call("update_mollie_settings", {{"data", {{"apiToken", token}, {"terminalId", "term_7Mh2Lq"}}}});
        app.login(user);
        return r;
    }
    std::string stored_token() {
        return crypto::decrypt_secret(app.db()->one<std::string>("SELECT mollie_api_token FROM settings WHERE id = 1"));
    }
    // The service's list answered with `entries`, newest first; everything else as the stand-in does.
    void list_answers(const json& entries) {
        service.set_handler([this, entries](const RecordedRequest& r) {
            if (r.method == "GET" && r.path.rfind("/v2/payments?", 0) == 0)
                // A next page the register cannot follow: the read stops short of the list's end.
                return ScriptedAnswer{.status = 200,
                                      .body = json{{"count", entries.size()},
                                                   {"_embedded", {{"payments", entries}}},
                                                   {"_links", {{"next", {{"href", "https://api.mollie.com/v2/x"}}}}}}
                                                  .dump()};
            return card.handler()(r);
        });
    }
    json attempt_metadata_json() {
        return json::parse(app.db()->one<std::string>("SELECT metadata FROM card_attempts"));
    }
};

constexpr const char* kPending = "Platba kartou 149,90\u00a0Kč čeká na terminálu – nejprve ji zrušte.";
constexpr const char* kBeingLookedUp =
    "Platba kartou 149,90\u00a0Kč se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá sama.";

// The first customer's coffee stays on the receipt the card pays: no line of the cart changes
// while the payment waits on the terminal; once it is paid the cart is the cashier's again.
TEST_F(CardGuardTest, LinesStayWhileTheCardPaymentWaitsOnTheTerminal) {
    ASSERT_TRUE(coffee_and_card().ok);
    expect_line_changes_refused(kPending);
    card.set_status("tr_1", "paid");
    pass();
    EXPECT_TRUE(app.call("add_product_to_cart", {{"productId", "roll"}}).ok);
    EXPECT_TRUE(app.call("update_cart_quantity", {{"itemId", coffee_line()}, {"quantity", 2.0}}).ok);
    EXPECT_EQ(lines(), "coffee 2, roll 1");
}

// The same while the create's answer is being looked up; the cancelled payment frees the cart.
TEST_F(CardGuardTest, LinesStayWhileTheAttemptIsOpenAndAfterTheCancellationTheyChange) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(coffee_and_card().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    expect_line_changes_refused(kBeingLookedUp);
    // The pass finds it: now a payment waiting on the terminal, still refused.
    pass();
    expect_line_changes_refused(kPending);
    const std::string payment = app.db()->one<std::string>("SELECT id FROM payments");
    ASSERT_TRUE(app.call("cancel_mollie_payment", {{"paymentId", payment}}).ok);
    EXPECT_TRUE(app.call("remove_cart_item", {{"itemId", coffee_line()}}).ok);
    EXPECT_TRUE(app.call("add_product_to_cart", {{"productId", "roll"}}).ok);
    EXPECT_EQ(lines(), "roll 1");
}

// Another account's token while money is in flight would lose it; the same token typed again
// and any token once the payment is decided go through.
TEST_F(CardGuardTest, TheTokenStaysWhileCardMoneyIsInFlight) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(coffee_and_card().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const std::string refusal =
        "Nejprve dokončete nebo zrušte platbu kartou 149,90\u00a0Kč, teprve potom změňte API token: s jiným tokenem "
        "by ji pokladna u platební služby nenašla. Patří ke košíku: aktivní košík uživatele Jana – přihlaste se "
        "jako Jana.";
    EXPECT_EQ(set_token("live_other_account").error(), refusal);
    EXPECT_EQ(set_token("").error(), refusal);
    EXPECT_EQ(stored_token(), "test_token_1");
    EXPECT_TRUE(set_token("test_token_1").ok);
    pass();
    // Waiting on the terminal now, in the cashier's cart parked meanwhile.
    ASSERT_TRUE(app.call("park_active_cart").ok);
    EXPECT_EQ(set_token("live_other_account").error(),
              "Nejprve dokončete nebo zrušte platbu kartou 149,90\u00a0Kč, teprve potom změňte API token: s jiným "
              "tokenem by ji pokladna u platební služby nenašla. Patří ke košíku: odložený košík uživatele Jana – "
              "převezměte jej.");
    EXPECT_EQ(stored_token(), "test_token_1");
    card.set_status("tr_1", "paid");
    pass();
    EXPECT_TRUE(set_token("live_other_account").ok);
    EXPECT_EQ(stored_token(), "live_other_account");
}

// An entry carrying the attempt's metadata but another amount is not the register's payment:
// it is reported once, the attempt stays open, and of entries with the right amount the
// oldest is recorded. (Past the key's time: only the list tells.)
TEST_F(CardGuardTest, OnlyAListedEntryOfTheAttemptsAmountIsTakenTheOldestOfSeveral) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(coffee_and_card().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    attempts_made_earlier(55);
    const json metadata = attempt_metadata_json();
    auto entry = [&](const std::string& id, const std::string& value, const std::string& currency,
                     const std::string& created) {
        return json{{"id", id},
                    {"status", "open"},
                    {"createdAt", created},
                    {"amount", {{"currency", currency}, {"value", value}}},
                    {"metadata", metadata}};
    };
    list_answers(json::array({entry("tr_foreign1", "1.00", "CZK", "2026-12-17T10:00:02+00:00"),
                              entry("tr_foreign2", "149.90", "EUR", "2026-12-17T10:00:01+00:00")}));
    pass();
    pass();
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "SENT");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    std::vector<std::string> reported;
    for (const auto& e : app.audit_entries())
        if (e.action == "MOLLIE_PAYMENT_MISMATCH") {
            EXPECT_EQ(e.severity, "CRITICAL");
            const json details = json::parse(e.details.value_or("{}"));
            EXPECT_EQ(details["amount"], 14990);
            reported.push_back(details["externalId"].get<std::string>() + " " +
                               details["listedAmount"].get<std::string>() + " " +
                               details["listedCurrency"].get<std::string>());
        }
    EXPECT_EQ(reported, (std::vector<std::string>{"tr_foreign1 1.00 CZK", "tr_foreign2 149.90 EUR"}));

    // Two of the right amount, the older listed later: that one is the payment.
    list_answers(json::array({entry("tr_newer", "149.90", "CZK", "2026-12-17T10:00:05+00:00"),
                              entry("tr_foreign1", "1.00", "CZK", "2026-12-17T10:00:02+00:00"),
                              entry("tr_older", "149.90", "CZK", "2026-12-17T10:00:00+00:00")}));
    pass();
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || external_id FROM card_attempts"), "DONE tr_older");
    EXPECT_EQ(app.db()->one<std::string>("SELECT external_id || ' ' || amount FROM payments"), "tr_older 14990");
}

// A restore refused over card money says where it is: here another cashier's parked cart,
// while the manager's own cart is empty.
TEST_F(CardGuardTest, TheRestoresRefusalNamesTheCart) {
    ASSERT_TRUE(coffee_and_card().ok);
    ASSERT_TRUE(app.call("park_active_cart").ok);
    app.login(manager);
    auto r = app.call("restore_backup_import", {{"backupPath", (app.dir() / "none.db").string()}});
    EXPECT_EQ(r.error(), std::string("Zálohu nelze obnovit. ") + kPending +
                             " Patří ke košíku: odložený košík uživatele Jana – převezměte jej.");
}

// Paid on the terminal, its sale not made yet: the restored file would hold the money in no cart
// and no document, so the restore waits for the sale (or for the payment taken out of the cart,
// which lists it as card money without a document).
TEST_F(CardGuardTest, NoRestoreOverACardPaymentPaidInACart) {
    ASSERT_TRUE(coffee_and_card().ok);
    card.set_status("tr_1", "paid");
    pass();
    const auto restore = [&] {
        app.login(manager);
        auto r = app.call("restore_backup_import", {{"backupPath", (app.dir() / "none.db").string()}});
        app.login(user);
        return r.error();
    };
    EXPECT_EQ(restore(),
              "Zálohu nelze obnovit. Platba kartou 149,90\u00a0Kč je zaplacená a účtenka k ní ještě nevznikla – "
              "nejprve dokončete prodej. Patří ke košíku: aktivní košík uživatele Jana – přihlaste se jako Jana.");
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM payments WHERE terminal_status = 'PAID'"), 1);
    // Taken out with its cart, the money is listed as card money without a document, and the
    // restore goes on to the file itself.
    ASSERT_TRUE(app.call("clear_cart").ok);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM card_attempts WHERE unrecorded = 'TAKEN'"), 1);
    EXPECT_THAT(restore(), ::testing::Not(::testing::HasSubstr("Platba kartou")));
}

}  // namespace
}  // namespace pos::mollie::testing
