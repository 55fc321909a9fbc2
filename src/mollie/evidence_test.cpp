// A card payment whose answer was lost is decided only on what the service shows, read in the
// service's own time: a create still being processed, a list that shows a payment late, clocks
// apart, a foreign entry under the attempt's metadata and a connection that never came up. And
// no voucher or credit is taken over the money in flight.
#include <ctime>
#include <functional>

#include "models/card_service_reach.hpp"
#include "mollie/attempts.hpp"
#include "mollie/commands.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/test_fixture.hpp"

namespace pos::mollie::testing {
namespace {

class CardEvidenceTest : public LostAnswerFixture {
protected:
    // Passes until the attempt leaves `state`, at most `n`.
    void passes_while(const std::string& state, int n = 40) {
        for (int i = 0; i < n && attempt_state() == state; ++i) pass();
    }
    std::string attempt_id() { return app.db()->one<std::string>("SELECT id FROM card_attempts"); }
    // The cart's card payment as "status external id", or "" when it holds none.
    std::string recorded() {
        return app.db()->one<std::string>(
            "SELECT COALESCE((SELECT p.terminal_status || ' ' || p.external_id FROM cart_payments cp "
            "JOIN payments p ON p.id = cp.payment_id WHERE cp.cart_id = ? AND p.method = 'CARD'), '')",
            cart_id());
    }
    bool audited(const std::string& action, const std::string& external_id) {
        for (const auto& entry : app.audit_entries()) {
            const auto details = json::parse(entry.details.value_or("{}"));
            if (entry.action == action && entry.severity == "CRITICAL" &&
                details.value("externalId", "") == external_id && details.value("amount", 0) == 12345)
                return true;
        }
        return false;
    }
};

// Each case: what the service does around a create whose answer is lost, and what the register
// must end with. Before any of these mends, every one of them closed the attempt as not made
// and let the cart go while the customer paid.
TEST_F(CardEvidenceTest, ALostAnswerIsDecidedOnlyOnWhatTheServiceShows) {
    struct Case {
        const char* name;
        std::function<void()> before;  // before the create
        std::function<void()> after;   // with the attempt open: passes that must decide nothing
        std::function<void()> shown;   // what the service shows at last
        const char* outcome;           // the cart's card payment
        bool listed = false;           // past the key's time: only the list tells
    };
    const Case cases[] = {
        // The service still works on the first request; its repeats are answered 409.
        {"409 while processing, then listed", [&] { card.processing(true); },
         [&] {
             for (int i = 0; i < 6; ++i) pass();
         },
         [&] {
             card.processing(false);
             card.set_status("tr_1", "paid");
         },
         "PAID tr_1"},
        // The register's clock 30 minutes ahead of the service's: the first page of 300 newer
        // payments reaches back past the attempt only by the register's clock.
        {"service clock 30 minutes behind, 300 newer payments",
         [&] {
             card.clock_apart(-30 * 60);
             card.drop_answers(kCreateAttempts);
         },
         [&] {},
         [&] {
             card.set_status("tr_1", "paid");
             card.others(300);
         },
         "PAID tr_1"},
        // The service's clock ahead: its dates are no reason to stop short either.
        {"service clock 20 minutes ahead",
         [&] {
             card.clock_apart(20 * 60);
             card.drop_answers(kCreateAttempts);
         },
         [&] {},
         [&] {
             card.set_status("tr_1", "paid");
             card.others(260);
         },
         "PAID tr_1"},
        // Another system put the register's metadata on a payment of 1,00 Kč, newer than the
        // real one: it is reported and read past, and the real one on page 2 is recorded.
        {"a foreign 1,00 Kč entry on page 1", [&] { card.drop_answers(kCreateAttempts); }, [&] {},
         [&] {
             card.set_status("tr_1", "paid");
             card.others(249);
             card.foreign(attempt_id(), "1.00");
         },
         "PAID tr_1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.db()->exec("DELETE FROM cart_payments");
        app.db()->exec("DELETE FROM card_attempts");
        card = test_support::CardServiceAnswers();
        service.set_handler(card.handler());
        c.before();
        EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
        if (c.listed) attempts_made_earlier(55);
        c.after();
        EXPECT_EQ(attempt_state(), "SENT");
        c.shown();
        passes_while("SENT");
        EXPECT_EQ(attempt_state(), "DONE");
        EXPECT_EQ(recorded(), c.outcome);
        for (const auto& entry : app.audit_entries()) EXPECT_NE(entry.action, "MOLLIE_ATTEMPT_NOT_MADE");
    }
    // The foreign entry is not taken for the payment, and said so.
    bool mismatch = false;
    for (const auto& entry : app.audit_entries()) mismatch |= entry.action == "MOLLIE_PAYMENT_MISMATCH";
    EXPECT_TRUE(mismatch);
}

std::string service_stamp(std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// While the service keeps a lost request's key, the request asked again as it was sent decides
// it (the service answers what the first one made, or its refusal), whatever the list shows;
// after that the list, read to its reach in the service's clock as fixed at the create.
TEST_F(CardEvidenceTest, TheServicesOwnAnswerDecidesALostRequest) {
    int lost = 0;  // answers to creates lost on their way back
    service.set_handler([&](const RecordedRequest& r) {
        ScriptedAnswer answer = card.handler()(r);
        if (r.method == "POST" && lost > 0) {
            --lost;
            return ScriptedAnswer{.drop = true};
        }
        return answer;
    });
    auto posts = [&] {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.method == "POST";
        return n;
    };
    struct Case {
        const char* name;
        std::function<void()> before;  // before the create
        std::function<void()> after;   // after it, before the passes
        const char* outcome;           // the cart's card payment once found ("" none)
        bool asked_again;              // the passes repeat the request
    };
    const Case cases[] = {
        // A new shop's account: the payment made, its answer lost, the list 30 s behind.
        {"listed late on a new shop's account",
         [&] {
             card.late_list(true);
             lost = kCreateAttempts;
         },
         [] {}, "PENDING tr_1", true},
        // The service refused the request (the terminal busy) and kept the refusal under the key;
        // every answer was lost. The cart is free at the first pass.
        {"refused at the service, the refusal lost",
         [&] {
             card.faults({422});
             lost = kCreateAttempts;
         },
         [] {}, "", true},
        // The station's clock an hour ahead at the create (set right since), the key's hour over,
        // 300 newer payments of another till: the list is read to the attempt's time in the
        // service's clock, and nothing is asked again under a key the service no longer keeps.
        {"station an hour ahead at the create, 300 newer payments",
         [&] {
             read_service_clock();
             lost = kCreateAttempts;
         },
         [&] {
             app.db()->exec(
                 "UPDATE card_attempts SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-5 minutes'), "
                 "service_created_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-65 minutes')");
             card.made_at("tr_1", service_stamp(std::time(nullptr) - 65 * 60));
             card.others(300);
         },
         "PENDING tr_1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.db()->exec("DELETE FROM cart_payments");
        app.db()->exec("DELETE FROM card_attempts");
        card = test_support::CardServiceAnswers();
        forget_service_clock();
        const std::size_t entries_before = app.audit_entries().size();
        c.before();
        EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
        c.after();
        // A second press while it is resolved sends nothing.
        const std::size_t sent = posts();
        EXPECT_EQ(create().error(),
                  "Platba kartou 123,45\u00a0Kč se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji "
                  "dohledá sama.");
        EXPECT_EQ(posts(), sent);
        pass();
        EXPECT_EQ(posts() > sent, c.asked_again);
        passes_while("SENT", 3);
        if (!*c.outcome) {
            EXPECT_EQ(attempt_state(), "NOT_MADE");
            EXPECT_EQ(recorded(), "");
            EXPECT_TRUE(app.call("clear_cart").ok);
            continue;
        }
        EXPECT_EQ(attempt_state(), "DONE");
        EXPECT_EQ(recorded(), c.outcome);
        card.set_status("tr_1", "paid");
        pass();
        EXPECT_EQ(recorded(), "PAID tr_1");
        // One payment at the service for the press, never one closed as not made.
        EXPECT_EQ(card.status_of("tr_2"), std::nullopt);
        EXPECT_EQ(card.status_of("tr_302"), std::nullopt);
        const auto entries = app.audit_entries();
        for (std::size_t i = entries_before; i < entries.size(); ++i)
            EXPECT_NE(entries[i].action, "MOLLIE_ATTEMPT_NOT_MADE");
    }
}

// Card money found late, after its attempt was closed past the key's time: into its cart only
// while that is open, unchanged since the close and owing at least the amount; otherwise the
// unrecorded way (a CRITICAL entry, listed for the manager), and the cart's document without it.
TEST_F(CardEvidenceTest, ALateFindGoesToItsCartOnlyWhereItIsOwed) {
    app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0)");
    const SessionUser other = app.login_cashier("Druhá pokladní");
    app.login(user);
    const auto ok = [&](const char* command, const json& args = json::object()) {
        const auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    };
    const auto line = [&](const char* name) {
        ok("add_manual_to_cart", {{"name", name}, {"unitPriceGross", 12345}, {"taxId", "t21"}});
    };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;  // after the close, before the list shows the payment
        bool recorded;
    };
    const Case cases[] = {
        {"unchanged, still owing", [] {}, true},
        {"paid in cash meanwhile",
         [&] {
             ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 12345}}}});
         },
         false},
        {"emptied",
         [&] {
             ok("remove_cart_item", {{"itemId", ok("find_cart")["items"][0]["id"]}});
         },
         false},
        {"taken over with another sale",
         [&] {
             const std::string cart = cart_id();
             ok("park_active_cart");
             app.login(other);
             ok("take_over_cart", {{"cartId", cart}});
             line("Čaj");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"cart_payments", "cart_items", "card_attempts", "payments", "carts"})
            app.db()->exec(std::string("DELETE FROM ") + table);
        app.login(user);
        card = test_support::CardServiceAnswers();
        service.set_handler(card.handler());
        line("Káva");
        card.late_list(true);
        card.drop_answers(kCreateAttempts);
        read_service_clock();
        EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
        attempts_made_earlier(55);
        passes_while("SENT");
        ASSERT_EQ(attempt_state(), "NOT_MADE");
        c.meanwhile();
        card.set_status("tr_1", "paid");
        // Behind 300 newer payments: the late look reads on to the attempt's time.
        card.others(300);
        card.late_list(false);
        passes_while("NOT_MADE", 3);
        EXPECT_EQ(attempt_state(), "DONE");
        const auto card_lines = app.db()->one<std::int64_t>(
            "SELECT COUNT(*) FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id WHERE p.method = 'CARD'");
        const auto unrecorded = app.call("get_unrecorded_card_money").json;
        const auto entry = app.last_audit();
        if (c.recorded) {
            EXPECT_EQ(card_lines, 1);
            EXPECT_EQ(unrecorded, json::array());
            EXPECT_EQ(entry.action, "MOLLIE_PAYMENT_CREATED");
            EXPECT_EQ(entry.severity, "WARN");
            EXPECT_EQ(json::parse(entry.details.value_or("{}")).value("late", false), true);
        } else {
            EXPECT_EQ(card_lines, 0);
            EXPECT_TRUE(audited("MOLLIE_PAYMENT_UNRECORDED", "tr_1"));
            ASSERT_EQ(unrecorded.size(), 1u);
            EXPECT_EQ(unrecorded[0]["externalId"], "tr_1");
            EXPECT_EQ(unrecorded[0]["state"], "TAKEN");
        }
    }
}

// A payment the list shows only after the attempt was closed (past the key's time, no other
// attempt open) and its cart was let go: the closed attempt is still looked for, and the late
// payment goes the way of one no cart holds: a CRITICAL entry with its id and amount, and it is
// cancelled at the service.
TEST_F(CardEvidenceTest, APaymentListedLateAfterTheCloseIsFoundAndReported) {
    card.late_list(true);
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    attempts_made_earlier(55);
    passes_while("SENT");
    ASSERT_EQ(attempt_state(), "NOT_MADE");
    ASSERT_TRUE(app.call("clear_cart").ok);
    EXPECT_EQ(app.db()->one<std::string>("SELECT not_made_reason FROM card_attempts"), "not listed");
    // Looked for at once, then only after a growing wait, whatever the passes in between.
    AttemptWatch watch;
    EXPECT_EQ(watch.closed_due(*app.db()).size(), 1u);
    EXPECT_TRUE(watch.closed_due(*app.db()).empty());
    // An hour on it is still looked for; past the time the key could still make it, not any more.
    const auto made_ago = [&](int minutes) {
        const std::string by = "-" + std::to_string(minutes) + " minutes";
        app.db()->exec(
            "UPDATE card_attempts SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?1), "
            "service_created_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?1)",
            by);
    };
    made_ago(70);
    EXPECT_EQ(AttemptWatch().closed_due(*app.db()).size(), 1u);
    made_ago(121);
    EXPECT_TRUE(AttemptWatch().closed_due(*app.db()).empty());
    made_ago(0);
    // No other attempt is open; the list shows the payment now.
    card.late_list(false);
    passes_while("NOT_MADE", 3);
    EXPECT_TRUE(audited("MOLLIE_PAYMENT_UNRECORDED", "tr_1"));
    EXPECT_EQ(card.status_of("tr_1"), "canceled");
    EXPECT_EQ(attempt_state(), "DONE");
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM payments"), 0);
}

// What the register and the manager's home screen read after a late find: the payment until it
// is settled at the service, or, once the customer paid it on the terminal, until a manager has
// confirmed it is dealt with; with its amount, the service's id and what to do.
TEST_F(CardEvidenceTest, ALateFindIsShownUntilItIsSettled) {
    struct Case {
        const char* name;
        const char* at_service;  // the payment's status when the list shows it ("open" is cancelled at once)
        const char* shown;       // what is shown then: "" nothing, else the state
        const char* later;       // the terminal's status after that, or none
        const char* text;        // a piece of the message
    };
    const Case cases[] = {
        {"cancelled by the register at once", "open", "", nullptr, ""},
        {"pending on the terminal, then cancelled there", "pending", "OPEN", "canceled", "zrušte ji na terminálu"},
        {"pending on the terminal, then paid", "pending", "OPEN", "paid", "zrušte ji na terminálu"},
        {"paid on the terminal before it was found", "paid", "TAKEN", nullptr, "vraťte mu platbu kartou"},
    };
    const auto shown = [&] { return app.call("get_unrecorded_card_money").json; };
    const SessionUser manager = app.login_manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.login(user);
        app.db()->exec("DELETE FROM card_attempts");
        card = test_support::CardServiceAnswers();
        service.set_handler(card.handler());
        card.late_list(true);
        card.drop_answers(kCreateAttempts);
        EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
        attempts_made_earlier(55);
        passes_while("SENT");
        ASSERT_EQ(attempt_state(), "NOT_MADE");
        // The cashier took the money otherwise: no cart waits for it.
        ASSERT_TRUE(app.call("clear_cart").ok);
        EXPECT_EQ(shown(), json::array());
        card.set_status("tr_1", c.at_service);
        card.late_list(false);
        pass();
        const json found = shown();
        if (!*c.shown) {
            EXPECT_EQ(found, json::array());
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << found;
        EXPECT_EQ(found[0]["state"], c.shown);
        EXPECT_EQ(found[0]["kind"], "PAYMENT");
        EXPECT_EQ(found[0]["amount"], 12345);
        EXPECT_EQ(found[0]["externalId"], "tr_1");
        const std::string text = found[0]["message"];
        EXPECT_NE(text.find("123,45\u00a0Kč (tr_1)"), std::string::npos) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        std::string state = c.shown;
        if (c.later) {
            // Still open at the service: it cannot be confirmed away, only settled there.
            app.login(manager);
            EXPECT_EQ(app.call("confirm_unrecorded_card_money", {{"attemptId", found[0]["attemptId"]}}).error(),
                      std::string(kUnrecordedStillOpen));
            EXPECT_EQ(shown().size(), 1u);
            card.set_status("tr_1", c.later);
            pass();
            state = std::string(c.later) == "paid" ? "TAKEN" : "";
            const json after = shown();
            if (state.empty()) {
                EXPECT_EQ(after, json::array());
                // Settled at the service, nothing moved: there is nothing to confirm.
                EXPECT_EQ(app.call("confirm_unrecorded_card_money", {{"attemptId", found[0]["attemptId"]}}).error(),
                          std::string(kUnrecordedWithdrawn));
                continue;
            }
            ASSERT_EQ(after.size(), 1u) << after;
            EXPECT_EQ(after[0]["state"], state);
            EXPECT_NE(after[0]["message"].get<std::string>().find("vraťte mu platbu kartou"), std::string::npos);
        }
        // Money taken with no document: shown until a manager confirms it, and only a manager can.
        const auto confirm = [&](const json& id) {
            return app.call("confirm_unrecorded_card_money", {{"attemptId", id}});
        };
        app.login(user);
        EXPECT_EQ(confirm(found[0]["attemptId"]).error(), std::string(kConfirmIsManagers));
        app.login(manager);
        EXPECT_EQ(confirm(new_id()).error(), std::string(kUnrecordedNotFound));
        EXPECT_TRUE(confirm(found[0]["attemptId"]).ok);
        EXPECT_EQ(shown(), json::array());
        EXPECT_EQ(app.last_audit().action, "MOLLIE_UNRECORDED_CONFIRMED");
        // A second word changes nothing and says so; no second entry.
        const auto audits = app.audit_count();
        EXPECT_EQ(confirm(found[0]["attemptId"]).error(), std::string(kUnrecordedConfirmed));
        EXPECT_EQ(app.audit_count(), audits);
    }
}

// A request that refused, or a connection that never came up, is not looked for again: nothing
// of it reached the service.
TEST_F(CardEvidenceTest, OnlyAnAttemptClosedOnAListsSilenceIsLookedForAgain) {
    service.set_handler([&](const RecordedRequest& r) {
        if (r.method == "POST") return ScriptedAnswer{.status = 422, .body = R"({"status":422})"};
        return card.handler()(r);
    });
    EXPECT_FALSE(create().ok);
    ASSERT_EQ(attempt_state(), "NOT_MADE");
    service.clear_requests();
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_TRUE(service.requests().empty());
}

// A connection whose TCP or TLS handshake never finished sent nothing: the cart is freed at
// once with the Czech words that the service could not be reached, and nothing is repeated.
TEST_F(CardEvidenceTest, AHandshakeNeverAnsweredSentNothing) {
    struct Case {
        const char* name;
        std::string address;
    };
    const Case cases[] = {{"TLS hello never answered", test_support::silent_address("/v2")},
                          {"TCP handshake never answered", test_support::dead_route_address("/v2")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.db()->exec("DELETE FROM card_attempts");
        ScopedEnv nowhere{{"POS_TEST_MOLLIE_URL", c.address}, {"POS_TEST_CONNECT_TIMEOUT_MS", "300"}};
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(create().error(), std::string(kPaymentUnreached));
        // One connection bound, no repeats and no waiting out the request bound.
        EXPECT_LT(std::chrono::steady_clock::now() - started, kRequestBound / 2);
        EXPECT_EQ(attempt_state(), "NOT_MADE");
        EXPECT_EQ(app.db()->one<std::string>("SELECT not_made_reason FROM card_attempts"), "unreachable");
        EXPECT_TRUE(app.call("clear_cart").ok);
        EXPECT_NE(card_service_trouble_text(), std::nullopt);
    }
}

// A voucher and a credit payment of the whole amount beside an open attempt would be paid twice
// once the card payment is found: both are refused; of what the card does not cover they pass.
TEST_F(CardEvidenceTest, NoVoucherOrCreditOverMoneyInFlight) {
    app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0)");
    app.db()->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price) VALUES "
        "('coffee', 'Káva', 14990, 'GOODS', 't21', 0)");
    app.db()->exec("INSERT INTO customers (id, family_name, credit_balance) VALUES ('c1', 'Nová', 100000)");
    {
        auto c = app.db()->acquire();
        c->exec("PRAGMA foreign_keys = OFF");
        c->exec(
            "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
            "status, created_at) VALUES ('v1', 'ABCDEFGH', 'p', 'si', 50000, 50000, 'ACTIVE', '2026-01-01T00:00:00Z')");
        c->exec("PRAGMA foreign_keys = ON");
    }
    ASSERT_TRUE(app.call("add_product_to_cart", {{"productId", "coffee"}}).ok);
    ASSERT_TRUE(app.call("add_product_to_cart", {{"productId", "coffee"}}).ok);
    ASSERT_TRUE(app.call("set_cart_customer", {{"customerId", "c1"}}).ok);
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create(14990).error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    const auto pay = [&](const json& payment) { return app.call("add_cart_payment", {{"payment", payment}}); };
    EXPECT_EQ(pay({{"method", "VOUCHER"}, {"amount", 29980}, {"voucherId", "v1"}}).error(),
              "Platba poukazem nesmí být vyšší než částka, která zbývá uhradit.");
    EXPECT_EQ(pay({{"method", "CREDIT"}, {"amount", 29980}}).error(),
              "Platba kreditem nesmí být vyšší než částka, která zbývá uhradit.");
    EXPECT_EQ(pay({{"method", "VOUCHER"}, {"amount", 14991}, {"voucherId", "v1"}}).error(),
              "Platba poukazem nesmí být vyšší než částka, která zbývá uhradit.");
    EXPECT_TRUE(pay({{"method", "VOUCHER"}, {"amount", 14990}, {"voucherId", "v1"}}).ok);
    EXPECT_EQ(pay({{"method", "CREDIT"}, {"amount", 1}}).error(),
              "Platba kreditem nesmí být vyšší než částka, která zbývá uhradit.");
    // Found at last, the card payment makes the sale whole, not overpaid.
    card.set_status("tr_1", "paid");
    passes_while("SENT");
    const auto cart = app.call("find_cart").json;
    EXPECT_EQ(cart["totalPaidGross"], 29980);
    EXPECT_EQ(cart["remainingAmountGross"], 0);
}

// The clock distance an attempt is fixed by: what the service's answers show, unknown once two
// answers disagree by more than the margin (the station's clock set, or the service's), known
// again when the next one agrees.
TEST_F(CardEvidenceTest, TheServicesClockCountsOnlyWhileItsAnswersAgree) {
    const auto offset = [&] {
        read_service_clock();
        return service_clock_offset();
    };
    EXPECT_EQ(service_clock_offset(), std::nullopt);
    ASSERT_TRUE(offset().has_value());
    EXPECT_LE(std::abs(service_clock_offset()->count()), 2);
    card.clock_apart(3600);
    EXPECT_EQ(offset(), std::nullopt);
    // An attempt made now has no time in the service's clock: a list shows it absent only whole.
    card.drop_answers(kCreateAttempts);
    EXPECT_THAT(create().error(), ::testing::StartsWith(std::string(kNoAnswerToPayment)));
    EXPECT_EQ(app.db()->one<std::optional<std::string>>("SELECT service_created_at FROM card_attempts"), std::nullopt);
    ASSERT_TRUE(offset().has_value());
    EXPECT_LE(std::abs(service_clock_offset()->count() - 3600), 2);
}

// The service's clock is read from its Date header in each of the three forms a recipient must
// accept; anything else leaves the distance unmeasured.
TEST(ServiceClock, TheDateHeaderIsReadInAllThreeForms) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Thu, 17 Dec 2026 23:05:48 GMT", 1797548748},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        // The obsolete RFC 850 form: a two-digit year is the latest not more than 50 years ahead.
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Thursday, 17-Dec-26 23:05:48 GMT", 1797548748},
        // asctime's, the day's first digit a blank.
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Thu Dec 17 23:05:48 2026", 1797548748},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Sundae, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 UTC", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"Sun Nov 36 08:49:37 1994", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(http_date_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace pos::mollie::testing
