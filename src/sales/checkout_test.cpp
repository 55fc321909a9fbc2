// Checkout through the real command table: what a sale stores, its number, its refusals and
// what remains after each, and checkouts that race each other.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <vector>

#include "sales/checkout.hpp"
#include "sales/test_fixture.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using testing::db_error;
using testing::kInvalid;
using testing::make_refund;
using testing::Shop;

std::string manual_line(Shop& shop, const std::string& cart, std::int64_t price, double quantity = 1.0) {
    std::string id = new_id();
    shop.app.db()->exec(
        "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, tax_id, quantity) "
        "VALUES (?, ?, 'MANUAL', 'Sleva', ?, 't21', ?)",
        id, cart, price, quantity);
    return id;
}

TEST(Checkout, StoresTheSaleItsLinesAndTheWholePayment) {
    Shop shop;
    shop.product("p1", 250);
    const std::string cart = shop.paid_cart("p1", 2, 600);
    const std::string sale = shop.checkout();

    auto [number, total, type, notes, closure, cashier] =
        shop.app.db()
            ->one<std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>, std::string,
                             std::string>>(
                "SELECT sequence_number, total_amount, transaction_type, notes, closure_id, cashier_id FROM sales "
                "WHERE id = ?",
                sale);
    EXPECT_EQ(number, "S-DEV1-26-0001");
    EXPECT_EQ(total, 500);
    EXPECT_EQ(type, "SALE");
    EXPECT_EQ(notes, std::nullopt);
    EXPECT_EQ(closure, shop.shift);
    EXPECT_EQ(cashier, shop.user.id);
    EXPECT_EQ(shop.count("SELECT allocated_amount FROM sale_payments"), 600);
    EXPECT_EQ(shop.app.db()->one<double>("SELECT quantity FROM sale_items WHERE item_type = 'PRODUCT' AND "
                                         "product_id = 'p1'"),
              2.0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM carts"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 1);

    const auto entry = shop.app.last_audit();
    EXPECT_EQ(entry.action, "SALE_CHECKOUT");
    EXPECT_EQ(entry.details, R"({"itemCount":1,"saleId":")" + sale + R"(","totalAmount":500})");

    // The register's next read shows a fresh, empty sale cart.
    const auto next = shop.cart();
    EXPECT_NE(next["id"], cart);
    EXPECT_TRUE(next["items"].empty());
    EXPECT_EQ(next["transactionType"], "SALE");
}

TEST(Checkout, CountsCartLinesNotPiecesNorRedemptionLines) {
    Shop shop;
    shop.product("p1", 100);
    shop.product("p2", 100);
    const std::string cart = shop.paid_cart("p1", 3, 0);
    for (int i = 0; i < 3; ++i) shop.ok("add_product_to_cart", {{"productId", "p2"}});
    const std::string v = shop.voucher(1000, "ACTIVE", 21.0);
    shop.voucher_payment(cart, v, 600);
    const std::string sale = shop.checkout();
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_items"), 3);
    EXPECT_EQ(shop.app.last_audit().details, R"({"itemCount":2,"saleId":")" + sale + R"(","totalAmount":600})");
}

// Each case: the cart's lines, its payments, and the error (empty: the sale is made).
TEST(Checkout, RefusesWhatIsNotPaidOrNotASale) {
    struct Case {
        const char* name;
        std::function<void(Shop&, const std::string&)> fill;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty", [](Shop&, const std::string&) {}, "Nelze dokončit prodej: Košík je prázdný."},
        {"short by one", [](Shop& s, const std::string& c) { s.cash(c, 499); },
         "Nelze dokončit prodej: Účtenka není plně uhrazena."},
        {"pending card alone", [](Shop& s, const std::string& c) { s.card_payment(c, 500, TerminalStatus::Pending); },
         "Nelze dokončit prodej: Účtenka není plně uhrazena."},
        {"pending card beside full cash",
         [](Shop& s, const std::string& c) {
             s.cash(c, 500);
             s.card_payment(c, 200, TerminalStatus::Pending);
         },
         "Nelze dokončit prodej: Platba kartou ještě čeká na terminál."},
        {"negative sale", [](Shop& s, const std::string& c) { manual_line(s, c, -900); },
         "Nelze dokončit prodej: Celková částka prodeje nesmí být záporná."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.product("p1", 500);
        std::string cart = shop.cart_id();
        if (std::string(c.name) != "empty") shop.ok("add_product_to_cart", {{"productId", "p1"}});
        c.fill(shop, cart);
        const auto lines = shop.count("SELECT COUNT(*) FROM cart_items");
        const auto links = shop.count("SELECT COUNT(*) FROM cart_payments");
        EXPECT_EQ(shop.fails("checkout"), c.error);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'S-%'"), 0);
        EXPECT_EQ(shop.cart_id(), cart);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM cart_items"), lines);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM cart_payments"), links);
    }
}

TEST(Checkout, CardPaymentsTheTerminalDidNotTakeAreNeitherAllocatedNorKept) {
    for (auto status : {TerminalStatus::Failed, TerminalStatus::Canceled, TerminalStatus::Expired}) {
        SCOPED_TRACE(wire::to_text(status));
        Shop shop;
        shop.product("p1", 500);
        const std::string cart = shop.paid_cart("p1", 1, 500);
        const std::string card = shop.card_payment(cart, 500, status);
        const std::string paid = shop.card_payment(cart, 100, TerminalStatus::Paid);
        const std::string sale = shop.checkout();
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_payments"), 2);
        EXPECT_EQ(shop.count("SELECT SUM(allocated_amount) FROM sale_payments"), 600);
        EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM payments WHERE id = ?", card), 0);
        EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM sale_payments WHERE payment_id = ?", paid), 1);
    }
}

TEST(Checkout, RefundTurnsTheSignsAndNamesItsKind) {
    for (const bool against_receipt : {false, true}) {
        SCOPED_TRACE(against_receipt ? "against a receipt" : "without a receipt");
        Shop shop;
        shop.product("p1", 100);
        std::optional<std::string> parent;
        std::string payment;
        if (against_receipt) {
            shop.paid_cart("p1", 3, 300);
            parent = shop.checkout();
            shop.start_refund(parent);
            shop.take_back(shop.line_of(*parent, "p1"), 3.0);
            payment = shop.pay_back(shop.payment_of(*parent, "CASH"), 300);
        } else {
            const std::string cart = shop.cart_id();
            make_refund(shop, cart, std::nullopt);
            shop.refund_line(cart, "PRODUCT", std::string("p1"), 100, 3.0);
            payment = shop.cash(cart, 300);
        }
        const std::string sale = shop.checkout();

        auto [number, total, type, notes, parent_id] =
            shop.app.db()
                ->one<std::tuple<std::string, std::int64_t, std::string, std::string, std::optional<std::string>>>(
                    "SELECT sequence_number, total_amount, transaction_type, notes, parent_sale_id FROM sales WHERE id "
                    "= ?",
                    sale);
        EXPECT_EQ(number, "R-DEV1-26-0001");
        EXPECT_EQ(total, -300);
        EXPECT_EQ(type, "REFUND");
        EXPECT_EQ(notes, against_receipt ? "Částečná reklamace z účtenky" : "Volná reklamace");
        EXPECT_EQ(parent_id, parent);
        auto [quantity, price] = shop.app.db()->one<std::tuple<double, std::int64_t>>(
            "SELECT quantity, unit_price_gross FROM sale_items WHERE sale_id = ?", sale);
        EXPECT_EQ(quantity, -3.0);
        EXPECT_EQ(price, 100);
        EXPECT_EQ(
            shop.app.db()->one<std::int64_t>("SELECT allocated_amount FROM sale_payments WHERE sale_id = ?", sale),
            -300);
        EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT amount FROM payments WHERE id = ?", payment), 300);
        const auto entry = shop.app.last_audit();
        EXPECT_EQ(entry.action, "SALE_REFUND");
        EXPECT_EQ(entry.details, R"({"itemCount":1,"saleId":")" + sale + R"(","totalAmount":-300})");
    }
}

// The catalogue moved on since the receipt: the piece goes back at what it was sold for.
TEST(Checkout, ARefundKeepsTheReceiptsPriceAndRate) {
    Shop shop;
    shop.product("p1", 120, "GOODS", false, "t12");
    shop.paid_cart("p1", 2, 240);
    const std::string receipt = shop.checkout();
    shop.app.db()->exec("UPDATE products SET price_gross = 150, tax_id = 't21' WHERE id = 'p1'");

    shop.start_refund(receipt);
    shop.take_back(shop.line_of(receipt, "p1"), 1.0);
    const json line = shop.cart()["items"][0];
    EXPECT_EQ(line["unitPriceGross"], 120);
    EXPECT_EQ(line["taxRate"], 12.0);
    EXPECT_EQ(shop.cart()["totalPriceGross"], 120);
    shop.pay_back(shop.payment_of(receipt, "CASH"), 120);
    const std::string refund = shop.checkout();

    EXPECT_EQ((shop.app.db()->one<std::tuple<double, std::int64_t, double, std::string>>(
                  "SELECT quantity, unit_price_gross, tax_rate, name FROM sale_items WHERE sale_id = ?", refund)),
              std::make_tuple(-1.0, std::int64_t{120}, 12.0, std::string("Zboží p1")));
    EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT total_amount FROM sales WHERE id = ?", refund), -120);
}

TEST(Checkout, NumbersEachSeriesGaplessly) {
    Shop shop;
    shop.product("p1", 100);
    shop.paid_cart("p1", 1, 100);
    EXPECT_EQ(shop.number(shop.checkout()), "S-DEV1-26-0001");

    // A refund has a counter of its own.
    std::string cart = shop.cart_id();
    make_refund(shop, cart, std::nullopt);
    shop.refund_line(cart, "PRODUCT", std::string("p1"), 100);
    shop.cash(cart, 100);
    EXPECT_EQ(shop.number(shop.checkout()), "R-DEV1-26-0001");

    // A checkout refused after its number was drawn gives the number back.
    cart = shop.paid_cart("p1", 1, 0);
    const std::string spent = shop.voucher(0, "REDEEMED");
    shop.voucher_payment(cart, spent, 100);
    EXPECT_EQ(shop.fails("checkout"),
              std::string(kInvalid) + "Poukaz nelze uplatnit, protože není aktivní (Stav: REDEEMED).");
    shop.ok("clear_cart");
    shop.paid_cart("p1", 1, 100);
    EXPECT_EQ(shop.number(shop.checkout()), "S-DEV1-26-0002");

    // A shift of a new period, even one already closed, starts that period's series at 1.
    shop.close_shift(shop.shift);
    const std::string period27 = shop.add_period("27", "CLOSED");
    shop.shift = shop.open_shift(period27);
    shop.paid_cart("p1", 1, 100);
    EXPECT_EQ(shop.number(shop.checkout()), "S-DEV1-27-0001");
}

TEST(Checkout, AsksForTheShiftFirstThenTheLogin) {
    Shop shop;
    shop.product("p1", 100);
    shop.paid_cart("p1", 1, 100);
    shop.close_shift(shop.shift);
    EXPECT_EQ(shop.fails("checkout"), "Nelze dokončit prodej: Chybí aktivní uzávěrka.");
    shop.app.log_out();
    EXPECT_EQ(shop.fails("checkout"), "Nelze dokončit prodej: Chybí aktivní uzávěrka.");
    shop.open_shift(shop.period);
    EXPECT_EQ(shop.fails("checkout"), "Authentication failed");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
}

TEST(Checkout, AShiftClosedMeanwhileTakesNoSale) {
    Shop shop;
    const std::string closed = shop.shift;
    shop.close_shift(closed);
    NewSale sale;
    sale.id = SaleId(new_id());
    sale.cashier_id = UserId(shop.user.id);
    sale.closure_id = ClosureId(closed);
    sale.transaction_type = TransactionType::Sale;
    EXPECT_EQ(db_error([&] { shop.app.db()->transaction([&](db::Transaction& tx) { insert_sale_tx(tx, sale); }); }),
              std::string(kInvalid) + "Tato uzávěrka je již uzavřená. Nelze do ní prodat (Race condition prevention).");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'S-%'"), 0);
}

TEST(Checkout, TwoCheckoutsAtOnceLeaveOneSale) {
    Shop shop;
    shop.product("p1", 100);
    shop.paid_cart("p1", 1, 100);
    std::vector<test_support::CallResult> results(2);
    std::thread a([&] { results[0] = shop.app.call("checkout"); });
    std::thread b([&] { results[1] = shop.app.call("checkout"); });
    a.join();
    b.join();
    EXPECT_NE(results[0].ok, results[1].ok);
    const auto& failed = results[0].ok ? results[1] : results[0];
    EXPECT_TRUE(failed.error() == std::string(kInvalid) + std::string(cart::kDoubleCheckout) ||
                failed.error() == "Nelze dokončit prodej: Košík je prázdný.")
        << failed.error();
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_payments"), 1);
}

// A line added while a checkout runs is in the sale, in the next cart, or its call fails:
// it never vanishes with the discarded cart.
TEST(Checkout, ALineAddedDuringACheckoutIsNeverLostSilently) {
    Shop shop;
    shop.product("p1", 100);
    shop.product("p2", 7);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        shop.paid_cart("p1", 1, 107);
        test_support::CallResult sold, added;
        std::thread a([&] { sold = shop.app.call("checkout"); });
        std::thread b([&] { added = shop.app.call("add_product_to_cart", {{"productId", "p2"}}); });
        a.join();
        b.join();
        const auto in_sales = shop.count("SELECT COUNT(*) FROM sale_items WHERE product_id = 'p2'");
        const auto in_cart = shop.count("SELECT COUNT(*) FROM cart_items WHERE product_id = 'p2'");
        if (added.ok) {
            EXPECT_EQ(in_sales + in_cart, 1);
        }
        shop.app.db()->exec("DELETE FROM sale_items WHERE product_id = 'p2'");
        shop.ok("clear_cart");
    }
}

}  // namespace
}  // namespace pos::sales
