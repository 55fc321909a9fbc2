// Checkout against lines at the edges of what a cart holds: identical receipt lines refunded
// together, and a voucher line whose count of vouchers must be checked before it is converted.
#include <string>

#include "sales/test_fixture.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using testing::Shop;

// A receipt of two identical free-text lines (the register never merges them) of 1 piece each.
TEST(CheckoutCaps, IdenticalReceiptLinesShareTheirCap) {
    Shop shop;
    const json work = {{"name", "Práce"}, {"unitPriceGross", 120}, {"taxId", "t21"}};
    shop.ok("add_manual_to_cart", work);
    shop.ok("add_manual_to_cart", work);
    shop.cash(shop.cart_id(), 240);
    const std::string receipt = shop.checkout();
    const auto lines = shop.app.db()->all<std::string>("SELECT id FROM sale_items WHERE sale_id = ?", receipt);
    ASSERT_EQ(lines.size(), 2u);

    shop.start_refund(receipt);
    shop.take_back(lines[0], 1);
    shop.take_back(lines[1], 1);
    const std::string line = shop.cart()["items"][0]["id"];
    // Checkout counts again, inside its transaction: 3 pieces are more than the two lines sold.
    shop.app.db()->exec("UPDATE cart_items SET quantity = 3 WHERE id = ?", line);
    shop.pay_back(shop.payment_of(receipt, "CASH"), 240);
    const std::string extra =
        shop.ok("add_free_refund_payment_to_cart", {{"payment", {{"method", "CASH"}, {"amount", 120}}}});
    EXPECT_EQ(shop.fails("checkout"), "Nelze přidat více kusů. Na účtence: 2, Již vráceno: 0, V košíku: 3");
    shop.app.db()->exec("UPDATE cart_items SET quantity = 2 WHERE id = ?", line);
    shop.ok("remove_cart_payment", {{"paymentId", extra}});
    const std::string refund = shop.checkout();
    EXPECT_EQ(shop.app.db()->one<double>("SELECT SUM(quantity) FROM sale_items WHERE sale_id = ?", refund), -2);
}

// A voucher line of the most vouchers a line holds issues them all; one stored past that (as a
// cart written before the bound may hold) is refused, and nothing of the checkout remains.
TEST(CheckoutCaps, AVoucherLineIsCountedBeforeItIsConverted) {
    struct Case {
        double quantity;
        std::string error;
    };
    const Case cases[] = {
        {1'000, ""},
        {1'001, "encountered unexpected or invalid data: Poukazů lze na jednom řádku prodat nejvýše 1 000."},
        {3e9, "encountered unexpected or invalid data: Poukazů lze na jednom řádku prodat nejvýše 1 000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        Shop shop;
        shop.product("pv", 0, "VOUCHER", true);
        shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", 0}});
        shop.app.db()->exec("UPDATE cart_items SET quantity = ?", c.quantity);
        const auto r = shop.app.call("checkout");
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM vouchers"), c.error.empty() ? 1'000 : 0);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sales"), c.error.empty() ? 1 : 0);
    }
}

}  // namespace
}  // namespace pos::sales
