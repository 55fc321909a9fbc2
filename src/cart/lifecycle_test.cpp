// A cart as a whole: the parked list and its valuation, parking, clearing, the discard's
// double-checkout guard, and taking a parked cart over.
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cart/test_fixture.hpp"

namespace pos::cart {
namespace {

using nlohmann::json;
using testing::db_error;
using ::testing::HasSubstr;
using testing::Register;

std::string status_of(Register& r, const std::string& cart) {
    auto s = r.app.db()->optional<std::string>("SELECT status || ' ' || owner_id FROM carts WHERE id = ?", cart);
    return s ? *s : "gone";
}

TEST(ParkedCarts, TheListValuesEveryLineAtItsOwnPriceOrTheCataloguesNow) {
    Register r;
    EXPECT_EQ(r.ok("get_parked_carts"), json::array());
    r.product("p33", 33);
    r.product("p", 120);

    // An empty parked cart.
    const std::string empty = r.cart_id();
    r.ok("park_active_cart");
    // 33 x 1.5 is 49.5: 50. 2.5 pieces count 2.
    r.ok("add_product_to_cart", {{"productId", "p33"}});
    const std::string half = r.cart_id();
    r.ok("update_cart_quantity", {{"itemId", r.cart()["items"][0]["id"]}, {"quantity", 1.5}});
    r.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", 100}, {"taxId", "t21"}});
    r.ok("update_cart_quantity", {{"itemId", r.cart()["items"][1]["id"]}, {"quantity", 1.0}});
    r.ok("park_active_cart");
    // A refund line of an item sold at 120, and a catalogue line of the same item.
    const std::string refund = r.cart_id();
    r.app.db()->exec("UPDATE carts SET transaction_type = 'REFUND' WHERE id = ?", refund);
    r.refund_line(refund, "PRODUCT", "p", 120, 2.5);
    r.ok("park_active_cart");
    r.app.db()->exec("UPDATE products SET price_gross = 150 WHERE id = 'p'");

    const auto list = r.ok("get_parked_carts");
    ASSERT_EQ(list.size(), 3u) << list;
    std::map<std::string, json> by_id;
    for (const auto& row : list) by_id[row["id"]] = row;
    EXPECT_EQ(by_id[empty]["itemsCount"], 0);
    EXPECT_EQ(by_id[empty]["totalPrice"], 0);
    EXPECT_EQ(by_id[half]["itemsCount"], 2);  // 1.5 + 1.0
    EXPECT_EQ(by_id[half]["totalPrice"], 150);
    EXPECT_EQ(by_id[refund]["itemsCount"], 2);
    EXPECT_EQ(by_id[refund]["totalPrice"], 300);
    EXPECT_EQ(by_id[empty]["owner"].dump(), R"({"id":")" + r.user.id + R"(","name":"Jana"})");
    EXPECT_EQ(list[0]["id"], refund);  // newest first
    EXPECT_EQ(list[2]["id"], empty);

    // Taken over, the refund line still reads at the receipt's price.
    r.ok("take_over_cart", {{"cartId", refund}});
    EXPECT_EQ(r.cart()["totalPriceGross"], 300);

    // A catalogue line follows the catalogue.
    r.app.db()->exec("UPDATE products SET price_gross = 34 WHERE id = 'p33'");
    for (const auto& row : r.ok("get_parked_carts"))
        if (row["id"] == half) {
            EXPECT_EQ(row["totalPrice"], 151);
        }

    r.app.log_out();
    EXPECT_EQ(r.fails("get_parked_carts"), "Authentication failed");
}

TEST(ParkAndClear, WithOrWithoutACartTheyReplyNullAndRecordIt) {
    Register r;
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    r.app.state().set_event_sink([&](const std::string& name, const std::string& payload) {
        std::lock_guard lock(m);
        events.emplace_back(name, payload);
    });
    EXPECT_TRUE(r.ok("park_active_cart").is_null());
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(r.app.last_audit().action, "CART_PARKED");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"customer-display-clear-event", "null"}));

    EXPECT_TRUE(r.ok("clear_cart").is_null());
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(r.app.last_audit().action, "CART_CLEARED");

    r.product("p", 100);
    r.ok("add_product_to_cart", {{"productId", "p"}});
    const std::string cart = r.cart_id();
    r.ok("park_active_cart");
    EXPECT_EQ(status_of(r, cart), "PARKED " + r.user.id);
    EXPECT_EQ(events.size(), 2u);
    r.ok("add_product_to_cart", {{"productId", "p"}});
    r.ok("clear_cart");
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 1);  // the parked cart's line
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts WHERE status = 'ACTIVE'"), 0);

    r.app.log_out();
    for (const char* command : {"park_active_cart", "clear_cart"}) EXPECT_EQ(r.fails(command), "Authentication failed");
    EXPECT_EQ(events.size(), 2u);
}

TEST(Discard, ASecondDiscardOfOneCartIsTheDoubleCheckoutRefusal) {
    Register r;
    r.product("p", 100);
    r.ok("add_product_to_cart", {{"productId", "p"}});
    const std::string paid = r.ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 100}}}});
    const CartId cart(r.cart_id());
    // A checkout links the payment to its sale before it discards the cart: the payment stays.
    const std::string sale = r.sale("S1");
    {
        auto conn = db::Connection::open({r.app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        conn->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, 100)", sale, paid);
    }
    const UserId user(r.user.id);
    r.app.db()->transaction(
        [&](db::Transaction& tx) { static_cast<void>(delete_cart_rows(tx.connection(), cart, user)); });
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(db_error([&] {
                  r.app.db()->transaction(
                      [&](db::Transaction& tx) { static_cast<void>(delete_cart_rows(tx.connection(), cart, user)); });
              }),
              "encountered unexpected or invalid data: "
              "Košík byl již odbaven nebo neexistuje.");
}

TEST(TakeOver, EachStartingPoint) {
    struct Case {
        const char* what;
        const char* own;    // the taker's active cart: "none", "lines", "empty", "payment"
        const char* which;  // "parked", "own", "others", "unknown"
        const char* error;  // "" when it succeeds
    };
    const Case cases[] = {
        {"no active cart of one's own", "none", "parked", ""},
        {"an active cart with lines is parked", "lines", "parked", ""},
        {"an empty active cart goes", "empty", "parked", ""},
        // Nothing to park and money that must not go: the taker is told what to do first.
        {"an active cart holding payments", "payment", "parked",
         "Ve vašem košíku je platba. Než převezmete jiný košík, platbu ve svém košíku odeberte nebo dokončete."},
        {"one's own active cart with lines", "lines", "own", ""},
        {"one's own empty active cart", "empty", "own", "Zaparkovaný košík nebyl nalezen."},
        {"another user's active cart", "none", "others", "Zaparkovaný košík nebyl nalezen."},
        {"an id of no cart", "lines", "unknown", "Zaparkovaný košík nebyl nalezen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register r;
        r.product("p", 100);
        const SessionUser petr = r.app.login_cashier("Petr");
        r.ok("add_product_to_cart", {{"productId", "p"}});
        const std::string petrs_parked = r.cart_id();
        r.ok("park_active_cart");
        const std::string petrs_active = r.cart_id();
        r.app.login(r.user);

        std::string own;
        if (std::string(c.own) != "none") {
            own = r.cart_id();
            if (std::string(c.own) == "lines") r.ok("add_product_to_cart", {{"productId", "p"}});
            // Paid for a line taken out again afterwards.
            if (std::string(c.own) == "payment") {
                r.ok("add_product_to_cart", {{"productId", "p"}});
                r.ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 10}}}});
                r.ok("update_cart_quantity", {{"itemId", r.cart()["items"][0]["id"]}, {"quantity", 0}});
            }
        }
        const std::string target = std::string(c.which) == "parked"   ? petrs_parked
                                   : std::string(c.which) == "own"    ? own
                                   : std::string(c.which) == "others" ? petrs_active
                                                                      : "nothing";
        const auto before_audit = r.app.audit_count();
        const auto before = std::vector{status_of(r, petrs_parked), status_of(r, petrs_active), status_of(r, own)};
        auto reply = r.app.call("take_over_cart", {{"cartId", target}});
        if (*c.error) {
            EXPECT_FALSE(reply.ok);
            EXPECT_THAT(reply.error(), HasSubstr(c.error));
            EXPECT_EQ(std::vector({status_of(r, petrs_parked), status_of(r, petrs_active), status_of(r, own)}), before);
            EXPECT_EQ(r.app.audit_count(), before_audit);
            continue;
        }
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(r.app.last_audit().action, "CART_TAKEN_OVER");
        EXPECT_EQ(r.app.last_audit().details, R"({"cartId":")" + target + R"("})");
        EXPECT_EQ(status_of(r, target), "ACTIVE " + r.user.id);
        EXPECT_EQ(r.cart_id(), target);
        if (std::string(c.which) == "parked") {
            // With lines it waits parked; empty, it is gone.
            if (!own.empty()) {
                EXPECT_EQ(status_of(r, own), std::string(c.own) == "lines" ? "PARKED " + r.user.id : "gone");
            }
            EXPECT_EQ(r.cart()["items"].size(), 1u);  // Petr's line came along
        }
        EXPECT_EQ(status_of(r, petrs_active), "ACTIVE " + petr.id);
    }
}

}  // namespace
}  // namespace pos::cart
