// Cancelling a card payment through the real dispatcher: the service's answers decide whether
// the payment is withdrawn from its cart or stays paid.
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

// Drives the cancel command from end to end against a scripted payment service. Answers are queued
// before the command runs, because the call consumes them in order: the first goes to the DELETE,
// the next to a GET that asks for the payment's state. The tests then compare what is left behind:
// the payment's status, its link to the cart, the audit count and the requests the service
// recorded. One test carries on into the polling pass, and another checks the refusals that must
// happen before anything is sent.
class MollieCancelTest : public MollieFixture {
protected:
    void SetUp() override {
        app.login_cashier();
        // The clear text stored here comes back in the Authorization header as "Bearer
        // test_token_1", so the table test also proves that the stored token reaches the service
        // intact.
        store_token("test_token_1");
        start_log();
    }
};

// Expected on two routes: when the service's state read says the payment is paid or settled, and
// when the local row is already PAID and no request is made.
constexpr const char* kPaid = "Platba již byla úspěšně zaplacena a nelze ji zrušit.";
// Expected for every readable state word that neither proves payment nor ends it: open, pending,
// authorized, and also PAID in capitals, since the words are compared with case.
constexpr const char* kRunning = "Platba na terminálu ještě probíhá; zrušte ji na terminálu.";
// Expected when the DELETE was refused and the following read gives no usable state: no answer,
// invalid JSON, a duplicate key, or a status that is not text. The payment must then stay linked,
// as it may still have been taken.
constexpr const char* kUnverified =
    "Stav platby se u Mollie nepodařilo ověřit; platba zůstává v účtence. Zrušte ji na terminálu, nebo to zkuste "
    "znovu.";

struct CancelCase {
    const char* name;
    std::string status_before;
    // The length is also the expected number of requests. One entry means the DELETE alone settles
    // the case; two mean that a GET must follow.
    std::vector<ScriptedAnswer> answers;  // to the DELETE, then to the GET of the state
    // Selects the branch of checks as well as the text: an empty string expects a null result and
    // one new audit entry, any other text expects that error and no new entry.
    std::string error;                    // "" for success
    std::string status_after;
    bool linked_after;
    // Written without the "[WARN] " prefix, which the check adds. An empty list makes no claim
    // about the log.
    std::vector<std::string> warnings;  // each in the log
};

TEST_F(MollieCancelTest, TheAnswersDecideTheOutcome) {
    // The rows fix the decision rule. A complete 2xx to the DELETE cancels at once, even a 204
    // without a body. After a 404, 422 or 500 the read decides: paid or settled keeps the money as
    // PAID, expired, failed or another 404 cancels locally, and anything else leaves the payment
    // PENDING in its cart. A dropped or cut answer to the DELETE ends in an error without a read.
    const std::vector<CancelCase> cases = {
        {"200 cancels", "PENDING", {{.status = 200, .body = R"({"status":"canceled"})"}}, "", "CANCELED", false, {}},
        {"204 cancels", "PENDING", {{.status = 204}}, "", "CANCELED", false, {}},
        {"404, and the read does not know the payment either",
         "PENDING",
         {{.status = 404, .body = R"({"status":404,"title":"Not Found"})"},
          {.status = 404, .body = R"({"status":404,"title":"Not Found"})"}},
         "",
         "CANCELED",
         false,
         {R"(Mollie API zamítlo požadavek na zrušení: 404 Not Found - {"status":404,"title":"Not Found"}.)",
          "Mollie platbu nezná (404) po chybě 404, lokálně stornuji."}},
        {"404, and the read says paid: the payment stays paid",
         "PENDING",
         {{.status = 404, .body = R"({"status":404,"title":"Not Found"})"},
          {.status = 200, .body = R"({"status":"paid"})"}},
         kPaid,
         "PAID",
         true,
         {}},
        {"404, and the read says open: still on the terminal",
         "PENDING",
         {{.status = 404, .body = R"({"status":404,"title":"Not Found"})"},
          {.status = 200, .body = R"({"status":"open"})"}},
         kRunning,
         "PENDING",
         true,
         {}},
        {"422, then a state the service does not know",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 404, .body = R"({"status":404,"title":"Not Found"})"}},
         "",
         "CANCELED",
         false,
         {"Mollie platbu nezná (404) po chybě 422, lokálně stornuji."}},
        {"422 and paid",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"paid"})"}},
         kPaid,
         "PAID",
         true,
         {}},
        {"422 and open: the terminal may still be paid",
         "PENDING",
         {{.status = 422, .body = R"({"detail":"The payment cannot be cancelled"})"},
          {.status = 200, .body = R"({"status":"open"})"}},
         kRunning,
         "PENDING",
         true,
         {"Mollie platbu nelze zrušit (stav: 'open'), platba zůstává čekající."}},
        {"422 and pending",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"pending"})"}},
         kRunning,
         "PENDING",
         true,
         {}},
        {"422 and authorized is not final either",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"authorized"})"}},
         kRunning,
         "PENDING",
         true,
         {}},
        {"422 and PAID in capitals is any other word",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"PAID"})"}},
         kRunning,
         "PENDING",
         true,
         {"Mollie platbu nelze zrušit (stav: 'PAID'), platba zůstává čekající."}},
        {"422 and expired",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"expired"})"}},
         "",
         "CANCELED",
         false,
         {"Mollie platba je již ve stavu 'expired', pokračuji v lokálním stornu."}},
        {"422 and failed on a failed row",
         "FAILED",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"failed"})"}},
         "",
         "CANCELED",
         false,
         {"Mollie platba je již ve stavu 'failed', pokračuji v lokálním stornu."}},
        {"422 and a state that is not JSON",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = "<html>"}},
         kUnverified,
         "PENDING",
         true,
         {"Mollie API zamítlo zrušení (422), nelze parsovat stav. Platba zůstává čekající."}},
        {"422 and a state with a key twice",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":"paid","status":"open"})"}},
         kUnverified,
         "PENDING",
         true,
         {"Mollie API zamítlo zrušení (422), nelze parsovat stav. Platba zůstává čekající."}},
        {"422 and a state without a text status",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.status = 200, .body = R"({"status":422})"}},
         kUnverified,
         "PENDING",
         true,
         {"Mollie API zamítlo zrušení (422), neznámý stav. Platba zůstává čekající."}},
        {"422 and no answer to the state",
         "PENDING",
         {{.status = 422, .body = "{}"}, {.drop = true}},
         kUnverified,
         "PENDING",
         true,
         {"Nelze ověřit stav platby po chybě 422: error sending request. Platba zůstává čekající."}},
        {"500 and settled: another refusal hides a paid payment too",
         "PENDING",
         {{.status = 500, .body = "oops"}, {.status = 200, .body = R"({"status":"settled"})"}},
         kPaid,
         "PAID",
         true,
         {"Mollie API zamítlo požadavek na zrušení: 500 Internal Server Error - oops."}},
        {"the service unreachable",
         "PENDING",
         {{.drop = true}},
         "Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla.",
         "PENDING",
         true,
         {}},
        {"the DELETE's body cut short",
         "PENDING",
         {{.status = 200, .body = "{", .cut_body = true}},
         "Odpověď platební služby Mollie nedošla celá, zkuste to znovu.",
         "PENDING",
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so requests of the previous case must go first; otherwise
        // the count and seen[0] below would describe an earlier cancel.
        service.clear_requests();
        for (const auto& a : c.answers) service.answer(a);
        std::string payment = card_payment(c.status_before, "tr_WDqYK6vllg");
        // The link must exist before the cancel, or the expectation of zero links after a success
        // would hold without the command removing anything.
        std::string cart = cart_holding(payment);
        // Counted after the payment and cart are set up, so the difference measures the cancel
        // alone.
        const auto audits = app.audit_count();

        auto r = app.call("cancel_mollie_payment", {{"paymentId", payment}});
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(r.text, "null");
            ASSERT_EQ(app.audit_count(), audits + 1);
            EXPECT_EQ(app.last_audit().action, "MOLLIE_PAYMENT_CANCELLED");
            EXPECT_EQ(app.last_audit().severity, "WARN");
            // Compared as dumped text, so an extra key or a renamed one fails too.
            EXPECT_EQ(app.last_audit().details, json({{"paymentId", payment}}).dump());
        } else {
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(app.audit_count(), audits);
        }
        EXPECT_EQ(status_of(payment), c.status_after);
        EXPECT_EQ(links_of(payment), c.linked_after ? 1 : 0);
        auto seen = service.requests();
        // Stops the test before seen[0] is read from an empty list. A dropped answer still counts
        // as a request: the unreachable case scripts one answer and expects one DELETE.
        ASSERT_EQ(seen.size(), c.answers.size());
        EXPECT_EQ(seen[0].method, "DELETE");
        EXPECT_EQ(seen[0].path, "/v2/payments/tr_WDqYK6vllg");
        EXPECT_EQ(seen[0].header("Authorization"), "Bearer test_token_1");
        if (seen.size() > 1) {
            EXPECT_EQ(seen[1].method, "GET");
            EXPECT_EQ(seen[1].path, "/v2/payments/tr_WDqYK6vllg");
        }
        const std::string log = log_text();
        for (const auto& w : c.warnings) EXPECT_NE(log.find("[WARN] " + w), std::string::npos) << w;
    }
}

// The customer taps the card while the cashier cancels: the service refuses, the payment stays
// pending in its cart, and the polling pass brings the terminal's verdict in; the cart counts it.
TEST_F(MollieCancelTest, ARefusedCancelLeavesThePaymentToThePollingPass) {
    std::string payment = card_payment("PENDING", "tr_tapped");
    std::string cart = cart_holding(payment);
    service.answer({.status = 422, .body = R"({"detail":"The payment cannot be cancelled"})"});
    service.answer({.status = 200, .body = R"({"status":"open"})"});
    const auto audits = app.audit_count();
    // The 422 followed by "open" uses up both queued answers, so the next answer queued is left
    // for the poller.
    EXPECT_EQ(app.call("cancel_mollie_payment", {{"paymentId", payment}}).error(), kRunning);
    EXPECT_EQ(status_of(payment), "PENDING");
    EXPECT_EQ(links_of(payment), 1);
    EXPECT_EQ(app.audit_count(), audits);

    service.answer(
        {.status = 200, .body = R"({"status":"paid","details":{"cardLabel":"Visa","maskedNumber":"**** 1111"}})"});
    CardPaymentPoller poller;
    poller.poll_pending_card_payments(app.state());
    EXPECT_EQ(status_of(payment), "PAID");
    // The message is built from the card label and the masked number of the paid answer, joined by
    // a space.
    EXPECT_EQ(message_of(payment), "Visa **** 1111");
    // Compares the cart itself and not just the number of links: the paid money must count in the
    // cart that held the payment when the cancel was refused.
    EXPECT_EQ(app.db()->one<std::string>("SELECT cart_id FROM cart_payments WHERE payment_id = ?", payment), cart);
    const auto seen = service.requests();
    // Two requests come from the cancel, its DELETE and its GET, and the third from the single
    // polling pass.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_EQ(seen[2].path, "/v2/payments/tr_tapped");
}

TEST_F(MollieCancelTest, RefusedBeforeAnyRequest) {
    const auto audits = app.audit_count();
    std::string paid = card_payment("PAID", "tr_paid");
    cart_holding(paid);
    EXPECT_EQ(app.call("cancel_mollie_payment", {{"paymentId", paid}}).error(), kPaid);
    EXPECT_EQ(links_of(paid), 1);

    std::string cash = new_id();
    app.db()->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', 100, ?)", cash, now_text());
    std::string no_external = card_payment("PENDING", std::nullopt);
    // Three different causes share one message: a cash payment, a card payment without an external
    // ID, and an ID that has no row at all.
    for (const std::string& id : {cash, no_external, new_id()})
        EXPECT_EQ(app.call("cancel_mollie_payment", {{"paymentId", id}}).error(),
                  "Platba nenalezena nebo nemá externí ID.");

    // Has to come last, since without a token the earlier refusals could not be reached. The same
    // paid payment that gave kPaid above now gives the token error, which shows that the token is
    // checked before the payment's status.
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL WHERE id = 1");
    EXPECT_EQ(app.call("cancel_mollie_payment", {{"paymentId", paid}}).error(), "Mollie API token není nastaven.");
    // Covers all the refusals above at once, as the recorded requests are not cleared in between.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(app.audit_count(), audits);
}

TEST_F(MollieCancelTest, AnIdWithSlashesStaysOneSegment) {
    service.answer({.status = 200, .body = "{}"});
    // Left raw, the slashes and dots would lead to another resource, "?" would begin a query and
    // "#" a fragment. Encoded, "../" becomes "%2E%2E%2F" and the whole ID stays one path segment
    // after "/v2/payments/".
    std::string payment = card_payment("PENDING", "../customers/cst_1?x=1#y");
    ASSERT_TRUE(app.call("cancel_mollie_payment", {{"paymentId", payment}}).ok);
    EXPECT_EQ(service.requests().at(0).path, "/v2/payments/%2E%2E%2Fcustomers%2Fcst_1%3Fx%3D1%23y");
}

TEST_F(MollieCancelTest, TheAnswerIsLoggedAtDebugLevel) {
    service.answer({.status = 200, .body = R"({"status":"canceled"})"});
    std::string payment = card_payment("PENDING", "tr_1");
    ASSERT_TRUE(app.call("cancel_mollie_payment", {{"paymentId", payment}}).ok);
    // Matches the target, the level and the unchanged body as one string, so a change to the log
    // line's layout fails here as well.
    EXPECT_NE(log_text().find(
                  R"([talmeno_pos_lib::mollie::db][DEBUG] Mollie cancel payment response: {"status":"canceled"})"),
              std::string::npos)
        << log_text();
}

}  // namespace
}  // namespace pos::mollie::testing
