// The polling pass against the service's stand-in: what it selects, how it maps the
// service's answers, and what it logs.
#include "mollie/polling.hpp"

#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

// Each test drives the passes by hand through pass(), with no timer, and one poller serves the
// whole test, so what it remembers between passes is tested too.
class MolliePollingTest : public MollieFixture {
protected:
    // The poller member is already built when this runs. That works because the token is read
    // during a pass and not at construction.
    void SetUp() override {
        store_token("test_token_1");
        start_log();
    }
    // Made after the stand-in's address is in place, as the task is at start-up.
    CardPaymentPoller poller;
    void pass() { poller.poll_pending_card_payments(app.state()); }
    // The modifier is SQLite's own, such as "-2 hours". The result is UTC in whole seconds, 20
    // characters ending in Z.
    std::string sql_time(const std::string& modifier) {
        return app.db()->one<std::string>("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)", modifier);
    }
};

// Each case gets a fresh pending payment and one scripted answer, then checks the row, the request
// sent and the log.
TEST_F(MolliePollingTest, TheServicesStatusWordsMapToTerminalStatuses) {
    struct Case {
        const char* name;
        std::string body;
        int status = 200;
        std::string status_after;
        std::optional<std::string> message_after;  // the stored message was "dřívější"
        // Whether the pass must write its line about the changed state; otherwise it must write
        // nothing at all.
        bool logged;
    };
    const std::vector<Case> cases = {
        {"paid with card details",
         R"({"status":"paid","details":{"cardLabel":"Visa","maskedNumber":"**** 1234","x":1}})", 200, "PAID",
         "Visa **** 1234", true},
        {"paid without details", R"({"status":"paid"})", 200, "PAID", "dřívější", true},
        {"authorized with the number only", R"({"status":"authorized","details":{"maskedNumber":"**** 9"}})", 200,
         "PAID", "**** 9", true},
        {"settled with details of the wrong types",
         R"({"status":"settled","details":{"cardLabel":5,"maskedNumber":null}})", 200, "PAID", "dřívější", true},
        {"failed with its message as sent", R"({"status":"failed","details":{"failureMessage":"  Zamítnuto "}})", 200,
         "FAILED", "  Zamítnuto ", true},
        {"failed without a message", R"({"status":"failed","details":"none"})", 200, "FAILED", "dřívější", true},
        {"canceled", R"({"status":"canceled","details":{"failureMessage":"x"}})", 200, "CANCELED", "dřívější", true},
        {"expired", R"({"status":"expired"})", 200, "EXPIRED", "dřívější", true},
        {"open", R"({"status":"open"})", 200, "PENDING", "dřívější", false},
        {"pending", R"({"status":"pending"})", 200, "PENDING", "dřívější", false},
        {"PAID in capitals", R"({"status":"PAID"})", 200, "PENDING", "dřívější", false},
        {"401 with a numeric status", R"({"status":401,"title":"Unauthorized"})", 401, "PENDING", "dřívější", false},
        {"404 with a numeric status", R"({"status":404})", 404, "PENDING", "dřívější", false},
        {"not JSON", "Bad Gateway", 502, "PENDING", "dřívější", false},
        {"not an object", R"(["paid"])", 200, "PENDING", "dřívější", false},
        {"a key twice", R"({"status":"paid","status":"open"})", 200, "PENDING", "dřívější", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over all the cases, so only the part written after this point belongs to
        // the case.
        const std::size_t logged_before = log_text().size();
        service.clear_requests();
        std::string payment = card_payment("PENDING", "tr_case");
        // A text already in the row shows the difference between an outcome that brings a message
        // and one without, which must leave the old text and not clear it.
        app.db()->exec("UPDATE payments SET message = 'dřívější' WHERE id = ?", payment);
        service.answer({.status = c.status, .body = c.body});
        pass();
        EXPECT_EQ(status_of(payment), c.status_after);
        EXPECT_EQ(message_of(payment), c.message_after);
        auto seen = service.requests();
        // Asserted, because the checks below index the first request.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].path, "/v2/payments/tr_case");
        EXPECT_EQ(seen[0].header("Authorization"), "Bearer test_token_1");
        const std::string log = log_text().substr(logged_before);
        if (c.logged) {
            std::string word = wire::parse(c.body)["status"];
            EXPECT_NE(log.find("[talmeno_pos_lib::mollie::polling][INFO] Platba tr_case na terminálu změnila stav na " +
                               word + "\n"),
                      std::string::npos)
                << log;
        } else {
            // Error answers such as the 401 and the 502 are passed over without a record too,
            // since they would otherwise repeat at each pass.
            EXPECT_EQ(log, "");
        }
        // Cases that leave the row pending would have it asked about again in the next case, which
        // would then see two requests instead of one.
        app.db()->exec("UPDATE payments SET terminal_status = 'CANCELED' WHERE id = ?", payment);
    }
}

// Three rows that give no work: two already have an outcome, and the third is pending but has no
// id at the service to ask about.
TEST_F(MolliePollingTest, NoPendingPaymentNoRequestNoRecord) {
    card_payment("PAID", "tr_paid");
    card_payment("CANCELED", "tr_canceled");
    card_payment("PENDING", std::nullopt);
    // Not even the missing token is looked at.
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL WHERE id = 1");
    // Two passes, so that neither the first nor a later one with remembered state sends or logs
    // anything.
    pass();
    pass();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(log_text(), "");
}

// The warning is not held back after the first time, and no request goes out without a token.
TEST_F(MolliePollingTest, AMissingTokenIsWarnedAtEveryPass) {
    card_payment("PENDING", "tr_1");
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL WHERE id = 1");
    pass();
    pass();
    const std::string warning =
        "[talmeno_pos_lib::mollie::polling][WARN] V databázi chybí Mollie API token, ačkoliv existují čekající "
        "platby!\n";
    std::string log = log_text();
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // The second search starts one character past the first match, so it succeeds only if the
    // warning was written twice.
    EXPECT_NE(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
    EXPECT_TRUE(service.requests().empty());

    // A stored text that cannot be deciphered takes the other way out of the token step: an error
    // is logged, and again nothing is sent.
    app.db()->exec("UPDATE settings SET mollie_api_token = 'AAAA' WHERE id = 1");
    pass();
    EXPECT_NE(log_text().find("[ERROR] Nepodařilo se dešifrovat Mollie API klíč: Invalid ciphertext length"),
              std::string::npos);
    EXPECT_TRUE(service.requests().empty());
}

// The first pass remembers the deciphered token, the second finds another stored text and replaces
// it, and the third uses the new one again.
TEST_F(MolliePollingTest, ATokenSavedMeanwhileIsUsedFromTheNextPass) {
    card_payment("PENDING", "tr_1");
    // The answer "open" keeps the payment pending, so each of the three passes has a reason to
    // send a request.
    service.set_handler(
        [](const RecordedRequest&) { return ScriptedAnswer{.status = 200, .body = R"({"status":"open"})"}; });
    pass();
    app.login_manager();
    ASSERT_TRUE(app.call("update_mollie_settings", {{"data", {{"apiToken", "live_second"}}}}).ok);
    pass();
    pass();
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer test_token_1");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer live_second");
    EXPECT_EQ(seen[2].header("Authorization"), "Bearer live_second");
}

// The times are compared as text. One row lies 2 seconds outside the bound, one in the bound's own
// second, and one 60 seconds inside, which leaves room for a slow run.
TEST_F(MolliePollingTest, OnlyTheLastTwoHoursAreAskedAbout) {
    // The bound has no fraction: a time in the bound's own second with one sorts before it.
    card_payment("PENDING", "tr_old", sql_time("-7202 seconds"));
    std::string bound_second = sql_time("-2 hours");
    // The first 19 characters drop the Z, giving for example "10:00:00.5Z" against a bound of
    // "10:00:00Z". The full stop sorts before Z, so the row counts as older although it is half a
    // second later.
    card_payment("PENDING", "tr_fraction", bound_second.substr(0, 19) + ".5Z");
    card_payment("PENDING", "tr_recent", sql_time("-7140 seconds"));
    service.set_handler(
        [](const RecordedRequest&) { return ScriptedAnswer{.status = 200, .body = R"({"status":"open"})"}; });
    pass();
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v2/payments/tr_recent");
}

// The update runs when the row has been selected and the request has arrived, but before the
// answer goes out, so the paid outcome meets a row that is already cancelled.
TEST_F(MolliePollingTest, ACancellationDuringThePassStands) {
    std::string payment = card_payment("PENDING", "tr_1");
    auto db = app.db();
    service.answer(
        {.status = 200,
         .body = R"({"status":"paid","details":{"cardLabel":"Visa","maskedNumber":"1"}})",
         .before_answer = [&] { db->exec("UPDATE payments SET terminal_status = 'CANCELED' WHERE id = ?", payment); }});
    pass();
    EXPECT_EQ(status_of(payment), "CANCELED");
    // The card text of the late outcome is not written either: status and message are refused
    // together.
    EXPECT_EQ(message_of(payment), std::nullopt);
    // No line about a change of state, since the row was not changed by the pass.
    EXPECT_EQ(log_text(), "");
}

TEST_F(MolliePollingTest, AnUnansweredRequestIsWarnedAndTheNextRowAsked) {
    std::string first = card_payment("PENDING", "tr_first");
    std::string second = card_payment("PENDING", "tr_second");
    // Answers are chosen by path, so the test does not depend on the order in which the two rows
    // are asked about.
    service.set_handler([](const RecordedRequest& r) {
        if (r.path == "/v2/payments/tr_first") return ScriptedAnswer{.drop = true};
        return ScriptedAnswer{.status = 200, .body = R"({"status":"expired"})"};
    });
    pass();
    EXPECT_EQ(status_of(first), "PENDING");
    EXPECT_EQ(status_of(second), "EXPIRED");
    EXPECT_NE(log_text().find("[WARN] Polling failed for payment tr_first: error sending request\n"), std::string::npos)
        << log_text();
    // One request for each row: the dropped one is not repeated within the same pass.
    EXPECT_EQ(service.requests().size(), 2u);
}

}  // namespace
}  // namespace pos::mollie::testing
