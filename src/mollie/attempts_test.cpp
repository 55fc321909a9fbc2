// Requests the card service may have acted on without the register hearing back: each is kept
// before it leaves, blocks every discard of its cart while its outcome is open, and is looked up
// by the polling pass in the service's own lists.
#include "mollie/attempts.hpp"

#include <filesystem>

#include "models/card_in_flight.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

class MollieAttemptTest : public MollieFixture {
protected:
    void SetUp() override {
        manager = app.login_manager("Vedoucí");
        user = app.login_cashier();
        store_token("test_token_1");
        store_terminal("term_7Mh2Lq");
        service.set_handler(card.handler());
    }
    SessionUser user;
    test_support::CardServiceAnswers card;
    CardPaymentPoller poller;

    void pass() { poller.poll_pending_card_payments(app.state()); }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    CallResult create(std::int64_t amount = 12345) { return press_card(amount); }
    // A restore is a manager's; the cashier is logged in again after it.
    std::string restore_refusal() {
        app.login(manager);
        auto r = app.call("restore_backup_import", {{"backupPath", (app.dir() / "none.db").string()}});
        app.login(user);
        return r.error();
    }
    SessionUser manager;
    std::string cart_id() { return app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'"); }
    std::string attempt_state() { return app.db()->one<std::string>("SELECT state FROM card_attempts"); }
    std::vector<test_support::RecordedRequest> posts() {
        std::vector<test_support::RecordedRequest> out;
        for (auto& r : service.requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
};

constexpr const char* kWaits =
    "Platba kartou 123,45\u00a0Kč se u platební služby ještě ověřuje – počkejte chvíli, "
    "pokladna ji dohledá sama.";
constexpr const char* kPendingHere = "Platba kartou 123,45\u00a0Kč čeká na terminálu – nejprve ji zrušte.";
// A restore is refused to the manager with the place of the money.
constexpr const char* kInTheCashiersCart =
    " Patří ke košíku: aktivní košík uživatele Test Cashier – přihlaste se jako Test Cashier.";

TEST_F(MollieAttemptTest, TheAttemptIsCommittedBeforeTheRequestLeavesAndCompletedByTheAnswer) {
    std::optional<std::tuple<std::string, std::string, std::string, std::int64_t, std::string>> seen_before;
    service.set_handler([&](const RecordedRequest& r) {
        // Read on a connection of its own while the request is at the service.
        seen_before = app.db()->one<std::tuple<std::string, std::string, std::string, std::int64_t, std::string>>(
            "SELECT state, idempotency_key, metadata, amount, cart_id FROM card_attempts");
        return card.handler()(r);
    });
    auto r = create();
    ASSERT_TRUE(r.ok) << r.json;
    ASSERT_TRUE(seen_before);
    const auto& [state, key, metadata, amount, cart] = *seen_before;
    const auto sent = service.requests().at(0);
    EXPECT_EQ(state, "SENT");
    EXPECT_EQ(sent.header("Idempotency-Key"), key);
    EXPECT_EQ(json::parse(sent.body)["metadata"].dump(), metadata);
    EXPECT_EQ(amount, 12345);
    EXPECT_EQ(cart, cart_id());
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || external_id || ' ' || payment_id FROM card_attempts"),
              "DONE tr_1 " + r.json.get<std::string>());
}

// A lost first answer, then repeats the service answers 409 (still working on the first), 503
// and 504: one payment is made, the register keeps the attempt open and names it, every discard
// of the cart and every restore waits, and the next pass asks the service again under the same
// key (which answers with the payment the first request made) and records it in its cart.
TEST_F(MollieAttemptTest, ALostAnswerLeavesTheAttemptOpenUntilThePassFindsThePayment) {
    card.faults({0, 409, 503, 504});
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kCreateAttempts));
    for (const auto& r : sent) EXPECT_EQ(r.header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
    EXPECT_EQ(card.made(), 1);
    EXPECT_EQ(attempt_state(), "SENT");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    // The service said it works on it (409): the wait names its end, the key's time.
    const std::string waits = held_text("Platba kartou 123,45\u00a0Kč");
    EXPECT_EQ(app.db()->one<std::int64_t>(
                  "SELECT CAST(round((julianday(held_until) - julianday(created_at)) * 1440) AS INTEGER) "
                  "FROM card_attempts"),
              50);

    // A second press sends nothing; no discard and no restore go through.
    EXPECT_EQ(create().error(), waits);
    EXPECT_EQ(posts().size(), sent.size());
    for (const char* command : {"clear_cart", "cancel_refund_mode"})
        EXPECT_EQ(app.call(command).error(), waits) << command;
    EXPECT_EQ(app.call("start_refund_mode", {{"parentSaleId", nullptr}}).error(), waits);
    EXPECT_EQ(restore_refusal(), std::string("Zálohu nelze obnovit. ") + waits + kInTheCashiersCart);

    // A fresh poller, as after a restart: no command holds the attempt.
    CardPaymentPoller after_restart;
    after_restart.poll_pending_card_payments(app.state());
    EXPECT_EQ(attempt_state(), "DONE");
    const auto [payment, status, external] = app.db()->one<std::tuple<std::string, std::string, std::string>>(
        "SELECT p.id, p.terminal_status, p.external_id FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
        "WHERE cp.cart_id = ?",
        cart_id());
    EXPECT_EQ(status, "PENDING");
    EXPECT_EQ(external, "tr_1");
    EXPECT_EQ(card.made(), 1);
    // The list shows the payment the first request made: that decides it, and no repeat (a
    // create) goes out.
    EXPECT_EQ(posts().size(), sent.size());

    // Now a pending payment: still no discard; removing it only through its cancellation.
    EXPECT_EQ(app.call("clear_cart").error(), kPendingHere);
    EXPECT_EQ(app.call("remove_cart_payment", {{"paymentId", payment}}).error(), kPendingHere);
    EXPECT_EQ(restore_refusal(), std::string("Zálohu nelze obnovit. ") + kPendingHere + kInTheCashiersCart);
    EXPECT_EQ(links_of(payment), 1);
    // The terminal takes the card; the pass records it and the cart may go.
    card.set_status("tr_1", "paid");
    pass();
    EXPECT_EQ(status_of(payment), "PAID");
    EXPECT_TRUE(app.call("clear_cart").ok);
}

TEST_F(MollieAttemptTest, APaymentWhoseCartIsGoneIsReportedAndCancelledAtTheService) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    // The cart goes by a way that knows nothing of the attempt (a checkout of another kind).
    app.db()->exec("DELETE FROM carts WHERE id = ?", cart_id());
    pass();
    const auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "MOLLIE_PAYMENT_UNRECORDED");
    EXPECT_EQ(entry.severity, "CRITICAL");
    EXPECT_EQ(json::parse(entry.details.value_or(""))["externalId"], "tr_1");
    EXPECT_EQ(json::parse(entry.details.value_or(""))["amount"], 12345);
    // What a restore carries over from the trail: the request, and the money open at the service.
    EXPECT_EQ(json::parse(entry.details.value_or(""))["attemptId"],
              app.db()->one<std::string>("SELECT id FROM card_attempts"));
    EXPECT_EQ(json::parse(entry.details.value_or(""))["unrecorded"], "OPEN");
    EXPECT_EQ(card.status_of("tr_1"), "canceled");
    EXPECT_EQ(attempt_state(), "DONE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);

    // One the service will not cancel yet (the customer is paying) is tried again by later passes.
    app.db()->exec("DELETE FROM card_attempts");
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    app.db()->exec("DELETE FROM carts WHERE id = ?", cart_id());
    service.set_handler([&](const RecordedRequest& r) {
        if (r.method == "DELETE") return ScriptedAnswer{.status = 503, .body = "{}"};
        return card.handler()(r);
    });
    pass();
    EXPECT_EQ(attempt_state(), "ORPHANED");
    service.set_handler(card.handler());
    pass();
    EXPECT_EQ(card.status_of("tr_2"), "canceled");
    EXPECT_EQ(attempt_state(), "DONE");
}

// An attempt of an earlier run that the whole list does not hold was not made, once its key's
// time is over; one within it (its request not kept to ask again) waits for that, and one made a
// moment ago may still have its request on the way.
TEST_F(MollieAttemptTest, AnAttemptTheServiceNeverMadeIsClosedOnceItsRequestsAreOver) {
    const std::string cart = new_id();
    for (const char* modifier : {"-61 minutes", "-10 minutes", "-1 seconds"})
        app.db()->exec(
            "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, created_at) "
            "VALUES (?1, 'PAYMENT', ?2, 100, ?1, '{}', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3))",
            new_id(), cart, modifier);
    pass();
    EXPECT_EQ(app.db()->one<std::string>("SELECT group_concat(state, ' ') FROM (SELECT state FROM card_attempts "
                                         "ORDER BY created_at)"),
              "NOT_MADE SENT SENT");
    EXPECT_EQ(card.made(), 0);
}

// A cashier whose empty cart waits for the card service takes over a parked cart: the waiting
// cart is parked, not deleted, so what the service made still finds it.
TEST_F(MollieAttemptTest, ATakeOverParksACartThatWaitsForTheCardService) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const std::string waiting = cart_id();
    const std::string parked = new_id();
    app.db()->exec(
        "INSERT INTO carts (id, status, created_at, updated_at, owner_id) "
        "VALUES (?1, 'PARKED', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', NULL)",
        parked);
    ASSERT_TRUE(app.call("take_over_cart", {{"cartId", parked}}).ok);
    EXPECT_EQ(app.db()->one<std::string>("SELECT status FROM carts WHERE id = ?", waiting), "PARKED");
    pass();
    EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments cp JOIN card_attempts a ON a.payment_id = cp.payment_id "
                    "AND a.cart_id = cp.cart_id"),
              1);
}

// The pass reads the open attempts; another path records one of them before the pass gets to
// it (a command's answer, a second window's pass). The pass then works from a stale copy: the
// attempt's move from SENT finds it moved, and nothing is recorded, reported or withdrawn twice.
TEST_F(MollieAttemptTest, APassWorkingFromAStaleCopyRecordsNothingTwice) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    AttemptWatch watch;
    const std::vector<CardAttempt> stale = watch.open_unheld(*app.db());
    ASSERT_EQ(stale.size(), 1U);
    pass();
    ASSERT_EQ(attempt_state(), "DONE");
    const auto entries = app.audit_count();
    net::Client client = make_client();
    const ClearToken token("test_token_1");
    watch.resolve(app.state(), *app.db(), client, token, stale);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments"), 1);
    EXPECT_EQ(app.audit_count(), entries);
    EXPECT_EQ(card.status_of("tr_1"), "open");
    // Every move names the state it starts from: a second of the same kind changes nothing.
    auto c = app.db()->acquire();
    EXPECT_FALSE(move_attempt(*c, stale[0].id, AttemptState::Sent, AttemptState::NotMade));
    EXPECT_FALSE(move_attempt(*c, stale[0].id, AttemptState::Sent, AttemptState::Orphaned, "tr_9"));
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || external_id FROM card_attempts"), "DONE tr_1");
}

// An attempt that cannot be stored sends nothing: the service would make what no row recalls.
// The database's words follow a Czech sentence.
TEST_F(MollieAttemptTest, NothingLeavesWhenTheAttemptCannotBeStored) {
    app.db()->exec(
        "CREATE TRIGGER refuse_attempt BEFORE INSERT ON card_attempts "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    EXPECT_EQ(create().error(),
              "Chyba databáze při platbě kartou: error returned from database: (code: 1811) disk is full");
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace pos::mollie::testing
