// Card money in a cart belongs to a sale not made yet: the shift does not close over it, parked
// or active, and the refusal names each cart as the staff find it and what to do there.
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "closures/test_fixture.hpp"
#include "models/card_service_reach.hpp"

namespace pos::closures {
namespace {

using namespace testing;

// A cart as the register keeps it; its id.
std::string card_cart(TestApp& app, const std::string& status, const std::optional<std::string>& name,
                      const std::optional<std::string>& owner) {
    const std::string cart = new_id();
    app.db()->exec(
        "INSERT INTO carts (id, name, status, created_at, updated_at, owner_id) "
        "VALUES (:id, :name, :status, '2026-03-01T12:00:00Z', '2026-03-01T12:00:00Z', :owner)",
        db::arg(":id", cart), db::arg(":name", name), db::arg(":status", status), db::arg(":owner", owner));
    return cart;
}

// A card payment of 149,90 Kč with the terminal's `status` in `cart`; its id.
std::string card_payment_in(TestApp& app, const std::string& cart, const std::string& status) {
    const std::string payment = new_id();
    app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
        "VALUES (?, 'CARD', 14990, '2026-03-01T12:00:00Z', ?, ?)",
        payment, status, "tr_" + payment);
    app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, payment);
    return payment;
}

// The station's local time now as "14:05" or "6:37" (no leading zero, as the screen's clock
// writes it), as an outage's start is named.
std::string local_hhmm() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[8];
    std::strftime(text, sizeof text, "%-H:%M", &local);
    return text;
}

TEST(CloseOverCardMoney, RefusedWhileAnyCartHoldsCardMoneyNamingTheCart) {
    TestApp app;
    auto jana = app.login_cashier("Jana");
    auto petr = app.login_manager("Petr");
    app.login(jana);
    auto shift = open_shift(app, jana.id, add_period(app));
    const std::string id = shift["id"];
    const std::string kRefused = "Směnu nelze uzavřít, dokud košíky drží platby kartou: ";
    const std::string table3 = card_cart(app, "PARKED", "Stůl 3", petr.id);
    const std::string own = card_cart(app, "ACTIVE", std::nullopt, jana.id);
    const std::string parked_pending =
        "převezměte odložený košík „Stůl 3“ (Petr) a dokončete nebo zrušte platbu kartou 149,90\u00a0Kč na terminálu";
    const std::string parked_paid =
        "převezměte odložený košík „Stůl 3“ (Petr) a dokončete prodej (zaplaceno kartou "
        "149,90\u00a0Kč)";
    const std::string own_attempt = "ve svém košíku počkejte, až pokladna dohledá platbu kartou 50,00\u00a0Kč";
    std::string pending;

    struct Step {
        const char* what;
        std::function<void()> change;
        std::string refusal;
    };
    for (const Step& step : {
             Step{"a parked cart of another user holds a payment waiting on the terminal",
                  [&] { pending = card_payment_in(app, table3, "PENDING"); }, kRefused + parked_pending + "."},
             Step{"the terminal reports it paid",
                  [&] { app.db()->exec("UPDATE payments SET terminal_status = 'PAID' WHERE id = ?", pending); },
                  kRefused + parked_paid + "."},
             Step{"the closing cashier's cart waits for a lost answer",
                  [&] {
                      app.db()->exec(
                          "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, "
                          "created_at) VALUES ('a1', 'PAYMENT', ?, 5000, 'k1', '{}', '2026-03-01T12:00:00Z')",
                          own);
                  },
                  kRefused + own_attempt + "; " + parked_paid + "."},
             // While the service cannot be read the wait has no end in sight: the refusal names the
             // outage and since when; the payment waiting on no service keeps its words.
             Step{"the card service cannot be reached", [&] { card_service_unreachable(); },
                  kRefused + own_attempt + " (platební služba je nedostupná od {since}" +
                      "; dohledá ji, jakmile bude služba dostupná); " + parked_paid + "."},
             Step{"the service answers again", [&] { card_service_answered(); },
                  kRefused + own_attempt + "; " + parked_paid + "."},
             Step{"the attempt is closed as never made",
                  [&] { app.db()->exec("UPDATE card_attempts SET state = 'NOT_MADE'"); }, kRefused + parked_paid + "."},
         }) {
        SCOPED_TRACE(step.what);
        step.change();
        // The outage's start, read once it has begun (a minute may turn meanwhile).
        std::string refusal = step.refusal;
        if (auto at = refusal.find("{since}"); at != std::string::npos) refusal.replace(at, 7, local_hhmm());
        EXPECT_EQ(close_shift(app, id, jana.id, 0).error(), refusal);
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures WHERE status = 'OPEN'"), 1);
    }
    // A payment the terminal refused holds no money.
    app.db()->exec("UPDATE payments SET terminal_status = 'FAILED'");
    auto closed = close_shift(app, id, jana.id, 0);
    ASSERT_TRUE(closed.ok) << closed.json;
    EXPECT_EQ(closed.json["status"], "CLOSED");
}

}  // namespace
}  // namespace pos::closures
