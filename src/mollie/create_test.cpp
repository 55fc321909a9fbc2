// Starting a card payment through the real dispatcher: the request the service receives, the
// payment recorded once it has answered, and what remains when either side fails.
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "mollie/db.hpp"
#include "mollie/service.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

class MollieCreateTest : public MollieFixture {
protected:
    void SetUp() override {
        user = app.login_cashier();
        store_token("test_token_1");
        store_terminal("term_7Mh2Lq");
    }
    SessionUser user;

    std::int64_t count(const std::string& sql) { return app.db()->one<std::int64_t>(sql); }
    CallResult create(std::int64_t amount = 12345) { return press_card(amount); }
};

TEST(AmountValue, CrownsWithTwoDecimals) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {12345, "123.45"}, {5, "0.05"},   {0, "0.00"},         {100, "1.00"},
        {-100, "-1.00"},   {-1, "-0.01"}, {-12345, "-123.45"}, {999'999'999'999, "9999999999.99"},
    };
    for (auto [minor, text] : cases) EXPECT_EQ(amount_value(minor), text) << minor;
}

TEST(PurchaseDescription, DayMonthHourMinuteOfTheStationsClock) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Prague", 1);
    ::tzset();
    EXPECT_EQ(purchase_description(1740816300), "Nákup v pokladně - 01.03 09:05");  // 2025-03-01T08:05:00Z
    EXPECT_EQ(purchase_description(1753999140), "Nákup v pokladně - 31.07 23:59");  // 2025-07-31T21:59:00Z, summer
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(MollieCreateTest, TheServiceGetsTheExactBodyAndThePaymentIsRecordedPending) {
    service.answer({.status = 201, .body = R"({"resource":"payment","id":"tr_WDqYK6vllg","status":"open"})"});
    const std::time_t before = std::time(nullptr);
    auto r = create();
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(r.ok) << r.json;
    const std::string payment = r.json.get<std::string>();

    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v2/payments");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer test_token_1");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    const auto key = seen[0].header("Idempotency-Key");
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f-]{36}"))) << *key;
    std::smatch m;
    const std::string& body = seen[0].body;
    const std::regex expected(
        R"re(\{"amount":\{"currency":"CZK","value":"123\.45"\},"description":"([^"]*)",)re"
        R"re("metadata":\{"payment_id":"([0-9a-f-]{36})"\},"method":"pointofsale",)re"
        R"re("redirectUrl":"https://talmeno\.cz/pokladna/platba","terminalId":"term_7Mh2Lq"\})re");
    ASSERT_TRUE(std::regex_match(body, m, expected)) << body;
    EXPECT_TRUE(m[1] == purchase_description(before) || m[1] == purchase_description(after)) << m[1];
    EXPECT_NE(m[2], payment);

    auto [method, amount, status, external, timestamp] =
        app.db()->one<std::tuple<std::string, std::int64_t, std::string, std::string, std::string>>(
            "SELECT method, amount, terminal_status, external_id, timestamp FROM payments WHERE id = ?", payment);
    EXPECT_EQ(method, "CARD");
    EXPECT_EQ(amount, 12345);
    EXPECT_EQ(status, "PENDING");
    EXPECT_EQ(external, "tr_WDqYK6vllg");
    EXPECT_TRUE(parse_time(timestamp));
    EXPECT_EQ(app.db()->one<std::string>("SELECT c.owner_id FROM cart_payments cp JOIN carts c ON c.id = cp.cart_id "
                                         "WHERE cp.payment_id = ? AND c.status = 'ACTIVE'",
                                         payment),
              user.id);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "MOLLIE_PAYMENT_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, json({{"amount", 12345}, {"paymentId", payment}}).dump());
    EXPECT_EQ(entry.user_id, user.id);
}

// A refusal makes nothing: its attempt is closed. A 2xx answer without a usable id made a
// payment the register cannot name: its attempt stays open for the polling pass to look up.
TEST_F(MollieCreateTest, ARefusalOrAnAnswerWithoutAUsableIdStoresNothing) {
    const std::string lost(kNoAnswerToPayment);
    struct Case {
        ScriptedAnswer answer;
        std::string error;
        const char* attempt_state;
    };
    const std::vector<Case> cases = {
        {{.status = 422,
          .body = R"({"status":422,"title":"Unprocessable Entity","detail":"The amount is lower than minimum"})"},
         R"(Platební služba Mollie zamítla požadavek (HTTP 422): {"status":422,"title":"Unprocessable Entity","detail":"The amount is lower than minimum"})",
         "NOT_MADE"},
        {{.status = 401, .body = R"({"detail":"Bearer test_token_1 is invalid"})"},
         key_refused_text(401) + R"( Odpověď služby: {"detail":"Bearer •••••••••••• is invalid"})",
         "NOT_MADE"},
        // The service's documented answer when the card supplier is down: nothing was made.
        {{.status = 503,
          .body = R"({"status":503,"title":"Service Unavailable",)"
                  R"("detail":"The payment method supplier is currently unavailable"})"},
         std::string(kPaymentSupplierDown),
         "NOT_MADE"},
        {{.status = 299, .body = "{}"}, lost, "SENT"},
        {{.status = 201, .body = R"({"id":123})"}, lost, "SENT"},
        {{.status = 201, .body = R"({"id":""})"}, lost, "SENT"},
        {{.status = 201, .body = R"({"id":"../customers/cst_1"})"}, lost, "SENT"},
        {{.status = 201, .body = R"({"id":"tr_a b"})"}, lost, "SENT"},
        {{.status = 201, .body = R"({"status":"open"})"}, lost, "SENT"},
        {{.status = 201, .body = R"(["tr_1"])"}, lost, "SENT"},
        {{.status = 201, .body = R"({"id":"tr_1","id":"tr_2"})"}, lost, "SENT"},
        {{.status = 201, .body = "created"}, lost, "SENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error + " " + c.answer.body);
        service.answer(c.answer);
        const auto audits = app.audit_count();
        const std::string error = create(0).error();
        EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts ORDER BY created_at DESC, rowid DESC"),
                  c.attempt_state);
        if (c.error == lost) {
            // Left open: the reply names the hour by which it is decided at the latest.
            EXPECT_THAT(error, ::testing::StartsWith(lost + ", nejpozději "));
            EXPECT_EQ(app.audit_count(), audits);
        } else {
            // Refused: the cart is free at once, the entry naming the amount says why.
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(app.audit_count(), audits + 1);
            EXPECT_EQ(app.last_audit().action, "MOLLIE_ATTEMPT_NOT_MADE");
            EXPECT_EQ(app.last_audit().severity, "WARN");
            EXPECT_EQ(json::parse(app.last_audit().details.value_or("{}")).value("reason", ""), "refused");
        }
        app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE'");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments"), 0);
    // The amount goes as it is; the service judges it.
    EXPECT_NE(service.requests().at(0).body.find(R"("value":"0.00")"), std::string::npos);
}

// An answer lost after the service made the payment is asked for again under the same key: the
// service hands back the payment it made, and the register records that one. Still no answer
// after the repeats: the operator is sent to the terminal and nothing is recorded.
TEST_F(MollieCreateTest, ALostAnswerIsAskedForAgainUnderTheSameKey) {
    struct Case {
        int lost;
        bool recorded;
    };
    std::set<std::string> keys;
    for (const Case c : {Case{1, true}, Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(c.lost);
        test_support::CardServiceAnswers made;
        service.set_handler(made.handler());
        service.clear_requests();
        app.db()->exec("UPDATE payments SET terminal_status = 'FAILED'");
        app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE' WHERE state = 'SENT'");
        made.drop_answers(c.lost);
        const auto audits = app.audit_count();
        auto r = create();
        const auto seen = service.requests();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(std::min(c.lost + 1, kCreateAttempts)));
        keys.insert(seen[0].header("Idempotency-Key").value_or(""));
        for (const auto& request : seen) {
            EXPECT_EQ(request.path, "/v2/payments");
            EXPECT_EQ(request.header("Idempotency-Key"), seen[0].header("Idempotency-Key"));
            EXPECT_EQ(request.body, seen[0].body);
        }
        EXPECT_EQ(made.made(), 1);
        if (c.recorded) {
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(
                app.db()->one<std::string>("SELECT external_id FROM payments WHERE id = ?", r.json.get<std::string>()),
                "tr_1");
            EXPECT_EQ(app.audit_count(), audits + 1);
        } else {
            EXPECT_THAT(r.error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
            EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE terminal_status = 'PENDING'"), 0);
            EXPECT_EQ(app.audit_count(), audits);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 2);
    // Every press has a key of its own.
    EXPECT_EQ(keys.size(), 3u);

    // An answer whose body broke off is lost too; the repeat reads the whole of it.
    service.set_handler(nullptr);
    service.clear_requests();
    app.db()->exec("UPDATE payments SET terminal_status = 'FAILED'");
    app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE' WHERE state = 'SENT'");
    service.answer({.status = 201, .body = R"({"id":"tr_cut")", .cut_body = true});
    service.answer({.status = 201, .body = R"({"id":"tr_cut"})"});
    auto r = create();
    ASSERT_TRUE(r.ok) << r.json;
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
    // A service that cannot be reached at all gets the same refusal.
    for (int i = 0; i < kCreateAttempts; ++i) service.answer({.drop = true});
    app.db()->exec("UPDATE payments SET terminal_status = 'FAILED'");
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
}

// A repeat refused for its key or its path says nothing of the first request, whose answer was
// lost and which may have made the payment: the attempt stays open for the service's list to
// decide, and the cart is not freed as if nothing had been made.
TEST_F(MollieCreateTest, ARepeatRefusedForItsKeyLeavesTheLostFirstRequestOpen) {
    const std::string lost(kNoAnswerToPayment);
    for (const int status : {401, 403, 404}) {
        SCOPED_TRACE(status);
        service.clear_requests();
        service.answer({.drop = true});
        service.answer({.status = status, .body = R"({"detail":"refused"})"});
        const auto audits = app.audit_count();
        const std::string error = create(0).error();
        EXPECT_THAT(error, ::testing::StartsWith(lost + ", nejpozději "));
        EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts ORDER BY created_at DESC, rowid DESC"),
                  "SENT");
        EXPECT_EQ(app.audit_count(), audits);
        ASSERT_EQ(service.requests().size(), 2u);
        EXPECT_EQ(service.requests()[0].header("Idempotency-Key"), service.requests()[1].header("Idempotency-Key"));
        app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE'");
    }
}

// While a card payment of the cart waits on the terminal, or is on its way there, a second one
// is refused before anything is sent.
TEST_F(MollieCreateTest, ASecondCardPaymentWaitsForTheFirst) {
    std::optional<CallResult> pressed_again;
    service.answer(
        {.status = 201, .body = R"({"id":"tr_first"})", .before_answer = [&] { pressed_again = create(500); }});
    auto first = create();
    ASSERT_TRUE(first.ok) << first.json;
    ASSERT_TRUE(pressed_again);
    EXPECT_EQ(pressed_again->error(),
              "Platba kartou 123,45\u00a0Kč se u platební služby ještě ověřuje – počkejte "
              "chvíli, pokladna ji dohledá sama.");
    EXPECT_EQ(create(500).error(), std::string(kCardPaymentPending));
    EXPECT_EQ(service.requests().size(), 1u);

    // Once the first is settled the next one goes.
    for (const char* settled : {"PAID", "FAILED", "CANCELED", "EXPIRED"}) {
        SCOPED_TRACE(settled);
        app.db()->exec("UPDATE payments SET terminal_status = ?", settled);
        service.answer({.status = 201, .body = R"({"id":"tr_next"})"});
        EXPECT_TRUE(create(500).ok);
    }
    EXPECT_EQ(service.requests().size(), 5u);
}

TEST_F(MollieCreateTest, MissingSettingsSendNothing) {
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL, mollie_terminal_id = NULL WHERE id = 1");
    EXPECT_EQ(create().error(), "Mollie API token není nastaven.");
    // The operator's empty cart was made first, and stays.
    EXPECT_EQ(count("SELECT COUNT(*) FROM carts WHERE status = 'ACTIVE'"), 1);
    store_token("test_token_1");
    EXPECT_EQ(create().error(), "Platební terminál není vybrán");
    store_terminal("term_1");
    app.db()->exec("UPDATE settings SET mollie_api_token = 'AAAA' WHERE id = 1");
    EXPECT_EQ(create().error(), std::string(kReenterCardKey) + "Chyba dešifrování tokenu: Invalid ciphertext length");
    store_token("test_\x7ftoken");
    EXPECT_EQ(create().error(),
              "Spojení s platební službou Mollie selhalo: požadavek nelze sestavit (například API klíč obsahuje "
              "nepovolené znaky).");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM carts"), 1);
}

// No transaction is open while the service takes its time: the shop's other writers go on.
TEST_F(MollieCreateTest, AnotherConnectionCommitsWhileTheAnswerIsHeld) {
    std::optional<std::string> other_write_failed;
    auto db = app.db();
    service.answer({.status = 201, .body = R"({"id":"tr_held"})", .before_answer = [&] {
                        try {
                            db->transaction([](db::Transaction& tx) {
                                tx.exec("UPDATE settings SET company_name = 'Zapsáno mezitím' WHERE id = 1");
                            });
                        } catch (const AppError& e) {
                            other_write_failed = e.message();
                        }
                    }});
    auto r = create();
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_FALSE(other_write_failed) << *other_write_failed;
    EXPECT_EQ(app.db()->one<std::string>("SELECT company_name FROM settings WHERE id = 1"), "Zapsáno mezitím");
    EXPECT_EQ(status_of(r.json.get<std::string>()), "PENDING");
}

TEST_F(MollieCreateTest, AFailedRecordingWithdrawsThePaymentAtTheService) {
    start_log();
    app.db()->exec(
        "CREATE TRIGGER refuse_card BEFORE INSERT ON payments WHEN NEW.method = 'CARD' "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    service.answer({.status = 201, .body = R"({"id":"tr_unrecorded"})"});
    service.answer({.status = 204});
    EXPECT_EQ(create().error(),
              "Platbu kartou se nepodařilo zapsat do účtenky, u platební služby byla zrušena. Zkuste ji zadat znovu.");
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "DELETE");
    EXPECT_EQ(seen[1].path, "/v2/payments/tr_unrecorded");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer test_token_1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cart_payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts WHERE state = 'DONE' AND external_id = 'tr_unrecorded'"), 1);
    EXPECT_NE(log_text().find("[WARN] Platbu tr_unrecorded se nepodařilo uložit, u Mollie byla zrušena."),
              std::string::npos)
        << log_text();

    // A withdrawal the service refuses: the payment may still be paid on the terminal. The
    // refund's CRITICAL entry has its payment counterpart, and the cashier reads the amount.
    service.answer({.status = 201, .body = R"({"id":"tr_second"})"});
    service.answer({.status = 422, .body = R"({"detail":"already paid"})"});
    EXPECT_EQ(create().error(),
              "Platbu kartou 123,45\u00a0Kč se nepodařilo zapsat do účtenky a platební služba ji nezrušila: zaplatí-li "
              "ji zákazník na terminálu, částka odejde z jeho karty bez dokladu. Zrušte ji na terminálu; záznam je v "
              "auditním logu.");
    EXPECT_NE(log_text().find("[ERROR] Platbu tr_second se nepodařilo uložit ani zrušit u Mollie: 422 "
                              "Unprocessable Entity - {\"detail\":\"already paid\"}"),
              std::string::npos);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "MOLLIE_PAYMENT_UNRECORDED");
    EXPECT_EQ(entry.severity, "CRITICAL");
    EXPECT_EQ(json::parse(entry.details.value_or(""))["externalId"], "tr_second");
    EXPECT_EQ(json::parse(entry.details.value_or(""))["amount"], 12345);
    // Left for the polling pass to withdraw while the service still lets it; the cart is free.
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_attempts WHERE state = 'ORPHANED' AND external_id = 'tr_second'"), 1);
    EXPECT_TRUE(app.call("clear_cart").ok);
}

}  // namespace
}  // namespace pos::mollie::testing
