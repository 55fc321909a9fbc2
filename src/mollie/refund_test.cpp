// Payouts of a refund cart against a receipt's card payment: the card service refunds the
// payment and the payout is recorded only once it has; taking the payout out of the cart
// cancels that refund at the service, or leaves the payout where it is.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "cart/receipt_fixture.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kToken = "test_refundToken42";
constexpr const char* kNoService = "Platební terminál není nastaven, vraťte částku jinou metodou.";
constexpr const char* kPayoutSent = "Vratka na kartu již byla odeslána – dokončete vratku, nebo ji nejprve odeberte.";

class MollieRefundTest : public MollieFixture {
protected:
    SessionUser user = app.login_cashier("Jana");
    cart::testing::Receipts receipts{app.db_file()};
    std::string sale = receipts.receipt(user.id);
    std::string card = receipts.payment(sale, {"CARD", 900, std::nullopt, std::nullopt, std::nullopt, "tr_receipt"});
    std::string cash = receipts.payment(sale, {"CASH", 500});

    void SetUp() override {
        store_token(kToken);
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t12', 'Snížená', 12.0)");
        refund_goods();
        service.clear_requests();
    }
    // A refund of the receipt with goods of 20,00 Kč going back: the payouts stay within what it
    // owes.
    void refund_goods() {
        ok("start_refund_mode", {{"parentSaleId", sale}});
        app.db()->exec(
            "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, quantity, tax_id) "
            "SELECT 'line', id, 'MANUAL', 'Vráceno', 2000, 1.0, 't12' FROM carts");
    }

    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    CallResult pay_back(const std::string& original, std::int64_t amount) {
        return app.call("add_sale_refund_payment_to_cart",
                        {{"payment", {{"originalPaymentId", original}, {"amount", amount}}}});
    }
    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    std::int64_t card_payouts() { return count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL"); }
    std::int64_t links() { return count("SELECT COUNT(*) FROM cart_payments"); }
    std::string receipt_number() {
        return app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
    }
    // A payout the service accepted as re_1.
    std::string accepted_payout(std::int64_t amount) {
        service.answer({.status = 201, .body = R"({"resource":"refund","id":"re_1","status":"pending"})"});
        auto r = pay_back(card, amount);
        EXPECT_TRUE(r.ok) << r.json;
        service.clear_requests();
        return r.json.get<std::string>();
    }
};

TEST_F(MollieRefundTest, AnAcceptedRefundIsRecordedUnderTheRefundsId) {
    const auto audits = app.audit_count();
    service.answer({.status = 201, .body = R"({"resource":"refund","id":"re_4qqhO89gsT","status":"pending"})"});
    auto r = pay_back(card, 400);
    ASSERT_TRUE(r.ok) << r.json;
    const std::string payout = r.json.get<std::string>();

    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/v2/payments/tr_receipt/refunds");
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The metadata names the request's attempt, by which the service's list finds it again.
    const std::string attempt = app.db()->one<std::string>("SELECT id FROM card_attempts");
    EXPECT_EQ(sent[0].body, R"({"amount":{"currency":"CZK","value":"4.00"},"description":")" + receipt_number() +
                                R"(","metadata":{"payment_id":")" + attempt + R"("}})");
    EXPECT_EQ(sent[0].header("Idempotency-Key"),
              app.db()->one<std::string>("SELECT idempotency_key FROM card_attempts WHERE state = 'DONE'"));

    EXPECT_EQ((app.db()->one<std::tuple<std::string, std::int64_t, std::string, std::string, std::string>>(
                  "SELECT method, amount, parent_payment_id, external_id, terminal_status FROM payments WHERE id = ?",
                  payout)),
              std::make_tuple(std::string("CARD"), std::int64_t{400}, card, std::string("re_4qqhO89gsT"),
                              std::string("PAID")));
    ASSERT_EQ(app.audit_count(), audits + 1);
    const auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "MOLLIE_REFUND_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, R"({"amount":400,"originalPaymentId":")" + card + R"(","paymentId":")" + payout +
                                 R"(","refundId":"re_4qqhO89gsT"})");

    // The cart reads the payout and counts it as paid out.
    const auto cart = app.call("find_cart");
    ASSERT_TRUE(cart.ok) << cart.json;
    EXPECT_EQ(cart.json["totalPaidGross"], 400);
    EXPECT_EQ(cart.json["remainingAmountGross"], 1600);
    EXPECT_THAT(cart.text, HasSubstr(R"("paymentId":")" + payout + R"(","amount":400,"parentPaymentId":")" + card +
                                     R"(","originalAmount":900,"terminalStatus":"PAID")"));

    // The rest of the payment, under the cart's own name when it has one.
    app.db()->exec("UPDATE carts SET name = 'Reklamace bot'");
    service.answer({.status = 201, .body = R"({"id":"re_second"})"});
    ASSERT_TRUE(pay_back(card, 500).ok);
    EXPECT_EQ(json::parse(service.requests().at(1).body)["description"], "Reklamace bot");
    EXPECT_EQ(json::parse(service.requests().at(1).body)["amount"]["value"], "5.00");
    // Nothing is left of the payment: the service is not asked.
    EXPECT_EQ(pay_back(card, 1).error(), "Částka překračuje zbývající zůstatek původní platby.");
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(MollieRefundTest, ARefusedOrUnansweredRefundStoresNothing) {
    struct Case {
        const char* what;
        std::vector<ScriptedAnswer> answers;
        std::string error;
        std::size_t requests;
    };
    const std::string refusal =
        R"({"status":422,"title":"Unprocessable Entity","detail":"The amount is higher than the amount available for refund"})";
    std::string hidden;
    for (std::size_t i = 0; i < std::string_view(kToken).size(); ++i) hidden += "•";
    const std::vector<Case> cases = {
        {"refused with 422",
         {{.status = 422, .body = refusal}},
         "Platební služba Mollie zamítla požadavek (HTTP 422): " + refusal,
         1},
        {"no answer, asked four times",
         {{.drop = true}, {.drop = true}, {.drop = true}, {.drop = true}},
         std::string(kNoAnswerToRefund),
         4},
        {"repeats answered 409, 503 and 504 are no answer either",
         {{.drop = true}, {.status = 409, .body = "{}"}, {.status = 503, .body = "{}"}, {.status = 504, .body = "{}"}},
         std::string(kNoAnswerToRefund),
         4},
        {"a success that is not 201 Created made no refund",
         {{.status = 200, .body = R"({"id":"re_x"})"}},
         R"(Platební služba Mollie zamítla požadavek (HTTP 200): {"id":"re_x"})",
         1},
        {"201 without an id: made, but which is for the list to say",
         {{.status = 201, .body = R"({"status":"pending"})"}},
         std::string(kNoAnswerToRefund),
         1},
        {"201 with an id of another form",
         {{.status = 201, .body = R"({"id":"../tr_receipt"})"}},
         std::string(kNoAnswerToRefund),
         1},
        {"a token echoed in the refusal stays hidden",
         {{.status = 401, .body = std::string("bad ") + kToken}},
         key_refused_text(401) + " Odpověď služby: bad " + hidden,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_requests();
        for (const auto& a : c.answers) service.answer(a);
        const auto audits = app.audit_count();
        const std::string error = pay_back(card, 400).error();
        EXPECT_EQ(service.requests().size(), c.requests);
        EXPECT_EQ(card_payouts(), 0);
        EXPECT_EQ(links(), 0);
        const bool lost = c.error == std::string(kNoAnswerToRefund);
        if (lost) EXPECT_THAT(error, ::testing::StartsWith(c.error + ", nejpozději "));
        else EXPECT_EQ(error, c.error);
        // A refusal made nothing: the cart is free at once, with the entry that says so.
        EXPECT_EQ(app.audit_count(), audits + (lost ? 0 : 1));
        app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE'");
    }

    // No card service set up: the cashier is told to pay back otherwise, and nothing is sent.
    service.clear_requests();
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL");
    EXPECT_EQ(pay_back(card, 400).error(), kNoService);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(card_payouts(), 0);
    // Another method of the same receipt still goes back without the service.
    EXPECT_TRUE(pay_back(cash, 200).ok);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(MollieRefundTest, ARefundThatCannotBeRecordedIsCancelledAtTheService) {
    // While the service works on the refund, another payout takes the rest of the payment.
    const std::string other = new_id();
    service.answer({.status = 201, .body = R"({"id":"re_late"})", .before_answer = [&] {
                        app.db()->exec(
                            "INSERT INTO payments (id, method, amount, timestamp, parent_payment_id) "
                            "VALUES (?, 'CASH', 900, '2026-03-01T12:00:00Z', ?)",
                            other, card);
                        app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) SELECT id, ? FROM carts",
                                       other);
                    }});
    service.answer({.status = 204});
    const auto audits = app.audit_count();
    EXPECT_EQ(pay_back(card, 400).error(),
              "Vratku na kartu se nepodařilo zapsat do účtenky (Částka překračuje "
              "zbývající zůstatek původní platby.), u platební služby byla zrušena.");
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_EQ(sent[1].path, "/v2/payments/tr_receipt/refunds/re_late");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE method = 'CARD' AND parent_payment_id IS NOT NULL"), 0);
    EXPECT_EQ(app.audit_count(), audits);

    // The service refuses to withdraw it (or cannot be asked): the money goes back to the card
    // with no document in the shop, and the audit trail says which refund and how much.
    for (const ScriptedAnswer& refused :
         {ScriptedAnswer{.status = 422, .body = R"({"detail":"The refund cannot be canceled"})"},
          ScriptedAnswer{.drop = true}}) {
        app.db()->exec("UPDATE payments SET amount = 800 WHERE id = ?", other);
        service.clear_requests();
        service.answer({.status = 201, .body = R"({"id":"re_kept"})", .before_answer = [&] {
                            app.db()->exec("UPDATE payments SET amount = 900 WHERE id = ?", other);
                        }});
        service.answer(refused);
        const auto before = app.audit_count();
        EXPECT_EQ(pay_back(card, 100).error(),
                  "Vratku 1,00\u00a0Kč se nepodařilo zapsat do účtenky a platební služba ji nezrušila: částka se "
                  "vrací zpět na kartu zákazníka bez dokladu o vratce. Záznam je v auditním logu.");
        ASSERT_EQ(app.audit_count(), before + 1);
        const auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "MOLLIE_REFUND_UNRECORDED");
        EXPECT_EQ(entry.severity, "CRITICAL");
        const auto details = json::parse(entry.details.value_or("{}"));
        EXPECT_EQ(details["amount"], 100);
        EXPECT_EQ(details["originalPaymentId"], card);
        EXPECT_EQ(details["refundId"], "re_kept");
        EXPECT_EQ(details["unrecorded"], "TAKEN") << "the trail's account carries it over a restore";
        EXPECT_EQ(entry.user_id, user.id);
    }
}

TEST_F(MollieRefundTest, ALostAnswerIsAskedForAgainUnderTheSameKey) {
    test_support::CardServiceAnswers made;
    service.set_handler(made.handler());
    made.drop_answers(1);
    auto r = pay_back(card, 400);
    ASSERT_TRUE(r.ok) << r.json;
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent[0].header("Idempotency-Key"));
    EXPECT_EQ(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(made.made(), 1);
    EXPECT_EQ(app.db()->one<std::string>("SELECT external_id FROM payments WHERE id = ?", r.json.get<std::string>()),
              "re_1");
    EXPECT_EQ(card_payouts(), 1);

    // The next payout is a request of its own.
    service.clear_requests();
    ASSERT_TRUE(pay_back(card, 100).ok);
    EXPECT_NE(service.requests().at(0).header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
    EXPECT_EQ(made.made(), 2);
}

TEST_F(MollieRefundTest, RemovingThePayoutCancelsTheRefundWhenTheServiceAllows) {
    const std::string payout = accepted_payout(400);
    const auto audits = app.audit_count();
    service.answer({.status = 204});
    ok("remove_cart_payment", {{"paymentId", payout}});
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].path, "/v2/payments/tr_receipt/refunds/re_1");
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(card_payouts(), 0);
    ASSERT_EQ(app.audit_count(), audits + 1);
    EXPECT_EQ(app.last_audit().action, "MOLLIE_REFUND_CANCELLED");
    EXPECT_EQ(app.last_audit().severity, "WARN");
    EXPECT_EQ(app.last_audit().details, R"({"paymentId":")" + payout + R"(","refundId":"re_1"})");
    // The whole payment can be paid back again.
    service.answer({.status = 201, .body = R"({"id":"re_2"})"});
    EXPECT_TRUE(pay_back(card, 900).ok);
}

TEST_F(MollieRefundTest, APayoutTheServiceWillNotCancelStays) {
    const std::string payout = accepted_payout(400);
    const std::string refusal =
        R"({"status":422,"title":"Unprocessable Entity","detail":"The refund cannot be canceled"})";
    struct Case {
        const char* what;
        std::optional<ScriptedAnswer> answer;  // none: no card service set up
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refused with 422", ScriptedAnswer{.status = 422, .body = refusal},
         "Platební služba Mollie zamítla zrušení vratky (HTTP 422): " + refusal +
             ". Peníze se vracejí na kartu, vratka zůstává v účtence."},
        {"no answer", ScriptedAnswer{.drop = true},
         "Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla."},
        {"no card service", std::nullopt, "Platební terminál není nastaven, vratku na kartu nelze zrušit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_requests();
        if (c.answer) service.answer(*c.answer);
        else app.db()->exec("UPDATE settings SET mollie_api_token = NULL");
        const auto audits = app.audit_count();
        auto r = app.call("remove_cart_payment", {{"paymentId", payout}});
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(service.requests().size(), c.answer ? 1u : 0u);
        EXPECT_EQ(status_of(payout), "PAID");
        EXPECT_EQ(links_of(payout), 1);
        EXPECT_EQ(app.audit_count(), audits);
    }
}

// A payout the service has made is money back on the customer's card: the cart holding it is not
// thrown away, whichever way the register would throw it away, until the payout is removed
// (which has the service cancel it) or the refund is finished.
TEST_F(MollieRefundTest, ASentPayoutCannotBeDiscardedWithItsCart) {
    const std::string payout = accepted_payout(400);
    const std::string cash_payout = pay_back(cash, 100).json.get<std::string>();
    const std::string other_sale = receipts.receipt(user.id);
    const std::vector<std::pair<std::string, json>> discards = {
        {"clear_cart", json::object()},
        {"cancel_refund_mode", json::object()},
        {"start_refund_mode", {{"parentSaleId", other_sale}}},
        {"start_refund_mode", {{"parentSaleId", nullptr}}},
    };
    const std::string cart = app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'");
    for (const auto& [command, args] : discards) {
        SCOPED_TRACE(command + args.dump());
        const auto audits = app.audit_count();
        EXPECT_EQ(app.call(command, args).error(), kPayoutSent);
        EXPECT_EQ(app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'"), cart);
        EXPECT_EQ(links_of(payout), 1);
        EXPECT_EQ(links_of(cash_payout), 1);
        EXPECT_EQ(app.audit_count(), audits);
    }
    EXPECT_TRUE(service.requests().empty());

    // Removed first, the payout is cancelled at the service; then the cart goes.
    service.answer({.status = 204});
    ok("remove_cart_payment", {{"paymentId", payout}});
    ok("cancel_refund_mode");
    EXPECT_EQ(count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(card_payouts(), 0);
}

// A settled card payout that an earlier version let go with its cart stands in no cart and no
// sale, yet the money went back to the card: it counts against what is left of the payment.
TEST_F(MollieRefundTest, AnOrphanedCardPayoutCountsAgainstThePayment) {
    struct Case {
        const char* what;
        std::string status;
        std::int64_t left;
    };
    for (const Case& c : {Case{"settled", "PAID", 600}, Case{"cancelled at the service", "CANCELED", 900}}) {
        SCOPED_TRACE(c.what);
        app.db()->exec("DELETE FROM payments WHERE id = 'orphan'");
        app.db()->exec(
            "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id, parent_payment_id) "
            "VALUES ('orphan', 'CARD', 300, '2026-03-01T12:00:00Z', ?, 're_orphan', ?)",
            c.status, card);
        service.clear_requests();
        EXPECT_EQ(pay_back(card, c.left + 1).error(), "Částka překračuje zbývající zůstatek původní platby.");
        EXPECT_TRUE(service.requests().empty());
    }
    // What is left still goes back.
    service.answer({.status = 201, .body = R"({"id":"re_rest"})"});
    app.db()->exec("UPDATE payments SET terminal_status = 'PAID' WHERE id = 'orphan'");
    EXPECT_TRUE(pay_back(card, 600).ok);
}

// A payout whose answer is lost (even the repeats meet 409, 503, 504) may still be made: the
// refund cart waits for it, a second press sends nothing, and the polling pass asks the service
// again under the same key, which answers with the refund made, and records it in the cart.
TEST_F(MollieRefundTest, ALostPayoutIsFoundInTheRefundsListAndRecordedInItsCart) {
    test_support::CardServiceAnswers made;
    service.set_handler(made.handler());
    made.faults({0, 409, 503, 504});
    EXPECT_THAT(pay_back(card, 400).error(), ::testing::StartsWith(std::string(kNoAnswerToRefund)));
    EXPECT_EQ(made.made(), 1);
    // The service said it works on it (409): the wait names its end.
    const std::string waits = held_text("Vratka na kartu 4,00\u00a0Kč");
    EXPECT_EQ(pay_back(card, 400).error(), waits);
    for (const char* command : {"clear_cart", "cancel_refund_mode"})
        EXPECT_EQ(app.call(command).error(), waits) << command;
    EXPECT_EQ(app.call("start_refund_mode", {{"parentSaleId", sale}}).error(), waits);
    EXPECT_EQ(made.made(), 1);

    CardPaymentPoller poller;
    poller.poll_pending_card_payments(app.state());
    const auto [external, status, parent] = app.db()->one<std::tuple<std::string, std::string, std::string>>(
        "SELECT p.external_id, p.terminal_status, p.parent_payment_id FROM cart_payments cp "
        "JOIN payments p ON p.id = cp.payment_id");
    EXPECT_EQ(external, "re_1");
    EXPECT_EQ(status, "PAID");
    EXPECT_EQ(parent, card);
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts WHERE state = 'DONE'"), 1);
    std::vector<RecordedRequest> asked;
    for (const auto& r : service.requests())
        if (r.method == "POST") asked.push_back(r);
    // The refunds list shows it: that decides it, and no repeat (a create) goes out.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(kCreateAttempts));
    // Found, it is a sent payout like any other: the cart keeps it.
    EXPECT_EQ(app.call("clear_cart").error(), kPayoutSent);
}

// The cart a lost payout was meant for is gone by the time the pass finds the refund: it is
// cancelled at the service, or, when the service will not, reported as CRITICAL.
TEST_F(MollieRefundTest, AFoundPayoutWithoutItsCartIsWithdrawnOrReported) {
    for (const bool cancelable : {true, false}) {
        SCOPED_TRACE(cancelable);
        test_support::CardServiceAnswers made;
        service.set_handler(made.handler());
        made.drop_answers(kCreateAttempts);
        EXPECT_THAT(pay_back(card, 300).error(), ::testing::StartsWith(std::string(kNoAnswerToRefund)));
        app.db()->exec("DELETE FROM carts");
        if (!cancelable) made.set_status("re_1", "refunded");
        const auto before = app.audit_count();
        CardPaymentPoller poller;
        poller.poll_pending_card_payments(app.state());
        EXPECT_EQ(made.status_of("re_1"), cancelable ? "canceled" : "refunded");
        EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts WHERE state IN ('SENT', 'ORPHANED')"), 0);
        EXPECT_EQ(card_payouts(), 0);
        if (cancelable) {
            EXPECT_EQ(app.audit_count(), before);
        } else {
            const auto entry = app.last_audit();
            EXPECT_EQ(entry.action, "MOLLIE_REFUND_UNRECORDED");
            EXPECT_EQ(entry.severity, "CRITICAL");
            const auto details = json::parse(entry.details.value_or("{}"));
            EXPECT_EQ(details["amount"], 300);
            EXPECT_EQ(details["originalPaymentId"], card);
            EXPECT_EQ(details["refundId"], "re_1");
            EXPECT_EQ(details["unrecorded"], "TAKEN");
        }
        // Shown at the register and to the manager only when the money went to the card.
        const json shown = ok("get_unrecorded_card_money");
        EXPECT_EQ(shown.size(), cancelable ? 0u : 1u) << shown;
        if (!cancelable && shown.size() == 1) {
            EXPECT_EQ(shown[0]["externalId"], "re_1");
        }
        app.db()->exec("DELETE FROM card_attempts");
        refund_goods();
    }
}

// A refund the service makes after the list read closed its attempt as not made (past the key's
// time) and its cart was let go: the closed attempt is still looked for, with no other attempt
// open, and the late refund is withdrawn at the service while it lets it be, or reported, with a
// CRITICAL entry naming it either way.
TEST_F(MollieRefundTest, ARefundListedLateIsFoundAfterTheCloseAndReported) {
    // The refund cart let go, or kept and paid back in cash meanwhile: either way no cart owes
    // the late refund, which is withdrawn where the service allows, or listed.
    for (const bool cleared : {true, false}) {
        for (const bool cancelable : {true, false}) {
            SCOPED_TRACE(std::string(cleared ? "cleared" : "paid back in cash") + (cancelable ? ", cancelable" : ""));
            test_support::CardServiceAnswers made;
            service.set_handler(made.handler());
            made.late_list(true);
            made.drop_answers(kCreateAttempts);
            EXPECT_THAT(pay_back(card, 300).error(), ::testing::StartsWith(std::string(kNoAnswerToRefund)));
            attempts_made_earlier(55);
            CardPaymentPoller poller{std::chrono::milliseconds(0)};
            poller.poll_pending_card_payments(app.state());
            ASSERT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "NOT_MADE");
            // The refund cart is free again; the cashier gives the money back otherwise.
            EXPECT_EQ(links(), 0);
            if (cleared) {
                ASSERT_TRUE(app.call("clear_cart").ok);
            } else {
                ASSERT_TRUE(pay_back(cash, 300).ok);
            }
            made.late_list(false);
            if (!cancelable) made.set_status("re_1", "refunded");
            poller.poll_pending_card_payments(app.state());
            EXPECT_EQ(made.status_of("re_1"), cancelable ? "canceled" : "refunded");
            const auto entry = app.last_audit();
            EXPECT_EQ(entry.action, "MOLLIE_REFUND_UNRECORDED");
            EXPECT_EQ(entry.severity, "CRITICAL");
            const auto details = json::parse(entry.details.value_or("{}"));
            EXPECT_EQ(details["refundId"], "re_1");
            EXPECT_EQ(details["amount"], 300);
            EXPECT_EQ(details["withdrawn"], cancelable);
            EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "DONE");
            // No card payout in the books: only the cash one, when it was paid back so.
            EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL AND method = 'CARD'"),
                      0);
            EXPECT_EQ(card_payouts(), cleared ? 0 : 1);
            // The register and the manager are shown a refund that went to the card with no document;
            // a withdrawn one left nothing to do.
            const json shown = ok("get_unrecorded_card_money");
            if (cancelable) {
                EXPECT_EQ(shown, json::array());
            } else {
                ASSERT_EQ(shown.size(), 1u) << shown;
                EXPECT_EQ(shown[0]["kind"], "REFUND");
                EXPECT_EQ(shown[0]["state"], "TAKEN");
                EXPECT_EQ(shown[0]["amount"], 300);
                EXPECT_EQ(shown[0]["externalId"], "re_1");
                EXPECT_THAT(shown[0]["message"].get<std::string>(), HasSubstr("3,00\u00a0Kč (re_1)"));
            }
            app.db()->exec("DELETE FROM card_attempts");
            if (!cleared) {
                ASSERT_TRUE(app.call("clear_cart").ok);
            }
            refund_goods();
        }
    }
}

// A payout never exceeds what the refund still owes: its goods less what it has paid out and
// what is on its way to a card. Refused before anything is sent, in the transaction that opens
// the request; the money could not be taken back from the card.
TEST_F(MollieRefundTest, APayoutAboveWhatTheRefundOwesIsRefusedBeforeAnythingIsSent) {
    app.db()->exec("UPDATE payments SET amount = 29980 WHERE id = ?", card);
    app.db()->exec("UPDATE sale_payments SET allocated_amount = 29980 WHERE payment_id = ?", card);
    app.db()->exec("UPDATE cart_items SET unit_price_gross = 14990");
    const auto over = [](const char* amount, const char* owed) {
        return std::string("Vratka na kartu ") + amount + "\u00a0Kč převyšuje částku, kterou zbývá z vratky vrátit (" +
               owed + "\u00a0Kč). Vraťte na kartu nejvýše tuto částku.";
    };
    EXPECT_EQ(pay_back(card, 29980).error(), over("299,80", "149,90"));
    EXPECT_EQ(pay_back(card, 14991).error(), over("149,91", "149,90"));
    // Cash paid out counts; what is on its way to a card as well.
    ASSERT_TRUE(pay_back(cash, 500).ok);
    EXPECT_EQ(pay_back(card, 14990).error(), over("149,90", "144,90"));
    app.db()->exec(
        "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, created_at, "
        "original_payment_id, original_external_id) SELECT 'on-its-way', 'REFUND', id, 10000, 'k', '{}', "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?1, 'tr_receipt' FROM carts",
        card);
    EXPECT_EQ(pay_back(card, 5000).error(), over("50,00", "44,90"));
    EXPECT_THAT(pay_back(card, 4490).error(), HasSubstr("Vratka na kartu 100,00\u00a0Kč se u platební služby"));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts"), 1);
    // With the goods going back still to be chosen, nothing is owed yet.
    app.db()->exec("DELETE FROM card_attempts");
    app.db()->exec("DELETE FROM cart_items");
    EXPECT_THAT(pay_back(card, 100).error(), HasSubstr("Vratka zatím neobsahuje žádné zboží"));
    EXPECT_TRUE(service.requests().empty());
    // Within what is owed, it goes.
    app.db()->exec(
        "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, quantity, tax_id) "
        "SELECT 'line', id, 'MANUAL', 'Vráceno', 14990, 1.0, 't12' FROM carts");
    service.answer({.status = 201, .body = R"({"id":"re_fits"})"});
    EXPECT_TRUE(pay_back(card, 14490).ok);
    EXPECT_EQ(service.requests().size(), 1u);
}

// A payout the service is still making (the repeats of its key answered 409) is held: no pass
// closes it as not made while the service has it, whatever its list shows, and the cart waits
// for it; once made it is recorded in its cart.
TEST_F(MollieRefundTest, APayoutTheServiceIsStillMakingIsHeldUntilItIsRecorded) {
    test_support::CardServiceAnswers made;
    service.set_handler(made.handler());
    made.processing(true);
    EXPECT_THAT(pay_back(card, 400).error(), ::testing::StartsWith(std::string(kNoAnswerToRefund)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts WHERE held_at IS NOT NULL"), 1);
    CardPaymentPoller poller{std::chrono::milliseconds(0)};
    for (int i = 0; i < 6; ++i) poller.poll_pending_card_payments(app.state());
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "SENT");
    EXPECT_EQ(links(), 0);
    // The refusal names the hour by which the service's key decides it.
    EXPECT_EQ(app.call("clear_cart").error(), held_text("Vratka na kartu 4,00\u00a0Kč"));

    made.processing(false);
    for (int i = 0; i < 40 && app.db()->one<std::string>("SELECT state FROM card_attempts") == "SENT"; ++i)
        poller.poll_pending_card_payments(app.state());
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "DONE");
    EXPECT_EQ(app.db()->one<std::string>("SELECT p.terminal_status || ' ' || p.external_id || ' ' || p.amount "
                                         "FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id"),
              "PAID re_1 400");
    EXPECT_EQ(made.made(), 1);
}

// While the service works on a payout, the refund cart is not discarded under it.
TEST_F(MollieRefundTest, APayoutOnItsWayKeepsItsCart) {
    std::optional<CallResult> cleared;
    service.answer(
        {.status = 201, .body = R"({"id":"re_held"})", .before_answer = [&] { cleared = app.call("clear_cart"); }});
    ASSERT_TRUE(pay_back(card, 400).ok);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->error(),
              "Vratka na kartu 4,00\u00a0Kč se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá "
              "sama.");
    EXPECT_EQ(card_payouts(), 1);
    EXPECT_EQ(links(), 1);
}

}  // namespace
}  // namespace pos::mollie::testing
