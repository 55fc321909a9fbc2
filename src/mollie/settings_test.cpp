// The terminal settings and the two lists through the real dispatcher, against the service's
// stand-in.
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

class MollieSettingsTest : public MollieFixture {
protected:
    void SetUp() override { app.login_manager(); }
};

struct SettingsCase {
    const char* name;
    std::optional<std::string> stored_token;  // clear; "!" stands for a text under another key
    std::optional<std::string> stored_terminal;
    json data;
    // What the reply shows, what is stored (clear), and whether the stored text stays as it was.
    json reply_token;
    json reply_terminal;
    std::optional<std::string> stored_after;
    bool same_text;
};

TEST_F(MollieSettingsTest, UpdatesFollowTheTokenAndTerminalRules) {
    const std::string token = "live_abcdefgh1234";
    const std::string masked = crypto::mask_token(token);
    const std::vector<SettingsCase> cases = {
        {"null keeps",
         token,
         "term_1",
         {{"apiToken", nullptr}, {"terminalId", nullptr}},
         masked,
         "term_1",
         token,
         true},
        {"missing keys keep", token, "term_1", json::object(), masked, "term_1", token, true},
        {"the mask keeps", token, std::nullopt, {{"apiToken", masked}}, masked, nullptr, token, true},
        {"any text starting with the dot keeps",
         token,
         std::nullopt,
         {{"apiToken", "•x"}},
         masked,
         nullptr,
         token,
         true},
        {"a short token shown whole is stored anew",
         "abcd",
         std::nullopt,
         {{"apiToken", "abcd"}},
         "abcd",
         nullptr,
         "abcd",
         false},
        {"blanks remove",
         token,
         "term_1",
         {{"apiToken", " \t\u00a0 "}, {"terminalId", "  "}},
         nullptr,
         nullptr,
         std::nullopt,
         false},
        {"the empty text removes",
         token,
         "term_1",
         {{"apiToken", ""}, {"terminalId", ""}},
         nullptr,
         nullptr,
         std::nullopt,
         false},
        {"a blank before the dot is a new token",
         token,
         std::nullopt,
         {{"apiToken", " •abc"}},
         crypto::mask_token(" •abc"),
         nullptr,
         " •abc",
         false},
        {"a new token and a terminal with blanks",
         std::nullopt,
         std::nullopt,
         {{"apiToken", "test_NEW1"}, {"terminalId", " term_2 "}},
         crypto::mask_token("test_NEW1"),
         " term_2 ",
         "test_NEW1",
         false},
        {"an undecipherable token shows as on reading", "!", "t", json::object(), "•••• (Decryption Error)", "t",
         std::nullopt, true},
    };
    crypto::KeySlot other;
    other.fill(crypto::Key{42});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> before;
        if (c.stored_token)
            before = *c.stored_token == "!" ? crypto::encrypt_secret("foreign", other)
                                            : crypto::encrypt_secret(*c.stored_token);
        app.db()->exec("UPDATE settings SET mollie_api_token = ?, mollie_terminal_id = ? WHERE id = 1", before,
                       c.stored_terminal);
        const auto audits = app.audit_count();

        auto r = app.call("update_mollie_settings", {{"data", c.data}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.text, json({{"apiToken", c.reply_token}, {"terminalId", c.reply_terminal}}).dump());
        auto [after, terminal] = app.db()->one<std::tuple<std::optional<std::string>, std::optional<std::string>>>(
            "SELECT mollie_api_token, mollie_terminal_id FROM settings WHERE id = 1");
        if (c.same_text) {
            EXPECT_EQ(after, before);
        } else if (after && before) {
            EXPECT_NE(*after, *before);
        }
        if (c.stored_after) {
            ASSERT_TRUE(after);
            EXPECT_EQ(crypto::decrypt_secret(*after), *c.stored_after);
        } else if (!c.same_text) {
            EXPECT_FALSE(after);
        }
        EXPECT_EQ(terminal ? json(*terminal) : json(nullptr), c.reply_terminal);

        ASSERT_EQ(app.audit_count(), audits + 1);
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "MOLLIE_SETTINGS_UPDATED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, json({{"hasToken", after.has_value()}, {"terminalId", c.reply_terminal}}).dump());

        auto read = app.call("get_mollie_settings");
        ASSERT_TRUE(read.ok) << read.json;
        EXPECT_EQ(read.text, r.text);
    }
}

TEST_F(MollieSettingsTest, ReadingShowsNullTheMaskOrTheDecryptionError) {
    EXPECT_EQ(app.call("get_mollie_settings").text, R"({"apiToken":null,"terminalId":null})");
    store_token("live_abcdefgh1234");
    store_terminal("term_7");
    EXPECT_EQ(app.call("get_mollie_settings").text, R"({"apiToken":"•••••••••••••1234","terminalId":"term_7"})");
    app.db()->exec("UPDATE settings SET mollie_api_token = 'not base64!' WHERE id = 1");
    EXPECT_EQ(app.call("get_mollie_settings").text,
              R"x({"apiToken":"•••• (Decryption Error)","terminalId":"term_7"})x");
}

TEST_F(MollieSettingsTest, ANewTokenRepairsAnUndecipherableOne) {
    crypto::KeySlot other;
    other.fill(crypto::Key{7});
    app.db()->exec("UPDATE settings SET mollie_api_token = ? WHERE id = 1", crypto::encrypt_secret("old", other));
    auto failed = app.call("get_mollie_terminals");
    EXPECT_TRUE(
        failed.error().starts_with(std::string(kReenterCardKey) + "Chyba dešifrování tokenu: Decryption failed"))
        << failed.error();
    EXPECT_TRUE(service.requests().empty());

    ASSERT_TRUE(app.call("update_mollie_settings", {{"data", {{"apiToken", "live_new"}}}}).ok);
    service.answer({.status = 200, .body = R"({"_embedded":{"terminals":[]}})"});
    auto listed = app.call("get_mollie_terminals");
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer live_new");
}

// The clear token is kept nowhere but the Authorization header: neither in a reply, nor in
// pos.db, audit.db or the log, even when the service echoes it.
TEST_F(MollieSettingsTest, TheClearTokenIsStoredNowhere) {
    start_log();
    const std::string token = "live_CLEAR_token_4711";
    std::vector<CallResult> replies;
    replies.push_back(app.call("update_mollie_settings", {{"data", {{"apiToken", token}, {"terminalId", "t1"}}}}));
    replies.push_back(app.call("get_mollie_settings"));
    replies.push_back(app.call("update_mollie_settings", {{"data", {{"apiToken", "•••••4711"}}}}));
    service.answer({.status = 401, .body = R"({"detail":"Bearer )" + token + R"("})"});
    replies.push_back(app.call("get_mollie_terminals"));
    std::string payment = card_payment("PENDING", "tr_echo");
    service.answer({.status = 500, .body = R"({"detail":")" + token + R"("})"});
    service.answer({.status = 200, .body = R"({"status":")" + token + R"("})"});
    replies.push_back(app.call("cancel_mollie_payment", {{"paymentId", payment}}));
    // A state word the register does not know keeps the payment pending.
    EXPECT_EQ(replies.back().error(), "Platba na terminálu ještě probíhá; zrušte ji na terminálu.");
    for (const auto& r : replies) EXPECT_EQ(r.text.find(token), std::string::npos) << r.text;
    EXPECT_NE(log_text().find("Mollie API zamítlo požadavek na zrušení: 500 Internal Server Error"), std::string::npos);

    app.db()->close();
    app.audit_db()->close();
    for (const auto& file : {app.db_file(), app.audit_file(), app.dir() / "logs" / "talmeno-pos.log"}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(file_bytes(file).find(token), std::string::npos) << file;
    }
}

class MollieListTest : public MollieFixture {
protected:
    void SetUp() override {
        app.login_manager();
        store_token("test_token_1");
    }
    CallResult terminals_answered(ScriptedAnswer answer) {
        service.answer(std::move(answer));
        return app.call("get_mollie_terminals");
    }
};

TEST_F(MollieListTest, TerminalsKeepTheirOrderAndOnlyTheListedKeys) {
    auto r = terminals_answered(
        {.status = 200,
         .body = R"({"count":2,"_embedded":{"terminals":[)"
                 R"({"resource":"terminal","id":"term_B","brand":"PAX","description":"Pult","status":"active"},)"
                 R"({"id":"term_A","status":"pending","description":"Sklad","extra":{"a":[1,2]}}]},"_links":{}})"});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.text, R"([{"id":"term_B","description":"Pult","status":"active"},)"
                      R"({"id":"term_A","description":"Sklad","status":"pending"}])");
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v2/terminals");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer test_token_1");
    EXPECT_FALSE(seen[0].header("Content-Type"));
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(MollieListTest, AnswersThatFailTheWholeList) {
    const std::string parse = "Odpovědi platební služby Mollie nelze rozumět: odpověď nelze přečíst.";
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"description null",
         {.status = 200, .body = R"({"_embedded":{"terminals":[{"id":"a","description":null,"status":"x"}]}})"},
         parse},
        {"description missing",
         {.status = 200, .body = R"({"_embedded":{"terminals":[{"id":"a","status":"x"}]}})"},
         parse},
        {"description twice",
         {.status = 200,
          .body = R"({"_embedded":{"terminals":[{"id":"a","description":"d","description":"e","status":"x"}]}})"},
         parse},
        {"a good terminal before a bad one",
         {.status = 200,
          .body =
              R"({"_embedded":{"terminals":[{"id":"a","description":"d","status":"x"},{"id":1,"description":"d","status":"x"}]}})"},
         parse},
        {"no _embedded", {.status = 200, .body = R"({"terminals":[]})"}, parse},
        {"not JSON", {.status = 200, .body = "<html>"}, parse},
        {"204", {.status = 204}, parse},
        {"a body cut short",
         {.status = 200, .body = R"({"_embedded":)", .cut_body = true},
         "Odpovědi platební služby Mollie nelze rozumět: odpověď nedošla celá."},
        {"401 whatever the body",
         {.status = 401, .body = R"({"_embedded":{"terminals":[]}})"},
         "Platební služba odmítla API klíč (HTTP 401). Zadejte platný API klíč znovu v Nastavení – Platební terminál."},
        {"an unknown status",
         {.status = 599, .body = "{}"},
         "Platební služba Mollie hlásí chybu na své straně (HTTP 599). Zkuste to za chvíli znovu."},
        {"no answer",
         {.drop = true},
         "Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla."},
    };
    for (const auto& c : cases) {
        auto r = terminals_answered(c.answer);
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_EQ(service.requests().size(), cases.size());
}

TEST_F(MollieListTest, AnEmptyListIsAnEmptyArray) {
    EXPECT_EQ(terminals_answered({.status = 200, .body = R"({"_embedded":{"terminals":[]}})"}).text, "[]");
    app.login_cashier();
    service.answer({.status = 200, .body = R"({"_embedded":{"methods":[]}})"});
    EXPECT_EQ(app.call("check_mollie_health").text, "[]");
}

TEST_F(MollieListTest, MethodsForTheRegistersHealthCheck) {
    app.log_out();
    service.answer({.status = 200,
                    .body = R"({"_embedded":{"methods":[{"id":"pointofsale","description":"Point of sale",)"
                            R"("image":{}},{"description":"Karta","id":"creditcard"}]}})"});
    auto r = app.call("check_mollie_health");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.text,
              R"([{"id":"pointofsale","description":"Point of sale"},{"id":"creditcard","description":"Karta"}])");
    EXPECT_EQ(service.requests().at(0).path, "/v2/methods");
}

// The register's health check tells each kind of answer by its own words, and the card status
// the cart's waiting requests name follows the same kind: a refused key is the settings' to
// mend, a limit and the service's own failure are waited out, and only no answer at all is
// the network's.
TEST_F(MollieListTest, TheHealthCheckNamesTheKindOfAnswer) {
    app.login_cashier();
    const std::string key =
        "Platební služba odmítla API klíč (HTTP %). Zadejte platný API klíč znovu v Nastavení – Platební terminál.";
    const auto with = [](std::string text, int status) {
        return text.replace(text.find('%'), 1, std::to_string(status));
    };
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string error;
        std::string status;  // what the card status begins with afterwards
    };
    const std::vector<Case> cases = {
        {"401",
         {.status = 401, .body = R"({"status":401,"title":"Unauthorized"})"},
         with(key, 401),
         "platební služba odmítá uložený API klíč"},
        {"403",
         {.status = 403, .body = R"({"status":403,"title":"Forbidden"})"},
         with(key, 403),
         "platební služba odmítá uložený API klíč"},
        {"429",
         {.status = 429, .body = R"({"status":429,"title":"Too Many Requests"})"},
         "Platební služba Mollie teď odmítá další požadavky, protože jich dostala příliš mnoho (HTTP 429). Počkejte "
         "chvíli, pak to zkuste znovu.",
         "platební služba od "},
        {"500",
         {.status = 500, .body = "oops"},
         "Platební služba Mollie hlásí chybu na své straně (HTTP 500). Zkuste to za chvíli znovu.",
         "platební služba od "},
        {"no answer",
         {.drop = true},
         "Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla.",
         "platební služba je nedostupná od "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card_service_answered();
        service.answer(c.answer);
        EXPECT_EQ(app.call("check_mollie_health").error(), c.error);
        const auto status = card_service_trouble_text();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->starts_with(c.status)) << *status;
        // Its time as the screen's clock writes it: no leading zero on the hour.
        if (c.status.ends_with(" od ")) {
            EXPECT_THAT(*status, ::testing::MatchesRegex(c.status + "(0|[1-9]|1[0-9]|2[0-3]):[0-5][0-9].*")) << *status;
        }
        // No English word of the HTTP client or of the status line reaches the operator.
        for (const char* english : {"Unauthorized", "Forbidden", "Too Many", "Internal Server", "error sending"})
            EXPECT_EQ(c.error.find(english), std::string::npos) << english;
    }
    // The limit and the service's failure each have their own words in the card status too.
    card_service_answered();
    service.answer({.status = 429, .body = "{}"});
    (void)app.call("check_mollie_health");
    EXPECT_NE(card_service_trouble_text()->find("odmítá další požadavky, protože jich dostala příliš mnoho"),
              std::string::npos);
    service.answer({.status = 503, .body = "{}"});
    (void)app.call("check_mollie_health");
    EXPECT_NE(card_service_trouble_text()->find("hlásí chybu na své straně"), std::string::npos);
    service.answer({.status = 200, .body = R"({"_embedded":{"methods":[]}})"});
    EXPECT_TRUE(app.call("check_mollie_health").ok);
    EXPECT_EQ(card_service_trouble_text(), std::nullopt);
}

TEST_F(MollieListTest, NothingIsSentWithoutAUsableToken) {
    app.db()->exec("UPDATE settings SET mollie_api_token = NULL WHERE id = 1");
    EXPECT_EQ(app.call("get_mollie_terminals").error(), "Mollie API token není nastaven.");
    EXPECT_EQ(app.call("check_mollie_health").error(), "Mollie API token není nastaven.");
    app.db()->exec("UPDATE settings SET mollie_api_token = 'AAAA' WHERE id = 1");
    EXPECT_EQ(app.call("check_mollie_health").error(),
              std::string(kReenterCardKey) + "Chyba dešifrování tokenu: Invalid ciphertext length");
    // A control character cannot stand in a header: refused before anything leaves.
    store_token("test_\x01token");
    EXPECT_EQ(app.call("check_mollie_health").error(),
              "Spojení s platební službou Mollie selhalo: požadavek nelze sestavit (například API klíč obsahuje "
              "nepovolené znaky).");
    store_token("test_tok\nX-Other: 1");
    EXPECT_EQ(app.call("get_mollie_terminals").error(),
              "Spojení s platební službou Mollie selhalo: požadavek nelze sestavit (například API klíč obsahuje "
              "nepovolené znaky).");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(MollieListTest, AServiceWithACertificateOfAnotherAuthorityGetsNothing) {
    HttpsStandIn impostor;
    impostor.answer({.status = 200, .body = R"({"_embedded":{"terminals":[]}})"});
    ScopedEnv to_impostor{{"POS_TEST_MOLLIE_URL", impostor.base_address("/v2")}};
    EXPECT_EQ(app.call("get_mollie_terminals").error(),
              "Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla.");
    EXPECT_TRUE(impostor.requests().empty());
}

}  // namespace
}  // namespace pos::mollie::testing
