// The cart as the register reads it: the active cart found or made, its lines priced and
// totalled in SQL, the payments that count, and its header.
#include <string>
#include <thread>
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

// The session check comes before the cart lookup, an active cart is then found or made, and
// parking it makes room for a new one.
TEST(FindCart, TheFirstCallMakesAnEmptySaleCartAndLaterCallsKeepIt) {
    Register r;
    r.app.log_out();
    EXPECT_EQ(r.fails("find_cart"), "Authentication failed");
    // find_cart asks for the user before it opens the pool, so the refused call leaves no row
    // behind.
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts"), 0);

    r.app.login(r.user);
    auto first = r.app.call("find_cart");
    ASSERT_TRUE(first.ok) << first.json;
    const std::string id = first.json["id"];
    // The raw reply text is compared, not the parsed JSON, so the order of the keys, the nulls and
    // the empty arrays are all held fixed.
    EXPECT_EQ(first.text, R"({"id":")" + id +
                              R"(","customer":null,"transactionType":"SALE","parentSale":null,"items":[],)"
                              R"("payments":[],"remainingAmountGross":0,"totalPaidGross":0,"totalPriceGross":0,)"
                              R"("cardAttempts":[]})");
    EXPECT_EQ(r.cart_id(), id);
    auto [status, type, owner, created, updated] =
        r.app.db()->one<std::tuple<std::string, std::string, std::string, std::string, std::string>>(
            "SELECT status, transaction_type, owner_id, created_at, updated_at FROM carts");
    EXPECT_EQ(status, "ACTIVE");
    EXPECT_EQ(type, "SALE");
    EXPECT_EQ(owner, r.user.id);
    EXPECT_EQ(created, updated);
    // Date, "T", time, fraction and "Z" make 10 + 1 + 8 + 4 + 1 = 24 characters. get_parked_carts
    // sorts on created_at, and text of one fixed width sorts in time order.
    EXPECT_EQ(created.size(), 24u) << created;  // three fraction digits and "Z"

    // A parked cart is never handed out: the user gets a fresh one, the parked one stays.
    r.ok("park_active_cart");
    const std::string next = r.cart_id();
    EXPECT_NE(next, id);
    EXPECT_EQ(r.app.db()->one<std::string>("SELECT status FROM carts WHERE id = ?", id), "PARKED");
}

TEST(FindCart, ConcurrentFirstCallsOfOneUserShareOneCart) {
    Register r;
    // Sized before the threads start: each thread writes only its own slot, so the vector needs no
    // lock.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] {
            auto reply = r.app.call("find_cart");
            // An error text goes into the slot in place of an id, so one failed call shows up as a
            // mismatch below. Eight equal errors would pass that comparison, but not the count of
            // active carts.
            ids[i] = reply.ok ? reply.json["id"].get<std::string>() : reply.error();
        });
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM carts WHERE status = 'ACTIVE'"), 1);
}

TEST(CartTotals, LineTotalsAreRoundedHalfAwayFromZero) {
    struct Case {
        std::int64_t price;
        double quantity;
        std::int64_t total;
    };
    // The first two land exactly on a half: 1999 x 0.5 = 999.5 gives 1000 and 333 x 1.5 = 499.5
    // gives 500, where cutting off the fraction would give 999 and 499.
    const Case cases[] = {{1999, 0.5, 1000}, {333, 1.5, 500}, {100, 3, 300}};
    Register r;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string product = "p" + std::to_string(i);
        r.product(product, cases[i].price);
        r.ok("add_product_to_cart", {{"productId", product}});
        const auto items = r.cart()["items"];
        // Each product is new to the cart and starts its own line, so the last item is taken as
        // the one just added.
        const std::string line = items.back()["id"];
        r.ok("update_cart_quantity", {{"itemId", line}, {"quantity", cases[i].quantity}});
        sum += cases[i].total;
    }
    const auto cart = r.cart();
    ASSERT_EQ(cart["items"].size(), std::size(cases));
    for (const auto& item : cart["items"]) {
        // The digit in the product id leads back to its case ("p1" is cases[1]), so these checks
        // do not depend on the order of the lines.
        const auto& c = cases[std::stoi(item["productId"].get<std::string>().substr(1))];
        EXPECT_EQ(item["unitPriceGross"], c.price);
        EXPECT_EQ(item["totalPriceGross"], c.total) << c.price << " x " << c.quantity;
        EXPECT_EQ(item["taxRate"], 21.0);
    }
    // The total adds up lines that are already rounded: 1000 + 500 + 300 = 1800. Rounding only at
    // the end would give 999.5 + 499.5 + 300 = 1799.
    EXPECT_EQ(cart["totalPriceGross"], sum);
    EXPECT_EQ(cart["remainingAmountGross"], sum);
}

TEST(CartTotals, PaidCountsReservedPaymentsAndCardsOnlyOncePaid) {
    Register r;
    r.product("p", 250);
    r.ok("add_product_to_cart", {{"productId", "p"}});
    // The second add raises the same line to 2 pieces, which makes the total 2 x 250 = 500.
    r.ok("add_product_to_cart", {{"productId", "p"}});
    r.ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 600}}}});
    auto cart = r.cart();
    EXPECT_EQ(cart["totalPriceGross"], 500);
    EXPECT_EQ(cart["totalPaidGross"], 600);
    // 500 - 600 would be -100; the remaining amount stops at zero while totalPaidGross keeps the
    // full 600.
    EXPECT_EQ(cart["remainingAmountGross"], 0);  // overpaid shows 0

    // Clearing takes the cash payment out along with the lines, so the card half starts with
    // nothing paid.
    r.ok("clear_cart");
    r.ok("add_product_to_cart", {{"productId", "p"}});
    r.ok("add_product_to_cart", {{"productId", "p"}});
    // Set up through the fixture because add_cart_payment refuses the card method.
    const std::string card = r.card_payment(r.cart_id(), 500, TerminalStatus::Pending);
    cart = r.cart();
    ASSERT_EQ(cart["payments"].size(), 1u);
    EXPECT_THAT(r.cart_text(), HasSubstr(R"({"method":"CARD","paymentId":")" + card +
                                         R"(","amount":500,"parentPaymentId":null,"originalAmount":null,)"
                                         R"("terminalStatus":"PENDING","externalId":"tr_)" +
                                         card + R"(","message":null})"));
    EXPECT_EQ(cart["totalPaidGross"], 0);
    EXPECT_EQ(cart["remainingAmountGross"], 500);
    // Only the status changes, not the amount or the link to the cart, so the move from 0 to 500
    // paid comes from the status alone.
    r.app.db()->exec("UPDATE payments SET terminal_status = 'PAID' WHERE id = ?", card);
    cart = r.cart();
    EXPECT_EQ(cart["totalPaidGross"], 500);
    EXPECT_EQ(cart["remainingAmountGross"], 0);
}

TEST(CartTotals, ARefundPaymentShowsWhatItPaysBackAgainst) {
    Register r;
    const std::string cart = r.cart_id();
    // "orig" is inserted first because "back" names it as its parent. Only "back" is put in the
    // cart; the 1000 shown as originalAmount is read from the parent payment.
    r.app.db()->transaction([&](db::Transaction& tx) {
        payments::insert_payment(tx.connection(), PaymentId("orig"), PaymentMethod::Cash, 1000, Time::now(),
                                 std::nullopt, std::nullopt);
        payments::insert_refund_payment(tx.connection(), PaymentId("back"), PaymentMethod::Cash, 400,
                                        {.parent_payment_id = PaymentId("orig")});
        add_payment_to_cart(tx.connection(), CartId(cart), PaymentId("back"), UserId(r.user.id));
    });
    // The closing brace is part of the expected text: a cash payment ends after originalAmount,
    // without the terminal fields that a card payment shows.
    EXPECT_THAT(
        r.cart_text(),
        HasSubstr(
            R"({"method":"CASH","paymentId":"back","amount":400,"parentPaymentId":"orig","originalAmount":1000})"));
}

TEST(CartLines, CatalogueChangesShowExceptOnLinesWithTheirOwnPrice) {
    Register r;
    r.product("p", 120);
    r.product("vf", 500, "VOUCHER");
    r.product("vv", 900, "VOUCHER", true);
    r.product("vt", 300, "VOUCHER");
    r.ok("add_product_to_cart", {{"productId", "p"}});
    r.ok("add_voucher_to_cart", {{"productId", "vf"}, {"priceGross", nullptr}});
    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", 2000}});
    r.ok("add_voucher_to_cart", {{"productId", "vt"}, {"priceGross", nullptr}});
    const std::string cart = r.cart_id();
    // A refund line of a catalogue item sold at 120 keeps the receipt's name, price and rate.
    const std::string refund = r.refund_line(cart, "PRODUCT", "p", 120);

    // Raises every catalogue price by 30, so a line without its own price moves (120 to 150, 500
    // to 530) and one that stores a price stays at 2000 or 120.
    r.app.db()->exec("UPDATE products SET price_gross = price_gross + 30, name = 'Nové ' || name");
    // A voucher product turned into goods: its voucher line is no voucher any more.
    r.app.db()->exec("UPDATE products SET type = 'GOODS' WHERE id = 'vt'");

    const auto c = r.cart();
    // The refund line and the catalogue line both have productId "p"; without a key of its own one
    // would overwrite the other in the map.
    std::map<std::string, json> by_product;
    for (const auto& item : c["items"])
        by_product[item["id"] == refund ? "refund" : item["productId"].get<std::string>()] = item;
    // Five lines were added; the one for "vt" is no longer listed because its product is not a
    // voucher now.
    ASSERT_EQ(by_product.size(), 4u) << c.dump();
    EXPECT_EQ(by_product["p"]["unitPriceGross"], 150);
    EXPECT_EQ(by_product["p"]["name"], "Nové Zboží p");
    EXPECT_EQ(by_product["vf"]["unitPriceGross"], 530);
    EXPECT_EQ(by_product["vv"]["unitPriceGross"], 2000);
    EXPECT_THAT(r.cart_text(), HasSubstr(R"({"itemType":"PRODUCT","id":")" + refund +
                                         R"(","name":"Z účtenky","productId":"p","quantity":1.0,)"
                                         R"("taxRate":12.0,"totalPriceGross":120,"unitPriceGross":120})"));
    // The unlisted "vt" line is left out of the total as well; at its raised price it would have
    // added 330.
    EXPECT_EQ(c["totalPriceGross"], 150 + 530 + 2000 + 120);
    // Kinds in their order: catalogue lines, then vouchers.
    EXPECT_EQ(c["items"][0]["itemType"], "PRODUCT");
    EXPECT_EQ(c["items"][3]["itemType"], "VOUCHER");
}

TEST(CartHeader, CustomerAndReceiptAreShownByName) {
    Register r;
    r.customer("c1", 0, "Jana", nullptr);
    const std::string cart = r.cart_id();
    r.ok("set_cart_customer", {{"customerId", "c1"}});
    EXPECT_EQ(r.cart()["customer"].dump(), R"({"id":"c1","name":"Jana"})");

    const std::string sale = r.sale("S2026-00042");
    // Written straight to the row, so this covers how the header is read and not the command that
    // starts a refund.
    r.app.db()->exec("UPDATE carts SET transaction_type = 'REFUND', parent_sale_id = ? WHERE id = ?", sale, cart);
    auto c = r.cart();
    EXPECT_EQ(c["transactionType"], "REFUND");
    EXPECT_EQ(c["parentSale"].dump(), R"({"id":")" + sale + R"(","name":"S2026-00042"})");

    // A refund need not name a receipt: start_refund_mode also takes a null parentSaleId, so the
    // header must still load and keep its type.
    r.app.db()->exec("UPDATE carts SET parent_sale_id = NULL WHERE id = ?", cart);
    c = r.cart();
    EXPECT_EQ(c["transactionType"], "REFUND");
    EXPECT_TRUE(c["parentSale"].is_null());

    auto conn = r.app.db()->acquire();
    // Called directly because find_cart makes a missing cart and so cannot be given an unknown id.
    // The header query expects a row, and its absence is an error, not an empty header.
    EXPECT_EQ(db_error([&] { load_cart_header(*conn, CartId("no-such-cart")); }),
              "no rows returned by a query that expected to return at least one row");
}

TEST(CartHeader, ACardPaymentWithoutItsTerminalStatusMakesTheCartUnreadable) {
    Register r;
    const std::string cart = r.cart_id();
    // Inserted below the command layer, since add_cart_payment turns cards away for this very
    // reason.
    r.app.db()->transaction([&](db::Transaction& tx) {
        payments::insert_payment(tx.connection(), PaymentId("bare"), PaymentMethod::Card, 100, Time::now(),
                                 std::nullopt, std::nullopt);
        add_payment_to_cart(tx.connection(), CartId(cart), PaymentId("bare"), UserId(r.user.id));
    });
    // The whole read fails instead of counting the card as paid or unpaid, so one such payment
    // blocks every find_cart for this cart.
    EXPECT_EQ(r.fails("find_cart"), "Missing terminal_status for CARD");
}

}  // namespace
}  // namespace pos::cart
