// Checkout through the real command table: what a sale stores, its number, its refusals and
// what remains after each, and checkouts that race each other.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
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

// Writes the row straight into cart_items, bypassing the cart commands, so a case can give a line
// any price, a negative one included. product_id is left unset, and the new line's id is returned.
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
    // Two pieces at 250 make 500, paid with 600, so the sale is overpaid by 100 and total and
    // allocation can be told apart.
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
    // A plain sale leaves notes null, whereas a refund stores a text there.
    EXPECT_EQ(notes, std::nullopt);
    EXPECT_EQ(closure, shop.shift);
    EXPECT_EQ(cashier, shop.user.id);
    // The allocation is the whole 600 taken, not the 500 owed: the 100 of change is not subtracted
    // from it.
    EXPECT_EQ(shop.count("SELECT allocated_amount FROM sale_payments"), 600);
    EXPECT_EQ(shop.app.db()->one<double>("SELECT quantity FROM sale_items WHERE item_type = 'PRODUCT' AND "
                                         "product_id = 'p1'"),
              2.0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM carts"), 0);
    // Discarding the cart must not take the payment with it, because sale_payments still refers to
    // that row.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 1);

    const auto entry = shop.app.last_audit();
    // The details below are compared as text, so the keys must come out in exactly this order,
    // which is alphabetical.
    EXPECT_EQ(entry.action, "SALE_CHECKOUT");
    // The number is in the trail too, which outlives a lost pos.db.
    EXPECT_EQ(entry.details,
              R"({"itemCount":1,"saleId":")" + sale + R"(","sequenceNumber":"S-DEV1-26-0001","totalAmount":500})");

    // The register's next read shows a fresh, empty sale cart.
    const auto next = shop.cart();
    // A different id shows that the sold cart was replaced, not merely emptied and used again.
    EXPECT_NE(next["id"], cart);
    EXPECT_TRUE(next["items"].empty());
    EXPECT_EQ(next["transactionType"], "SALE");
}

TEST(Checkout, CountsCartLinesNotPiecesNorRedemptionLines) {
    Shop shop;
    shop.product("p1", 100);
    shop.product("p2", 100);
    // Nothing is paid yet. The voucher payment below covers the whole 600, made of 3 x 100 for p1
    // and 3 x 100 for p2.
    const std::string cart = shop.paid_cart("p1", 3, 0);
    // Three separate adds of the same product end up as one cart line of three pieces, which is
    // why the audit entry below counts two lines and not four.
    for (int i = 0; i < 3; ++i) shop.ok("add_product_to_cart", {{"productId", "p2"}});
    const std::string v = shop.voucher(1000, "ACTIVE", 21.0);
    shop.voucher_payment(cart, v, 600);
    const std::string sale = shop.checkout();
    // Two product lines plus the redemption line that the voucher payment adds to the sale. The
    // audit's itemCount stays at 2 and the total at 600.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_items"), 3);
    const auto number = shop.app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
    EXPECT_EQ(shop.app.last_audit().details,
              R"({"itemCount":2,"saleId":")" + sale + R"(","sequenceNumber":")" + number + R"(","totalAmount":600})");
}

// Each case: the cart's lines, its payments, and the error (empty: the sale is made).
TEST(Checkout, RefusesWhatIsNotPaidOrNotASale) {
    struct Case {
        const char* name;
        // Runs after p1 at 500 is in the cart, except in the empty case, and gets the cart's id so
        // it can write rows to it directly.
        std::function<void(Shop&, const std::string&)> fill;
        std::string error;
    };
    // With 500 owed, 499 is one short, and a pending card for the full 500 still counts as unpaid.
    // Full cash beside a pending card gets past that check and meets a refusal of its own. The
    // negative case totals 500 - 900 = -400 and needs no payment to be refused.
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
        // The case is picked out by its name, so renaming "empty" would put a product in its cart
        // and change the error it meets.
        if (std::string(c.name) != "empty") shop.ok("add_product_to_cart", {{"productId", "p1"}});
        c.fill(shop, cart);
        // Counted before the attempt, so the checks below can show that a refused checkout left
        // the lines and payment links as they were.
        const auto lines = shop.count("SELECT COUNT(*) FROM cart_items");
        const auto links = shop.count("SELECT COUNT(*) FROM cart_payments");
        EXPECT_EQ(shop.fails("checkout"), c.error);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
        // A sale's counter is a row in sequences whose name starts with S-. No such row may
        // remain, or the next sale would skip a number.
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
        // Cash alone covers the 500, so the outcome does not hang on either card payment added
        // next.
        const std::string cart = shop.paid_cart("p1", 1, 500);
        const std::string card = shop.card_payment(cart, 500, status);
        const std::string paid = shop.card_payment(cart, 100, TerminalStatus::Paid);
        const std::string sale = shop.checkout();
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_payments"), 2);
        // 500 in cash plus the 100 card payment the terminal took. Had the other card counted as
        // well, the sum would be 1100.
        EXPECT_EQ(shop.count("SELECT SUM(allocated_amount) FROM sale_payments"), 600);
        // The payment row itself is deleted, not just its link to the cart, so no payment stays
        // behind without a sale.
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
            // The receipt has to be a finished sale first, since the refund looks up its line and
            // its payment by the sale's id.
            shop.paid_cart("p1", 3, 300);
            parent = shop.checkout();
            shop.start_refund(parent);
            shop.take_back(shop.line_of(*parent, "p1"), 3.0);
            payment = shop.pay_back(shop.payment_of(*parent, "CASH"), 300);
        } else {
            const std::string cart = shop.cart_id();
            make_refund(shop, cart, std::nullopt);
            // The refund cart holds plain positive values, 3 pieces at 100 and 300 in cash. The
            // signs are turned when checkout maps the cart to the sale.
            shop.refund_line(cart, "PRODUCT", std::string("p1"), 100, 3.0);
            payment = shop.cash(cart, 300);
        }
        const std::string sale = shop.checkout();

        // notes is read as a plain string because both kinds of refund store one. parent_sale_id
        // stays optional, being null without a receipt.
        auto [number, total, type, notes, parent_id] =
            shop.app.db()
                ->one<std::tuple<std::string, std::int64_t, std::string, std::string, std::optional<std::string>>>(
                    "SELECT sequence_number, total_amount, transaction_type, notes, parent_sale_id FROM sales WHERE id "
                    "= ?",
                    sale);
        // Still number 1 when a sale came before it, because refunds do not draw from the sales
        // counter.
        EXPECT_EQ(number, "R-DEV1-26-0001");
        EXPECT_EQ(total, -300);
        EXPECT_EQ(type, "REFUND");
        EXPECT_EQ(notes, against_receipt ? "Částečná reklamace z účtenky" : "Volná reklamace");
        EXPECT_EQ(parent_id, parent);
        auto [quantity, price] = shop.app.db()->one<std::tuple<double, std::int64_t>>(
            "SELECT quantity, unit_price_gross FROM sale_items WHERE sale_id = ?", sale);
        // Just the quantity is negated: -3 x 100 gives the -300 total. Negating the price as well
        // would turn the total positive again.
        EXPECT_EQ(quantity, -3.0);
        EXPECT_EQ(price, 100);
        EXPECT_EQ(
            shop.app.db()->one<std::int64_t>("SELECT allocated_amount FROM sale_payments WHERE sale_id = ?", sale),
            -300);
        // The payment keeps its positive 300. The direction of the money shows in the allocation,
        // which is -300.
        EXPECT_EQ(shop.app.db()->one<std::int64_t>("SELECT amount FROM payments WHERE id = ?", payment), 300);
        const auto entry = shop.app.last_audit();
        EXPECT_EQ(entry.action, "SALE_REFUND");
        EXPECT_EQ(entry.details, R"({"itemCount":1,"saleId":")" + sale + R"(","sequenceNumber":")" +
                                     std::string(number) + R"(","totalAmount":-300})");
    }
}

// No change is given from a voucher or from credit: either pays at most what the cart still
// owes, counting the payments already in it (a pending card one among them, a failed one not).
TEST(Checkout, VoucherAndCreditPayNoMoreThanTheCartStillOwes) {
    const std::string voucher_over = "Platba poukazem nesmí být vyšší než částka, která zbývá uhradit.";
    const std::string credit_over = "Platba kreditem nesmí být vyšší než částka, která zbývá uhradit.";
    // refusal points at one of the two strings above, so they must outlive the list of cases.
    struct Step {
        const char* method;
        std::int64_t amount;
        const std::string* refusal;  // null: accepted
    };
    struct Case {
        const char* name;
        std::function<void(Shop&, const std::string&)> before;
        std::vector<Step> steps;
    };
    // The sale is 2990 haléř. In the second case credit of 2000 leaves 990, so a voucher of 991 is
    // refused and 990 accepted, after which even 1 more is too much. Cash of 1000 leaves 1990, a
    // pending card of 2000 leaves 990, and a failed card leaves the full 2990.
    const std::vector<Case> cases = {
        {"a 500 Kč voucher and 400 Kč of credit on a 29,90 Kč sale",
         [](Shop&, const std::string&) {},
         {{"VOUCHER", 50000, &voucher_over}, {"CREDIT", 40000, &credit_over}}},
        {"exactly what is owed and one haléř more",
         [](Shop&, const std::string&) {},
         {{"VOUCHER", 2991, &voucher_over},
          {"CREDIT", 2000, nullptr},
          {"VOUCHER", 991, &voucher_over},
          {"VOUCHER", 990, nullptr},
          {"CREDIT", 1, &credit_over}}},
        {"cash already taken",
         [](Shop& s, const std::string& c) { s.cash(c, 1000); },
         {{"CREDIT", 1991, &credit_over}, {"CREDIT", 1990, nullptr}}},
        {"a pending card payment counts",
         [](Shop& s, const std::string& c) { s.card_payment(c, 2000, TerminalStatus::Pending); },
         {{"VOUCHER", 991, &voucher_over}, {"VOUCHER", 990, nullptr}}},
        {"a failed card payment does not",
         [](Shop& s, const std::string& c) { s.card_payment(c, 2000, TerminalStatus::Failed); },
         {{"VOUCHER", 2991, &voucher_over}, {"VOUCHER", 2990, nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.product("p1", 2990);
        // The credit of 100000 and the voucher of 50000 exceed each amount tried below, so a
        // refusal comes from what the cart owes and not from a lack of funds.
        shop.customer("c1", 100000);
        const std::string v = shop.voucher(50000, "ACTIVE", 0.0, std::nullopt, 50000);
        shop.ok("add_product_to_cart", {{"productId", "p1"}});
        shop.ok("set_cart_customer", {{"customerId", "c1"}});
        const std::string cart = shop.cart_id();
        c.before(shop, cart);
        for (const auto& step : c.steps) {
            json payment = {{"method", step.method}, {"amount", step.amount}};
            if (std::string(step.method) == "VOUCHER") payment["voucherId"] = v;
            // Counted anew before each step, because accepted steps add a link and the steps of a
            // case build on one another.
            const auto links = shop.count("SELECT COUNT(*) FROM cart_payments");
            const auto reply = shop.app.call("add_cart_payment", {{"payment", payment}});
            if (step.refusal) {
                EXPECT_EQ(reply.error(), *step.refusal) << step.method << " " << step.amount;
                EXPECT_EQ(shop.count("SELECT COUNT(*) FROM cart_payments"), links);
            } else {
                EXPECT_TRUE(reply.ok) << step.method << " " << step.amount << ": " << reply.json;
            }
        }
    }
}

// A line taken out after a voucher was reserved would have the voucher drawn down past the sale.
TEST(Checkout, RefusesVoucherAndCreditAboveTheTotal) {
    Shop shop;
    shop.product("p1", 2990);
    const std::string v = shop.voucher(50000, "ACTIVE", 0.0, std::nullopt, 50000);
    shop.ok("add_product_to_cart", {{"productId", "p1"}});
    // The second add raises the same line to two pieces, so the cart owes 5980 and the voucher
    // payment below is exactly at the limit.
    shop.ok("add_product_to_cart", {{"productId", "p1"}});
    shop.ok("add_cart_payment", {{"payment", {{"method", "VOUCHER"}, {"amount", 5980}, {"voucherId", v}}}});
    const std::string line = shop.cart()["items"][0]["id"];
    // The total falls to 2990 while the voucher payment stays at 5980. The limit checked when the
    // payment was added no longer holds, so checkout has to check it again.
    shop.ok("update_cart_quantity", {{"itemId", line}, {"quantity", 1.0}});
    EXPECT_EQ(shop.fails("checkout"), "Nelze dokončit prodej: Platba poukazem a kreditem převyšuje celkovou částku.");
    // Neither adding the payment nor the refused checkout has drawn anything from the voucher.
    EXPECT_EQ(shop.remaining(v), 50000);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
    // With two pieces the 5980 fits again and the same cart can be sold. Only now is the voucher
    // drawn down: 50000 - 5980 = 44020.
    shop.ok("update_cart_quantity", {{"itemId", line}, {"quantity", 2.0}});
    shop.checkout();
    EXPECT_EQ(shop.remaining(v), 44020);
}

// A refund's payout onto credit is the customer's only once the refund exists: before its
// checkout nothing can be spent, so the refund cart can always be given up.
TEST(Checkout, ARefundsCreditPayoutBecomesSpendableAtItsCheckout) {
    for (const bool against_receipt : {false, true}) {
        SCOPED_TRACE(against_receipt ? "against a receipt" : "without a receipt");
        Shop shop;
        shop.product("p1", 1000);
        shop.customer("c1", 5000);
        std::optional<std::string> parent;
        if (against_receipt) {
            shop.ok("set_cart_customer", {{"customerId", "c1"}});
            shop.ok("add_product_to_cart", {{"productId", "p1"}});
            shop.ok("add_cart_payment", {{"payment", {{"method", "CREDIT"}, {"amount", 1000}}}});
            parent = shop.checkout();
            // Spending credit works the other way round from a payout: 5000 - 1000 is off the
            // balance once the sale is made.
            EXPECT_EQ(shop.balance(), 4000);
        }
        // Builds a refund cart that pays 1000 onto credit and returns the payout's payment id. It
        // is called twice, once to be given up and once to be checked out.
        const auto refund_cart = [&] {
            shop.start_refund(parent);
            shop.ok("set_cart_customer", {{"customerId", "c1"}});
            if (parent) {
                shop.take_back(shop.line_of(*parent, "p1"), 1.0);
                return shop.pay_back(shop.payment_of(*parent, "CREDIT"), 1000);
            }
            shop.ok("add_manual_to_cart", {{"name", "Záloha"}, {"unitPriceGross", 1000}, {"taxId", "t21"}});
            return shop.ok("add_free_refund_payment_to_cart", {{"payment", {{"method", "CREDIT"}, {"amount", 1000}}}})
                .get<std::string>();
        };
        // 4000 after the receipt paid with credit, 5000 without one. Preparing the payout must
        // leave either figure alone.
        const auto before = shop.balance();
        refund_cart();
        EXPECT_EQ(shop.balance(), before);
        // Not spendable yet, so the refund cart can be given up even though the customer has
        // spent everything meanwhile.
        shop.app.db()->exec("UPDATE customers SET credit_balance = 0");
        shop.ok("cancel_refund_mode");
        // Giving up the cart takes nothing back, since nothing was added. Subtracting the payout
        // here would leave -1000.
        EXPECT_EQ(shop.balance(), 0);
        // The payout's row must go with the cart. The subquery leaves out the credit payment of
        // the original receipt, which belongs to a sale and stays.
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments WHERE method = 'CREDIT' AND id NOT IN "
                             "(SELECT payment_id FROM sale_payments)"),
                  0);

        // The same receipt can be refunded after the first attempt was given up, so that attempt
        // used up neither the line nor the payment.
        const std::string payout = refund_cart();
        EXPECT_EQ(shop.balance(), 0);
        const std::string refund = shop.checkout();
        EXPECT_EQ(shop.balance(), 1000);
        // The credit ledger records the payout as +1000, a gain for the customer, while the sale
        // allocates the same payment as -1000. The note tells which of the two commands added it.
        EXPECT_EQ(
            (shop.app.db()->one<std::tuple<std::string, std::int64_t, std::string, std::string>>(
                "SELECT type, amount, note, customer_id FROM customer_credit_transactions WHERE payment_id = ?",
                payout)),
            std::make_tuple(std::string("REFUND_CREDIT"), std::int64_t{1000},
                            std::string(against_receipt ? "Rezervace vratky k účtence" : "Rezervace platby v košíku"),
                            std::string("c1")));
        EXPECT_EQ(
            shop.app.db()->one<std::int64_t>("SELECT allocated_amount FROM sale_payments WHERE payment_id = ?", payout),
            -1000);
        EXPECT_EQ(shop.app.db()->one<std::string>("SELECT customer_id FROM sales WHERE id = ?", refund), "c1");
    }
}

// The catalogue moved on since the receipt: the piece goes back at what it was sold for.
TEST(Checkout, ARefundKeepsTheReceiptsPriceAndRate) {
    Shop shop;
    shop.product("p1", 120, "GOODS", false, "t12");
    shop.paid_cart("p1", 2, 240);
    const std::string receipt = shop.checkout();
    // Changes both price and tax rate after the sale, so a refund that read the catalogue would
    // show 150 and 21 instead of 120 and 12.
    shop.app.db()->exec("UPDATE products SET price_gross = 150, tax_id = 't21' WHERE id = 'p1'");

    shop.start_refund(receipt);
    shop.take_back(shop.line_of(receipt, "p1"), 1.0);
    const json line = shop.cart()["items"][0];
    EXPECT_EQ(line["unitPriceGross"], 120);
    EXPECT_EQ(line["taxRate"], 12.0);
    // The cart still shows a positive total. It becomes -120 when the refund is stored.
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
    // The 100 covers the price in full, so checkout gets past the check for payment and fails
    // later, at the voucher, when a number has already been drawn.
    shop.voucher_payment(cart, spent, 100);
    EXPECT_EQ(shop.fails("checkout"),
              std::string(kInvalid) + "Poukaz nelze uplatnit, protože není aktivní (Stav: REDEEMED).");
    // The refused cart is still there with its unusable voucher payment, so it has to be emptied
    // before the next sale.
    shop.ok("clear_cart");
    shop.paid_cart("p1", 1, 100);
    // The refused attempt would have been 0002. Had its number been kept, this sale would get 0003
    // and leave a gap.
    EXPECT_EQ(shop.number(shop.checkout()), "S-DEV1-26-0002");

    // A shift of a new period, even one already closed, starts that period's series at 1.
    shop.close_shift(shop.shift);
    const std::string period27 = shop.add_period("27", "CLOSED");
    // The new shift belongs to period 27, and the number takes its middle part from there, not
    // from today's date.
    shop.shift = shop.open_shift(period27);
    shop.paid_cart("p1", 1, 100);
    EXPECT_EQ(shop.number(shop.checkout()), "S-DEV1-27-0001");
}

TEST(Checkout, AsksForTheShiftFirstThenTheLogin) {
    Shop shop;
    shop.product("p1", 100);
    shop.paid_cart("p1", 1, 100);
    shop.close_shift(shop.shift);
    // The user is still logged in here, so the shift is the one thing missing. After the logout
    // below both are missing and the message stays the same, which fixes the order of the two
    // checks.
    EXPECT_EQ(shop.fails("checkout"), "Nelze dokončit prodej: Chybí aktivní uzávěrka.");
    shop.app.log_out();
    EXPECT_EQ(shop.fails("checkout"), "Nelze dokončit prodej: Chybí aktivní uzávěrka.");
    // With a shift open again the login is the remaining obstacle, so its error now shows.
    shop.open_shift(shop.period);
    EXPECT_EQ(shop.fails("checkout"), "Authentication failed");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
}

TEST(Checkout, AShiftClosedMeanwhileTakesNoSale) {
    Shop shop;
    const std::string closed = shop.shift;
    shop.close_shift(closed);
    // Calls insert_sale_tx directly, because checkout would already stop at the missing shift.
    // This stands for a shift that closes after checkout has read it. The sale has no lines or
    // payments, so the refusal rests on the shift alone.
    NewSale sale;
    sale.id = SaleId(new_id());
    sale.cashier_id = UserId(shop.user.id);
    sale.closure_id = ClosureId(closed);
    sale.transaction_type = TransactionType::Sale;
    EXPECT_EQ(db_error([&] { shop.app.db()->transaction([&](db::Transaction& tx) { insert_sale_tx(tx, sale); }); }),
              std::string(kInvalid) + "Tato uzávěrka je již uzavřená. Nelze do ní prodat.");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), 0);
    // The refusal leaves no counter behind either, so the series is not moved on by a sale that
    // was never made.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'S-%'"), 0);
}

TEST(Checkout, TwoCheckoutsAtOnceLeaveOneSale) {
    Shop shop;
    shop.product("p1", 100);
    shop.paid_cart("p1", 1, 100);
    // Sized before the threads start. Each thread writes its own element, so no lock is needed,
    // and the results are read after both joins.
    std::vector<test_support::CallResult> results(2);
    std::thread a([&] { results[0] = shop.app.call("checkout"); });
    std::thread b([&] { results[1] = shop.app.call("checkout"); });
    a.join();
    b.join();
    EXPECT_NE(results[0].ok, results[1].ok);
    const auto& failed = results[0].ok ? results[1] : results[0];
    // Which error the loser gets depends on timing: it either finds that the cart was sold under
    // it, or starts late enough to see the fresh, empty cart.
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
    // Repeated because the order in which the two calls meet differs from run to run.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // 107 covers p1 at 100 and p2 at 7, so the checkout is fully paid whether or not the added
        // line gets in first.
        shop.paid_cart("p1", 1, 107);
        test_support::CallResult sold, added;
        std::thread a([&] { sold = shop.app.call("checkout"); });
        std::thread b([&] { added = shop.app.call("add_product_to_cart", {{"productId", "p2"}}); });
        a.join();
        b.join();
        const auto in_sales = shop.count("SELECT COUNT(*) FROM sale_items WHERE product_id = 'p2'");
        const auto in_cart = shop.count("SELECT COUNT(*) FROM cart_items WHERE product_id = 'p2'");
        // A call that reported success must have left its line in exactly one place: 0 would mean
        // it was lost, 2 that it was both sold and kept.
        if (added.ok) {
            EXPECT_EQ(in_sales + in_cart, 1);
        }
        // The counts above span the whole database, so p2 is removed from the sales and from the
        // current cart, or the next round would count this one's line too.
        shop.app.db()->exec("DELETE FROM sale_items WHERE product_id = 'p2'");
        shop.ok("clear_cart");
    }
}

}  // namespace
}  // namespace pos::sales
