// A new card key while card money is in flight: refused while the stored key still works, taken
// once the service refuses the stored one (or it cannot be deciphered) and the new one reads the
// money in flight on the same account; the money is then found with it and the day can close.
#include <cstdint>
#include <string>

#include <gmock/gmock.h>

#include "closures/test_fixture.hpp"
#include "mollie/db.hpp"
#include "mollie/test_fixture.hpp"
#include "settings/commands.hpp"

namespace pos::mollie::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kOldKey = "test_oldKeyOfTheShop11";
constexpr const char* kNewKey = "test_newKeyOfTheShop22";
constexpr const char* kOtherKey = "test_keyOfAnotherShop33";

class KeyChangeTest : public MollieFixture {
protected:
    SessionUser cashier = app.login_cashier("Jana");
    test_support::CardServiceAnswers made;
    std::string tax = new_id();

    void SetUp() override {
        store_token(kOldKey);
        store_terminal("term_7Mh2Lq");
        service.set_handler(made.handler());
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, 'Základní', 21.0)", tax);
    }

    json ok(std::string_view command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    CallResult save_key(const std::string& key) {
        return app.call("update_mollie_settings", {{"data", {{"apiToken", key}, {"terminalId", nullptr}}}});
    }
    std::string stored_key() {
        return crypto::decrypt_secret(app.db()->one<std::string>("SELECT mollie_api_token FROM settings"));
    }
    std::string cart_id() { return ok("find_cart")["id"].get<std::string>(); }
};

TEST_F(KeyChangeTest, ARefusedKeyIsReplacedByOneOfTheSameAccountAndTheMoneyInFlightIsFound) {
    const std::string period = closures::testing::add_period(app);
    const std::string shift = closures::testing::open_shift(app, cashier.id, period)["id"].get<std::string>();
    // A coffee waits on the terminal in a parked cart; another payment's answer was lost.
    ok("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", 12345}, {"taxId", tax}});
    const std::string waiting = press_card(12345).json.get<std::string>();
    const std::string coffee_cart = cart_id();
    ok("park_active_cart");
    made.drop_answers(kCreateAttempts);
    EXPECT_THAT(press_card(5000).error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    ASSERT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM card_attempts WHERE state = 'SENT'"), 1);

    // While the stored key works, the change stays refused.
    app.login_manager("Vedoucí");
    EXPECT_THAT(save_key(kNewKey).error(), StartsWith("Nejprve dokončete nebo zrušte platbu kartou"));
    EXPECT_EQ(stored_key(), kOldKey);

    // The owner resets the key at the service: the old one is refused from now on.
    made.refuse_key(kOldKey);
    made.other_account(kOtherKey);
    EXPECT_EQ(save_key(kOtherKey).error(),
              "Nový API klíč zatím nelze uložit: platbu kartou 123,45\u00a0Kč (tr_1) jím u platební služby nelze "
              "přečíst (služba ji pod tímto klíčem nezná, klíč patří k jinému účtu: HTTP 404). Zadejte API "
              "klíč téhož účtu Mollie, u kterého platby v běhu vznikly; pokladna je s ním dohledá. Do té doby "
              "zůstávají v košících.");
    EXPECT_EQ(stored_key(), kOldKey);
    // A key the service refuses too reads nothing either.
    made.refuse_key("test_revokedToo44");
    EXPECT_THAT(save_key("test_revokedToo44").error(),
                HasSubstr("(tr_1) jím u platební služby nelze přečíst (služba odmítá i tento klíč: HTTP 401)"));

    // The customer paid the coffee; the lost one was declined on the terminal.
    made.set_status("tr_1", "paid");
    made.set_status("tr_2", "failed");
    auto saved = save_key(kNewKey);
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(stored_key(), kNewKey);
    EXPECT_EQ(status_of(waiting), "PAID");
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "DONE");

    // The cashier sells the coffee and the day closes.
    app.login(cashier);
    ok("clear_cart");
    ok("take_over_cart", {{"cartId", coffee_cart}});
    ok("checkout");
    auto closed = closures::testing::close_shift(app, shift, cashier.id, 0, Time::now().text());
    EXPECT_TRUE(closed.ok) << closed.json;
}

// A new shop, no card sale yet: the first press's create reached the service, which refused it
// (nothing made), and every answer was lost; then the owner resets the key. No payment can show
// whose account a key opens, the shop's stored terminal does: a key of another account is
// refused naming the money, the shop's new one is taken, the request is resolved under it, and
// the day closes.
TEST_F(KeyChangeTest, ANewShopsResetKeyIsTakenThroughItsTerminal) {
    const std::string period = closures::testing::add_period(app);
    const std::string shift = closures::testing::open_shift(app, cashier.id, period)["id"].get<std::string>();
    int lost = kCreateAttempts;
    service.set_handler([&](const RecordedRequest& r) {
        ScriptedAnswer answer = made.handler()(r);
        if (r.method == "POST" && lost > 0) {
            --lost;
            return ScriptedAnswer{.drop = true};
        }
        return answer;
    });
    made.faults({422});
    ok("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", 12345}, {"taxId", tax}});
    EXPECT_THAT(press_card(12345).error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    // Under the refused key the request cannot be asked again.
    made.refuse_key(kOldKey);
    CardPaymentPoller poller{std::chrono::milliseconds(0)};
    poller.poll_pending_card_payments(app.state());
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "SENT");

    app.login_manager("Vedoucí");
    made.other_account(kOtherKey);
    EXPECT_EQ(save_key(kOtherKey).error(),
              "Nový API klíč zatím nelze uložit: platbu kartou 123,45\u00a0Kč, která se ověřuje, jím u platební "
              "služby nelze přečíst (služba ji pod tímto klíčem nezná, klíč patří k jinému účtu: HTTP 404). "
              "Zadejte API klíč téhož účtu Mollie, u kterého platby v běhu vznikly; pokladna je s ním dohledá. Do té "
              "doby zůstávají v košících.");
    EXPECT_EQ(stored_key(), kOldKey);
    auto saved = save_key(kNewKey);
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(stored_key(), kNewKey);
    bool terminal_read = false;
    for (const auto& r : service.requests())
        terminal_read |=
            r.path == "/v2/terminals/term_7Mh2Lq" && r.header("Authorization") == "Bearer " + std::string(kNewKey);
    EXPECT_TRUE(terminal_read);
    // Asked again only with its cashier back at the register: a repeat is a create.
    EXPECT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "SENT");
    app.login(cashier);
    CardPaymentPoller back{std::chrono::milliseconds(0)};
    back.poll_pending_card_payments(app.state());
    EXPECT_EQ(app.db()->one<std::string>("SELECT state || ' ' || not_made_reason FROM card_attempts"),
              "NOT_MADE refused");

    ok("clear_cart");
    auto closed = closures::testing::close_shift(app, shift, cashier.id, 0, Time::now().text());
    EXPECT_TRUE(closed.ok) << closed.json;
}

// A request closed as not made that the register still looks for late (at the account it was
// sent to): a new key is read for it as for one in flight, whatever the stored key's state. One
// of another account is refused naming the money; the shop's own is taken, and the payment the
// service made late is found with it.
TEST_F(KeyChangeTest, AKeyChangeDuringALateLookReadsItUnderTheNewKey) {
    made.late_list(true);
    made.drop_answers(kCreateAttempts);
    ok("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", 12345}, {"taxId", tax}});
    EXPECT_THAT(press_card(12345).error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    attempts_made_earlier(55);
    CardPaymentPoller poller{std::chrono::milliseconds(0)};
    poller.poll_pending_card_payments(app.state());
    ASSERT_EQ(app.db()->one<std::string>("SELECT state FROM card_attempts"), "NOT_MADE");
    ok("clear_cart");

    app.login_manager("Vedoucí");
    made.other_account(kOtherKey);
    EXPECT_THAT(save_key(kOtherKey).error(),
                StartsWith("Nový API klíč zatím nelze uložit: platbu kartou 123,45\u00a0Kč, která se ještě "
                           "dohledává, jím u platební služby nelze přečíst (služba ji pod tímto klíčem nezná"));
    EXPECT_EQ(stored_key(), kOldKey);
    made.set_status("tr_1", "paid");
    made.late_list(false);
    auto saved = save_key(kNewKey);
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(stored_key(), kNewKey);
    bool reported = false;
    for (const auto& entry : app.audit_entries())
        reported |= entry.action == "MOLLIE_PAYMENT_UNRECORDED" &&
                    json::parse(entry.details.value_or("{}")).value("externalId", "") == "tr_1";
    EXPECT_TRUE(reported);
}

TEST_F(KeyChangeTest, AKeyFromAnotherKeyFileSaysToEnterItAgain) {
    ok("add_manual_to_cart", {{"name", "Káva"}, {"unitPriceGross", 12345}, {"taxId", tax}});
    const std::string waiting = press_card(12345).json.get<std::string>();
    // The stored keys as a backup from another PC brings them: under another key file.
    crypto::KeySlot other;
    crypto::Key bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(200 - i);
    other.fill(bytes);
    app.db()->exec("UPDATE settings SET mollie_api_token = ?, fio_api_token = ?",
                   crypto::encrypt_secret(kOldKey, other), crypto::encrypt_secret("fio-token-of-the-shop", other));
    service.clear_requests();
    const std::string card_advice = std::string(kReenterCardKey) + "Chyba dešifrování tokenu: Decryption failed: ";
    EXPECT_THAT(press_card(12345).error(), StartsWith(card_advice));
    EXPECT_THAT(app.call("check_mollie_health").error(), StartsWith(card_advice));
    EXPECT_TRUE(service.requests().empty());

    app.login_manager("Vedoucí");
    EXPECT_EQ(ok("get_mollie_settings")["apiToken"], settings::undecipherable_token_text);
    EXPECT_THAT(app.call("sync_fio_transactions").error(),
                StartsWith("Uložený API klíč nelze přečíst: byl uložen pod jiným klíčem pokladny (například před "
                           "obnovou zálohy na jiném počítači). Zadejte API klíč znovu v Nastavení – Bankovní spojení. "
                           "Chyba dešifrování tokenu: Decryption failed: "));

    // The payment waits on the terminal: a key of another account does not read it, the shop's
    // own key typed in again does, and is taken.
    made.other_account(kOtherKey);
    EXPECT_THAT(save_key(kOtherKey).error(), HasSubstr("(tr_1) jím u platební služby nelze přečíst"));
    auto saved = save_key(kOldKey);
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(stored_key(), kOldKey);
    EXPECT_EQ(status_of(waiting), "PENDING");
    EXPECT_NE(ok("get_mollie_settings")["apiToken"], settings::undecipherable_token_text);
}

}  // namespace
}  // namespace pos::mollie::testing
