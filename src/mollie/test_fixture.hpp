#pragma once
// The card terminal's tests: a whole back end, the card-payment service's stand-in with the
// client pointed at it, and rows written as the register would leave them.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "cart/queries.hpp"
#include "crypto/secret.hpp"
#include "crypto/uuid.hpp"
#include "models/card_service_reach.hpp"
#include "models/time.hpp"
#include "mollie/polling.hpp"
#include "mollie/service.hpp"
#include "support/https_stand_in.hpp"
#include "support/test_app.hpp"

namespace pos::mollie::testing {

using nlohmann::json;
using test_support::CallResult;
using test_support::HttpsStandIn;
using test_support::RecordedRequest;
using test_support::ScopedEnv;
using test_support::ScriptedAnswer;
using test_support::TestApp;

// What a card call says before the cipher's own words when the stored key cannot be deciphered.
inline constexpr const char* kReenterCardKey =
    "Uložený API klíč nelze přečíst: byl uložen pod jiným klíčem pokladny (například před obnovou zálohy na jiném "
    "počítači). Zadejte API klíč znovu v Nastavení – Platební terminál. ";

inline void ensure_key() {
    crypto::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 5 + 3);
    crypto::encryption_key().fill(key);  // once per process; later calls keep the first key
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MollieFixture : public ::testing::Test {
protected:
    // What an earlier test's passes met at the card service is not this test's.
    MollieFixture() {
        ensure_key();
        card_service_answered();
        forget_service_clock();
    }

    TestApp app;
    HttpsStandIn service;
    ScopedEnv env{{"POS_TEST_MOLLIE_URL", service.base_address("/v2")},
                  {"POS_TEST_CA_FILE", service.ca_file().string()}};

    void store_token(const std::string& token) {
        app.db()->exec("UPDATE settings SET mollie_api_token = ? WHERE id = 1", crypto::encrypt_secret(token));
    }
    void store_terminal(const std::string& terminal) {
        app.db()->exec("UPDATE settings SET mollie_terminal_id = ? WHERE id = 1", terminal);
    }

    // A card payment row as the creation leaves it; returns its id.
    std::string card_payment(const std::string& status, const std::optional<std::string>& external_id,
                             const std::string& timestamp = now_text()) {
        std::string id = new_id();
        app.db()->exec(
            "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
            "VALUES (?1, 'CARD', 12345, ?2, ?3, ?4)",
            id, timestamp, status, external_id);
        return id;
    }
    // An active cart of nobody in particular holding the payment; returns the cart's id.
    std::string cart_holding(const std::string& payment_id) {
        std::string cart = new_id();
        app.db()->exec(
            "INSERT INTO carts (id, status, created_at, updated_at, owner_id) "
            "VALUES (?1, 'PARKED', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', NULL)",
            cart);
        app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, payment_id);
        return cart;
    }
    std::string status_of(const std::string& payment_id) {
        return app.db()->one<std::string>("SELECT terminal_status FROM payments WHERE id = ?", payment_id);
    }
    std::optional<std::string> message_of(const std::string& payment_id) {
        return app.db()->one<std::optional<std::string>>("SELECT message FROM payments WHERE id = ?", payment_id);
    }
    std::int64_t links_of(const std::string& payment_id) {
        return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM cart_payments WHERE payment_id = ?", payment_id);
    }

    // Every card attempt as if made `minutes` earlier, in the station's clock and the service's:
    // past its key's time, only the service's lists tell what became of it.
    void attempts_made_earlier(int minutes) {
        const std::string by = "-" + std::to_string(minutes) + " minutes";
        app.db()->exec(
            "UPDATE card_attempts SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', created_at, ?1), "
            "service_created_at = strftime('%Y-%m-%dT%H:%M:%SZ', service_created_at, ?1)",
            by);
    }
    // What the register says of card money the service holds (409): `what` ("Platba kartou
    // 123,45 Kč") and the latest time it is decided by, from the attempt's stored time.
    std::string held_text(const std::string& what) {
        const auto until = held_until_clause(app.db()->one<std::optional<std::string>>(
            "SELECT held_until FROM card_attempts WHERE state = 'SENT' ORDER BY created_at DESC LIMIT 1"));
        EXPECT_TRUE(until.has_value());
        return what + ": platební služba požadavek přijala a ještě jej zpracovává. Pokladna ji dohledá sama, " +
               until.value_or("") + "; účtenku můžete mezitím zaparkovat.";
    }
    // An open shift of `user` in an open fiscal period: a document can be issued.
    void open_shift_of(const std::string& user) {
        const std::string period = new_id();
        app.db()->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES (?, '26', 'Období', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')",
            period);
        app.db()->exec(
            "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, "
            "starting_cash) VALUES (?, 'C-DEV1-0001', 'OPEN', '2026-03-01T08:00:00Z', ?, ?, 0)",
            new_id(), user, period);
    }
    // The logged-in user's active cart owing at least `amount`: a free-text line for what it
    // lacks, as a cashier rings up the goods before the card is pressed (no card payment goes
    // out for more than the cart owes).
    void owe_at_least(std::int64_t amount) {
        const std::string cart = app.call("find_cart").json.at("id").get<std::string>();
        const std::int64_t owed = cart::still_owed(*app.db()->acquire(), CartId{cart});
        if (owed >= amount) return;
        app.db()->exec("INSERT OR IGNORE INTO taxes (id, name, rate) VALUES ('card-goods-tax', 'Základní', 21.0)");
        // Refused while card money of the cart is on its way; the press then meets that refusal.
        (void)app.call("add_manual_to_cart",
                       {{"name", "Zboží"}, {"unitPriceGross", amount - owed}, {"taxId", "card-goods-tax"}});
    }
    // A card payment of `amount` pressed at the register, for goods the cart owes.
    CallResult press_card(std::int64_t amount) {
        owe_at_least(amount);
        return app.call("create_mollie_payment", {{"amount", amount}});
    }
    // Asks the service something harmless, so that the next attempt knows its clock.
    void read_service_clock() { app.call("check_mollie_health"); }

    // Starts the log in the test's folder; the records written from now on.
    void start_log() { logging::init(app.dir() / "logs"); }
    std::string log_text() { return file_bytes(app.dir() / "logs" / "talmeno-pos.log"); }
};

// A cashier at a register set up for the card service, the service played by CardServiceAnswers,
// and a poller that lets an attempt's absence count as soon as its command has ended: for the
// tests of what becomes of a request whose answer was lost.
class LostAnswerFixture : public MollieFixture {
protected:
    void SetUp() override {
        user = app.login_cashier();
        store_token("test_token_1");
        store_terminal("term_7Mh2Lq");
        service.set_handler(card.handler());
    }
    void TearDown() override { card_service_answered(); }
    SessionUser user;
    test_support::CardServiceAnswers card;
    CardPaymentPoller poller{std::chrono::milliseconds(0)};

    void pass() { poller.poll_pending_card_payments(app.state()); }
    CallResult create(std::int64_t amount = 12345) { return press_card(amount); }
    std::string attempt_state() { return app.db()->one<std::string>("SELECT state FROM card_attempts"); }
    std::string cart_id() { return app.db()->one<std::string>("SELECT id FROM carts WHERE status = 'ACTIVE'"); }
};

}  // namespace pos::mollie::testing
