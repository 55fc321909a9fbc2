// When the register may let a cart go: a card request that never reached the service at once,
// one whose answer was lost only once a readable list shows the service did not make it, and
// never on a list that stopped short of the request.
#include <ctime>

#include "models/card_in_flight.hpp"
#include "models/card_service_reach.hpp"
#include "mollie/attempts.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

std::string service_time(std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// No settling time: these tests decide when the command has long ended.
class MollieNotMadeTest : public LostAnswerFixture {
protected:
    std::size_t list_reads() {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.method == "GET" && r.path.rfind("/v2/payments?", 0) == 0;
        return n;
    }
    void expect_not_made_entry(const std::string& cart, const std::string& reason) {
        const auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "MOLLIE_ATTEMPT_NOT_MADE");
        EXPECT_EQ(entry.severity, "WARN");
        const auto details = json::parse(entry.details.value_or("{}"));
        EXPECT_EQ(details["amount"], 12345);
        EXPECT_EQ(details["cartId"], cart);
        EXPECT_EQ(details["idempotencyKey"], app.db()->one<std::string>("SELECT idempotency_key FROM card_attempts"));
        EXPECT_EQ(details["reason"], reason);
    }
};

// Every create answered 503: the service kept nothing under the key. The cart waits while the
// service cannot be read, saying why; once it can, the request is asked again under its key, the
// service makes the payment now, and it waits on the terminal in its cart, where the cashier
// cancels it and the cart is free.
TEST_F(MollieNotMadeTest, AServiceThatOnlyFailedMadeNothingAndTheCartIsFreedAfterAReadableList) {
    card.faults({503, 503, 503, 503});
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    EXPECT_EQ(attempt_state(), "SENT");
    const std::string cart = cart_id();
    EXPECT_NE(app.call("clear_cart").error().find("ještě ověřuje"), std::string::npos);

    // The service answers with its own failure: nothing is decided, and the refusal says why and
    // what helps.
    card.outage(503);
    pass();
    EXPECT_EQ(attempt_state(), "SENT");
    const std::string refusal = app.call("clear_cart").error();
    EXPECT_NE(refusal.find("platební služba od "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(" hlásí chybu na své straně"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("zaparkovat"), std::string::npos) << refusal;
    const auto cart_read = app.call("find_cart");
    ASSERT_TRUE(cart_read.ok) << cart_read.json;
    ASSERT_EQ(cart_read.json["cardAttempts"].size(), 1u);
    EXPECT_EQ(cart_read.json["cardAttempts"][0]["amount"], 12345);
    EXPECT_NE(cart_read.json["cardAttempts"][0]["trouble"].get<std::string>().find("hlásí chybu na své straně"),
              std::string::npos);

    // A refused key says where to mend it.
    card.outage(401);
    for (int i = 0; i < 4 && app.call("clear_cart").error().find("API klíč") == std::string::npos; ++i) pass();
    EXPECT_NE(app.call("clear_cart").error().find("zadejte platný klíč v Nastavení – Platební terminál"),
              std::string::npos);

    // Readable again; the passes after one that found nothing wait, but a later one asks again.
    card.outage(std::nullopt);
    for (int i = 0; i < 8 && attempt_state() == "SENT"; ++i) pass();
    EXPECT_EQ(attempt_state(), "DONE");
    // Every pass read the list as well; the repeat went out because the cart waits at the
    // register for it.
    EXPECT_GT(list_reads(), 0u);
    EXPECT_EQ(card.made(), 1);
    EXPECT_TRUE(app.call("find_cart").json["cardAttempts"].empty());
    const std::string payment = app.db()->one<std::string>("SELECT payment_id FROM card_attempts");
    EXPECT_EQ(app.db()->one<std::string>("SELECT cart_id FROM cart_payments WHERE payment_id = ?", payment), cart);
    EXPECT_TRUE(app.call("cancel_mollie_payment", {{"paymentId", payment}}).ok);
    EXPECT_EQ(card.status_of("tr_1"), "canceled");
    EXPECT_TRUE(app.call("clear_cart").ok);
}

// A payment the service made late for an attempt already closed as not made past its key's time
// (read in a later list), whose cart was let go, is no cart's any more: it is reported and
// cancelled at the service.
TEST_F(MollieNotMadeTest, APaymentFoundAfterTheCloseIsReportedAndCancelled) {
    card.faults({503, 503, 503, 503});
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    attempts_made_earlier(55);
    pass();
    ASSERT_EQ(attempt_state(), "NOT_MADE");
    ASSERT_TRUE(app.call("clear_cart").ok);
    const std::string first = app.db()->one<std::string>("SELECT id FROM card_attempts");
    // Another press whose answer is lost makes the pass read the list again; it now also holds
    // the first request's payment.
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create(500).error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    bool cancelled = false;
    service.set_handler([&](const RecordedRequest& r) {
        if (r.path.find("/payments/tr_late") != std::string::npos) {
            cancelled = cancelled || r.method == "DELETE";
            return ScriptedAnswer{.status = 200, .body = R"({"id":"tr_late","status":"canceled"})"};
        }
        auto answer = card.handler()(r);
        if (r.method == "GET" && r.path.rfind("/v2/payments?", 0) == 0) {
            auto page = json::parse(answer.body);
            const json late = {{"id", "tr_late"},
                               {"status", "open"},
                               {"amount", {{"currency", "CZK"}, {"value", "123.45"}}},
                               {"metadata", {{"payment_id", first}}},
                               {"createdAt", service_time(std::time(nullptr))}};
            page["_embedded"]["payments"].insert(page["_embedded"]["payments"].begin(), late);
            answer.body = page.dump();
        }
        return answer;
    });
    pass();
    EXPECT_TRUE(cancelled);
    bool reported = false;
    for (const auto& entry : app.audit_entries())
        reported |= entry.action == "MOLLIE_PAYMENT_UNRECORDED" &&
                    json::parse(entry.details.value_or("{}"))["externalId"] == "tr_late";
    EXPECT_TRUE(reported);
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts WHERE id = ?", first), "DONE");
    // The second request's payment is recorded in the cart.
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM cart_payments WHERE cart_id = ?", cart_id()), 1);
}

// A busy account (another till, an e-shop: 1,001 payments newer than the attempt's) and an
// outage longer than the key's hour after a lost answer: once the service is back, the list is
// read on past a thousand payments and the payment the customer made is recorded.
TEST_F(MollieNotMadeTest, ABusyAccountAndAnOutageLongerThanTheHourStillFindThePayment) {
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const std::string cart = cart_id();
    card.outage(0);
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(attempt_state(), "SENT");
    // The hour passes in the outage; meanwhile the account takes 1,001 other payments.
    app.db()->exec("UPDATE card_attempts SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-70 minutes')");
    card.made_at("tr_1", service_time(std::time(nullptr) - 70 * 60));
    card.set_status("tr_1", "paid");
    card.others(1001);
    card.outage(std::nullopt);
    for (int i = 0; i < 40 && attempt_state() == "SENT"; ++i) pass();
    EXPECT_EQ(attempt_state(), "DONE");
    EXPECT_EQ(app.db()->one<std::string>("SELECT p.terminal_status || ' ' || p.external_id FROM cart_payments cp "
                                         "JOIN payments p ON p.id = cp.payment_id WHERE cp.cart_id = ?",
                                         cart),
              "PAID tr_1");
    EXPECT_GE(list_reads(), 5u);
    for (const auto& entry : app.audit_entries()) EXPECT_NE(entry.action, "MOLLIE_ATTEMPT_NOT_MADE");
}

// The list is read only as far as it must be: with the attempt's payment absent, a read that
// breaks off before reaching back past the attempt decides nothing; a whole one stops at the
// first page older than the attempt and closes it.
TEST_F(MollieNotMadeTest, AListCountsOnlyWhenItReachesBackPastTheAttempt) {
    card.others(300);
    for (int i = 1; i <= 300; ++i)
        card.made_at("tr_other" + std::to_string(i), service_time(std::time(nullptr) - 7200));
    card.faults({503, 503, 503, 503});
    read_service_clock();
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    attempts_made_earlier(55);
    card.others(300);
    // Newest first: 300 payments of now, then 300 of two hours ago. The second page breaks off.
    bool broken = true;
    service.set_handler([&](const RecordedRequest& r) {
        if (broken && r.path.find("from=") != std::string::npos) return ScriptedAnswer{.drop = true};
        return card.handler()(r);
    });
    pass();
    EXPECT_EQ(attempt_state(), "SENT");
    broken = false;
    service.clear_requests();
    for (int i = 0; i < 8 && attempt_state() == "SENT"; ++i) pass();
    EXPECT_EQ(attempt_state(), "NOT_MADE");
    // The second page already holds payments from before the attempt: the third is not read.
    EXPECT_EQ(list_reads(), 2u);
}

// A request that cannot connect reached nothing: the attempt is closed at once with its entry,
// the cashier reads why, and the cart is free; nothing is repeated.
TEST_F(MollieNotMadeTest, ARefusedConnectionClosesTheAttemptAtOnce) {
    ScopedEnv nowhere{{"POS_TEST_MOLLIE_URL", test_support::refused_address("/v2")}};
    EXPECT_EQ(create().error(), std::string(kPaymentUnreached));
    EXPECT_EQ(attempt_state(), "NOT_MADE");
    expect_not_made_entry(cart_id(), "unreachable");
    EXPECT_TRUE(app.call("clear_cart").ok);
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace pos::mollie::testing

namespace pos::mollie::testing {
namespace {

// What the service answers and the register learns from it, each case a test of its own rule.
class CardAnswerEvidenceTest : public MollieNotMadeTest {
protected:
    std::size_t posts() {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.method == "POST";
        return n;
    }
    std::string cart_card() {
        return app.db()->one<std::string>(
            "SELECT COALESCE((SELECT p.terminal_status || ' ' || p.external_id FROM cart_payments cp "
            "JOIN payments p ON p.id = cp.payment_id WHERE p.method = 'CARD'), '')");
    }
    void coffee() {
        app.db()->exec("INSERT OR IGNORE INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0)");
        EXPECT_TRUE(app.call("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", 12345}, {"taxId", "t21"}}).ok);
    }
};

// The service's documented 503 (the card supplier down) made nothing: the cart is free at once,
// with the entry naming the amount, and nothing is repeated then or once the supplier is back.
TEST_F(CardAnswerEvidenceTest, TheSuppliersUnavailableAnswerFreesTheCartAtOnce) {
    card.faults({test_support::CardServiceAnswers::kSupplierDown});
    EXPECT_EQ(create().error(), std::string(kPaymentSupplierDown));
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || not_made_reason FROM card_attempts"),
              "NOT_MADE refused");
    expect_not_made_entry(cart_id(), "refused");
    EXPECT_TRUE(app.call("park_active_cart").ok);
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_EQ(card.made(), 0);
    EXPECT_EQ(posts(), 1u);
}

// A request the service holds (409) whose payment the list then shows paid while every repeat
// gets no answer: the very next pass records it from the list.
TEST_F(CardAnswerEvidenceTest, AHeldRequestListedPaidIsRecordedByTheNextPass) {
    card.processing(true);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment) + ", nejpozději "));
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(attempt_state(), "SENT");
    card.processing(false);
    card.set_status("tr_1", "paid");
    card.drop_answers(100);
    pass();
    EXPECT_EQ(attempt_state(), "DONE");
    EXPECT_EQ(cart_card(), "PAID tr_1");
}

// A 409 met by the pass's own repeat (the command's answers were only lost) keeps the hour by
// which it is decided, and the cart's refusals name it.
TEST_F(CardAnswerEvidenceTest, AHoldMetByTheRepeatKeepsItsHour) {
    read_service_clock();
    card.late_list(true);
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    EXPECT_FALSE(app.db()->one<std::optional<std::string>>("SELECT held_until FROM card_attempts").has_value());
    card.faults({409});
    pass();
    EXPECT_EQ(attempt_state(), "SENT");
    EXPECT_TRUE(app.db()->one<std::optional<std::string>>("SELECT held_until FROM card_attempts").has_value());
    EXPECT_EQ(app.call("clear_cart").error(), held_text("Platba kartou 123,45\u00a0Kč"));
}

// After a start the key's age is the service's: its clock 70 minutes on since the create (the
// station's set back meanwhile), the key is past its hour and no repeat goes out, so no second
// payment is made; the first one, once listed, is recorded in its cart.
TEST_F(CardAnswerEvidenceTest, AfterAStartTheServicesClockSaysTheKeyIsPastItsHour) {
    coffee();
    read_service_clock();
    card.late_list(true);
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const std::size_t sent = posts();
    forget_service_clock();
    card.clock_apart(70 * 60);
    CardPaymentPoller after_start{std::chrono::milliseconds(0)};
    for (int i = 0; i < 3; ++i) after_start.poll_pending_card_payments(app.state());
    EXPECT_EQ(posts(), sent);
    EXPECT_EQ(card.made(), 1);
    card.set_status("tr_1", "paid");
    card.late_list(false);
    CardPaymentPoller later{std::chrono::milliseconds(0)};
    for (int i = 0; i < 3 && cart_card().empty(); ++i) later.poll_pending_card_payments(app.state());
    EXPECT_EQ(cart_card(), "PAID tr_1");
    EXPECT_EQ(card.made(), 1);
}

// A request written while the service's clock was unknown takes its time there from the pass's
// first answer; on an account of 100,000 payments it is closed from a read of a page or two, not
// by reading the list to its end.
TEST_F(CardAnswerEvidenceTest, AnUndatedRequestOnABusyAccountClosesWithFewPageReads) {
    card.faults({503, 503, 503, 503});
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    forget_service_clock();
    EXPECT_FALSE(app.db()->one<std::optional<std::string>>("SELECT service_created_at FROM card_attempts").has_value());
    card.history(100000, service_time(std::time(nullptr) - 3 * 3600));
    attempts_made_earlier(55);
    service.clear_requests();
    pass();
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || not_made_reason FROM card_attempts"),
              "NOT_MADE not listed");
    EXPECT_TRUE(app.db()->one<std::optional<std::string>>("SELECT service_created_at FROM card_attempts").has_value());
    EXPECT_LE(list_reads(), 2u);
    // Looked for late as well, each look as short.
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_LE(list_reads(), 8u);
    EXPECT_EQ(card.made(), 100000);
}

}  // namespace
}  // namespace pos::mollie::testing
