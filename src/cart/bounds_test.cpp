// What a cart line and a refund payout can hold: each bound from both sides, for every command
// that sets a line's quantity or pays a refund out, and the cap that identical receipt lines
// share.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart/receipt_fixture.hpp"
#include "cart/test_fixture.hpp"

namespace pos::cart {
namespace {

using nlohmann::json;
using testing::Receipts;
using testing::Register;

const std::string kQuantityRange = "Množství musí být v rozsahu od 0,001 do 1 000 000.";
const std::string kTotalRange =
    "Cena položky musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do "
    "9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.";
const std::string kWholeVouchers = "Množství poukazu musí být celé číslo.";
const std::string kManyVouchers = "Poukazů lze na jednom řádku prodat nejvýše 1 000.";
const std::string kMoneyRange =
    "Částka musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do 9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.";
constexpr std::int64_t kBound = 999'999'999'999;

struct BoundsShop : Register {
    Receipts receipts{app.db_file()};

    BoundsShop() {
        product("p", 100);
        product("v", 500, "VOUCHER");
    }
    std::string only_line() {
        const json items = cart()["items"];
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? std::string() : items[0]["id"].get<std::string>();
    }
    // The quantities the cart's lines hold, in the cart's order.
    std::vector<double> quantities() {
        std::vector<double> out;
        for (const json current = cart(); const auto& item : current["items"]) out.push_back(item["quantity"]);
        return out;
    }
};

// update_cart_quantity on a line set up by `line`: what is stored or the refusal.
TEST(CartQuantityBounds, SettingAQuantity) {
    struct Case {
        const char* what;
        std::function<void(BoundsShop&)> line;
        double quantity;
        std::string error;  // "" when stored
    };
    const auto goods = [](BoundsShop& s) { s.ok("add_product_to_cart", {{"productId", "p"}}); };
    const auto voucher = [](BoundsShop& s) {
        s.ok("add_voucher_to_cart", {{"productId", "v"}, {"priceGross", nullptr}});
    };
    const auto manual = [](std::int64_t price) {
        return [price](BoundsShop& s) {
            s.ok("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", price}, {"taxId", "t21"}});
        };
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    const Case cases[] = {
        {"the smallest quantity", goods, 0.001, ""},
        {"just below it", goods, 0.000999, kQuantityRange},
        {"the smallest double", goods, tiny, kQuantityRange},
        {"the largest quantity", goods, 1'000'000, ""},
        {"just above it", goods, 1'000'000.001, kQuantityRange},
        {"1e18", goods, 1e18, kQuantityRange},
        {"1e308", goods, 1e308, kQuantityRange},
        {"a line total at the money bound", manual(1'000'000), 999'999.999999, ""},
        {"one past it", manual(1'000'000), 1'000'000, kTotalRange},
        {"a negative line total at the bound", manual(-1'000'000), 999'999.999999, ""},
        {"one past it, negative", manual(-1'000'000), 1'000'000, kTotalRange},
        {"the most vouchers on a line", voucher, 1'000, ""},
        {"one voucher more", voucher, 1'001, kManyVouchers},
        {"three thousand million vouchers", voucher, 3e9, kQuantityRange},
        {"part of a voucher", voucher, 2.5, kWholeVouchers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoundsShop s;
        c.line(s);
        const auto r = s.app.call("update_cart_quantity", {{"itemId", s.only_line()}, {"quantity", c.quantity}});
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(s.quantities(), std::vector<double>{c.error.empty() ? c.quantity : 1.0});
    }
}

// Adding a piece of an item that is in the cart already raises its line, within the same bounds.
TEST(CartQuantityBounds, AddingAPieceToALine) {
    struct Case {
        const char* what;
        json add;  // add_product_to_cart or add_voucher_to_cart arguments
        const char* command;
        double before;
        std::string error;
    };
    const json goods = {{"productId", "p"}};
    const json voucher = {{"productId", "v"}, {"priceGross", nullptr}};
    const Case cases[] = {
        {"goods up to the largest quantity", goods, "add_product_to_cart", 999'999, ""},
        {"goods past it", goods, "add_product_to_cart", 1'000'000, kQuantityRange},
        {"vouchers up to the most on a line", voucher, "add_voucher_to_cart", 999, ""},
        {"vouchers past it", voucher, "add_voucher_to_cart", 1'000, kManyVouchers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoundsShop s;
        s.ok(c.command, c.add);
        s.ok("update_cart_quantity", {{"itemId", s.only_line()}, {"quantity", c.before}});
        EXPECT_EQ(s.app.call(c.command, c.add).error(), c.error);
        EXPECT_EQ(s.quantities(), std::vector<double>{c.error.empty() ? c.before + 1 : c.before});
    }

    // A catalogue price at the money bound takes one piece and refuses the second.
    BoundsShop s;
    s.product("dear", kBound);
    s.ok("add_product_to_cart", {{"productId", "dear"}});
    EXPECT_EQ(s.fails("add_product_to_cart", {{"productId", "dear"}}), kTotalRange);
    EXPECT_EQ(s.quantities(), std::vector<double>{1.0});
}

// A receipt with a product line of 2,000,000 pieces at 1 and a voucher line of 2,000 vouchers:
// the receipt's cap alone would let a refund line past the cart's bounds.
TEST(CartQuantityBounds, TakingARefundLine) {
    struct Case {
        const char* what;
        bool voucher;
        double quantity;
        std::string error;
    };
    const Case cases[] = {
        {"the smallest quantity", false, 0.001, ""},      {"just below it", false, 0.0009, kQuantityRange},
        {"the largest quantity", false, 1'000'000, ""},   {"just above it", false, 1'000'001, kQuantityRange},
        {"the most vouchers on a line", true, 1'000, ""}, {"one voucher more", true, 1'001, kManyVouchers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoundsShop s;
        const std::string sale = s.receipts.receipt(s.user.id);
        const std::string goods = s.receipts.line(sale, "PRODUCT", "p", "Zboží p", 2'000'000, 1);
        const std::string vouchers = s.receipts.line(sale, "VOUCHER", "v", "Poukaz", 2'000, 500, 21.0);
        s.ok("start_refund_mode", {{"parentSaleId", sale}});
        const auto r = s.app.call("add_refund_item_to_cart",
                                  {{"saleItemId", c.voucher ? vouchers : goods}, {"quantity", c.quantity}});
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(s.quantities(), c.error.empty() ? std::vector<double>{c.quantity} : std::vector<double>{});
    }

    // A second add into the same line is held to the bound as the line then stands.
    BoundsShop s;
    const std::string sale = s.receipts.receipt(s.user.id);
    const std::string goods = s.receipts.line(sale, "PRODUCT", "p", "Zboží p", 2'000'000, 1);
    s.ok("start_refund_mode", {{"parentSaleId", sale}});
    s.ok("add_refund_item_to_cart", {{"saleItemId", goods}, {"quantity", 600'000}});
    EXPECT_EQ(s.fails("add_refund_item_to_cart", {{"saleItemId", goods}, {"quantity", 400'001}}), kQuantityRange);
    s.ok("add_refund_item_to_cart", {{"saleItemId", goods}, {"quantity", 400'000}});
    EXPECT_EQ(s.quantities(), std::vector<double>{1'000'000});
}

// Refund payouts are read by the money reader: the bound pays out, one unit past it either way
// is refused with the money text and leaves no payment.
TEST(RefundPayoutBound, BothSidesOfTheMoneyBound) {
    struct Case {
        const char* what;
        std::int64_t amount;
        std::string error;
    };
    const Case cases[] = {
        {"the bound", kBound, ""},
        {"one past it", kBound + 1, kMoneyRange},
        {"one past it, negative", -kBound - 1, kMoneyRange},
        {"90 trillion Kč", 9'000'000'000'000'000, kMoneyRange},
    };
    const auto free = [](const char* method, std::int64_t amount) {
        json payment = {{"method", method}, {"amount", amount}};
        if (std::string(method) == "QR") {
            payment["iban"] = "CZ12";
            payment["vs"] = nullptr;
            payment["message"] = "Vratka";
        }
        return json{{"payment", payment}};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* method : {"CASH", "CREDIT", "QR"}) {
            SCOPED_TRACE(method);
            BoundsShop s;
            s.customer("c1", 0);
            s.ok("start_refund_mode", {{"parentSaleId", nullptr}});
            s.ok("set_cart_customer", {{"customerId", "c1"}});
            // A refund owing the bound: credit pays out no more than the refund owes.
            s.ok("add_manual_to_cart", {{"name", "Záloha"}, {"unitPriceGross", kBound}, {"taxId", "t21"}});
            EXPECT_EQ(s.app.call("add_free_refund_payment_to_cart", free(method, c.amount)).error(), c.error);
            EXPECT_EQ(s.count("SELECT COUNT(*) FROM payments"), c.error.empty() ? 1 : 0);
        }

        // Against a receipt paid the bound in cash.
        BoundsShop s;
        const std::string sale = s.receipts.receipt(s.user.id);
        const std::string paid = s.receipts.payment(sale, {"CASH", kBound});
        const std::string line = s.receipts.line(sale, "MANUAL", std::nullopt, "Záloha", 1, kBound);
        s.ok("start_refund_mode", {{"parentSaleId", sale}});
        s.ok("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", 1}});
        const auto r = s.app.call("add_sale_refund_payment_to_cart",
                                  {{"payment", {{"originalPaymentId", paid}, {"amount", c.amount}}}});
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM payments WHERE parent_payment_id IS NOT NULL"),
                  c.error.empty() ? 1 : 0);
    }
}

// Two identical lines of a receipt (same product or name, same unit price) of 1 piece each:
// 2 pieces can go back, counted together when adding and when changing a quantity, less what
// an earlier refund gave back.
TEST(IdenticalReceiptLines, ShareTheirCap) {
    const std::string kOverSet = "Nelze nastavit více kusů, než bylo na původní účtence.";
    for (bool free_text : {false, true}) {
        SCOPED_TRACE(free_text ? "free-text lines" : "product lines");
        BoundsShop s;
        const std::string sale = s.receipts.receipt(s.user.id);
        const std::optional<std::string> product = free_text ? std::nullopt : std::optional<std::string>("p");
        const char* kind = free_text ? "MANUAL" : "PRODUCT";
        const std::string first = s.receipts.line(sale, kind, product, "Zboží p", 1, 120);
        const std::string second = s.receipts.line(sale, kind, product, "Zboží p", 1, 120);
        s.ok("start_refund_mode", {{"parentSaleId", sale}});

        // Adding: one piece from each line, or two from one.
        s.ok("add_refund_item_to_cart", {{"saleItemId", first}, {"quantity", 1}});
        s.ok("add_refund_item_to_cart", {{"saleItemId", second}, {"quantity", 1}});
        EXPECT_EQ(s.quantities(), std::vector<double>{2});
        EXPECT_EQ(s.fails("add_refund_item_to_cart", {{"saleItemId", first}, {"quantity", 0.5}}),
                  "Nelze přidat více kusů. Na účtence: 2, Již vráceno: 0, V košíku: 2");

        // Changing the quantity: 2 at most.
        const std::string line = s.only_line();
        EXPECT_EQ(s.fails("update_cart_quantity", {{"itemId", line}, {"quantity", 2.5}}), kOverSet);
        s.ok("update_cart_quantity", {{"itemId", line}, {"quantity", 1}});
        s.ok("update_cart_quantity", {{"itemId", line}, {"quantity", 2}});

        // An earlier refund of one piece leaves one.
        const std::string earlier = s.receipts.refund_of(sale);
        s.receipts.line(earlier, kind, product, "Zboží p", -1, 120);
        EXPECT_EQ(s.fails("update_cart_quantity", {{"itemId", line}, {"quantity", 2}}), kOverSet);
        s.ok("update_cart_quantity", {{"itemId", line}, {"quantity", 1}});
    }
}

}  // namespace
}  // namespace pos::cart
