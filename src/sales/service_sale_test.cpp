// A service made in the catalogue is sold as any product line: its name, price and VAT rate
// reach the cart, the receipt's lines and the VAT report.
#include <algorithm>
#include <string>

#include "sales/test_fixture.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using testing::Shop;

TEST(ServiceSale, ItsNamePriceAndRateReachTheReceiptAndTheVatReport) {
    Shop shop;
    const auto manager = shop.app.login_manager();
    shop.ok("add_service", {{"data", {{"name", "Barva"}, {"priceGross", 80000}, {"taxId", "t12"}}}});
    const json found = shop.ok("search_products", {{"filter", {{"query", "barva"}}}, {"limit", 50}})["items"];
    ASSERT_EQ(found.size(), 1u);
    const std::string id = found[0]["id"];

    shop.app.login(shop.user);
    shop.ok("add_product_to_cart", {{"productId", id}});
    shop.ok("add_product_to_cart", {{"productId", id}});
    const json line = shop.cart()["items"][0];
    EXPECT_EQ(line["name"], "Barva");
    EXPECT_EQ(line["unitPriceGross"], 80000);
    EXPECT_EQ(line["quantity"], 2);
    EXPECT_EQ(line["taxRate"], 12.0);
    shop.cash(shop.cart_id(), 160000);
    const std::string sale = shop.checkout();
    EXPECT_EQ(json::parse(shop.app.db()->one<std::string>(
                  "SELECT json_array(item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
                  "FROM sale_items WHERE sale_id = ?",
                  sale)),
              json::array({"PRODUCT", id, "Barva", 2.0, 80000, 12.0}));

    shop.app.login(manager);
    const json report =
        shop.ok("get_tax_report", {{"from", "2000-01-01T00:00:00.000Z"}, {"to", "2100-01-01T00:00:00.000Z"}});
    EXPECT_NE(std::find(report.begin(), report.end(), json{{"taxRate", 12.0}, {"grossAmount", 160000}}), report.end())
        << report;
}

}  // namespace
}  // namespace pos::sales
