// The VAT report: each rate's gross sum over the sales and refunds of [from, to), rounded once.
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cart/receipt_fixture.hpp"
#include "db/db.hpp"
#include "sales/tax_report.hpp"
#include "sales/test_fixture.hpp"
#include "support/test_app.hpp"

namespace pos::sales {
namespace {

using cart::testing::Receipts;
using nlohmann::json;
using test_support::TestApp;

TEST(TaxReport, SumsEachRateOnceOverTheHalfOpenRange) {
    TestApp app;
    app.login_manager();
    Receipts r(app.db_file());
    // April (the desktop's local month, sent as UTC): 2026-03-31T22:00Z to 2026-04-30T22:00Z.
    const std::string april = r.sale({.timestamp = "2026-04-10T08:00:00.25Z"});
    r.line(april, "PRODUCT", "p", "Káva", 1, 10000, 21.0);
    r.line(april, "PRODUCT", "p", "Čaj", 3, 3333, 21.0);
    r.line(april, "MANUAL", std::nullopt, "Oprava", 1.5, 33, 12.0);
    r.line(april, "MANUAL", std::nullopt, "Oprava", 1.5, 33, 12.0);
    r.line(april, "PRODUCT", "p", "Kniha", 2, 500, 0.0);
    // Sold and given back in April: the rate stays, at 0.
    const std::string sold = r.sale({.timestamp = "2026-04-11T08:00:00Z"});
    r.line(sold, "PRODUCT", "p", "Mléko", 2, 2500, 15.0);
    const std::string back = r.sale({.type = "REFUND", .parent = sold, .timestamp = "2026-04-12T08:00:00Z"});
    r.line(back, "PRODUCT", "p", "Mléko", -2, 2500, 15.0);
    // Given back in May: May's sums go down, April's stay.
    const std::string may_back = r.sale({.type = "REFUND", .parent = april, .timestamp = "2026-05-02T08:00:00Z"});
    r.line(may_back, "PRODUCT", "p", "Káva", -1, 10000, 21.0);
    // On the boundary instant, without a fraction: May's, since "Z" sorts after ".".
    const std::string boundary = r.sale({.timestamp = "2026-04-30T22:00:00Z"});
    r.line(boundary, "PRODUCT", "p", "Pivo", 1, 4000, 21.0);

    const std::string from = "2026-03-31T22:00:00.000Z", to = "2026-04-30T22:00:00.000Z",
                      next = "2026-05-31T22:00:00.000Z";
    struct Case {
        const char* what;
        std::string from, to;
        json expected;
    };
    for (const auto& c : std::vector<Case>{
             {"April", from, to,
              json::array({{{"taxRate", 21.0}, {"grossAmount", 19999}},
                           {{"taxRate", 15.0}, {"grossAmount", 0}},
                           {{"taxRate", 12.0}, {"grossAmount", 99}},
                           {{"taxRate", 0.0}, {"grossAmount", 1000}}})},
             {"May", to, next, json::array({{{"taxRate", 21.0}, {"grossAmount", -6000}}})},
             {"a month without sales", next, "2026-06-30T22:00:00.000Z", json::array()},
             {"from after to", to, from, json::array()},
             {"from equal to to", to, to, json::array()},
         }) {
        SCOPED_TRACE(c.what);
        const auto reply = app.call("get_tax_report", {{"from", c.from}, {"to", c.to}});
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, c.expected);
    }
    EXPECT_EQ(app.call("get_tax_report", {{"from", from}, {"to", to}}).text.substr(0, 36),
              R"([{"taxRate":21.0,"grossAmount":19999)");

    app.login_cashier();
    EXPECT_EQ(app.call("get_tax_report", {{"from", from}, {"to", to}}).error(), "Authentication failed");
}

// The database's own grouping, as the report once asked it: the sums must not change.
constexpr const char* kGroupedByTheDatabase =
    "SELECT si.tax_rate, CAST(ROUND(SUM(si.unit_price_gross * si.quantity)) AS INTEGER) "
    "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
    "WHERE s.timestamp >= ?1 AND s.timestamp < ?2 GROUP BY si.tax_rate ORDER BY si.tax_rate DESC";

TEST(TaxReport, GivesWhatTheDatabaseGroupingGives) {
    TestApp app;
    app.login_manager();
    Receipts r(app.db_file());
    // Fractional quantities (weighed goods), refunds and prices whose products are not whole.
    std::mt19937 rng(38);
    const std::vector<double> rates = {21.0, 12.0, 0.0, 15.0};
    const std::vector<double> quantities = {1.0, 2.0, 0.1, 0.333, 1.5, 0.755, -1.0, -0.25, 3.0};
    for (int i = 0; i < 150; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "2026-04-%02dT%02d:%02d:00.000Z", 1 + i % 28, 8 + i % 10, i % 60);
        const std::string sale = r.sale({.timestamp = at});
        for (int l = 0; l < 1 + static_cast<int>(rng() % 4); ++l)
            r.line(sale, "PRODUCT", "p", "Zboží", quantities[rng() % quantities.size()],
                   static_cast<std::int64_t>(rng() % 20'000) - 1'000, rates[rng() % rates.size()]);
    }
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"2026-03-31T22:00:00.000Z", "2026-04-30T22:00:00.000Z"},
                                                          {"2026-04-10T00:00:00.000Z", "2026-04-12T00:00:00.000Z"},
                                                          {"2026-05-01T00:00:00.000Z", "2026-06-01T00:00:00.000Z"}}) {
        SCOPED_TRACE(from);
        json expected = json::array();
        for (const auto& [rate, gross] :
             app.db()->all<std::tuple<double, std::int64_t>>(kGroupedByTheDatabase, from, to))
            expected.push_back({{"taxRate", rate}, {"grossAmount", gross}});
        const auto reply = app.call("get_tax_report", {{"from", from}, {"to", to}});
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, expected);
    }
}

TEST(TaxReport, RoundsEachSumAsTheDatabaseDoes) {
    TestApp app;
    for (const double x : {0.0,
                           0.5,
                           1.5,
                           2.5,
                           -0.5,
                           -1.5,
                           -2.5,
                           0.49999999999999994,
                           -0.49999999999999994,
                           99.5,
                           -99.5,
                           19998.999999999996,
                           1e15 + 0.5,
                           -1e15 - 0.5,
                           4503599627370495.5,
                           4503599627370497.0,
                           -4503599627370497.0,
                           9.3e18,
                           1e19,
                           -1e19,
                           1e300,
                           -1e300}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(round_like_sqlite(x), app.db()->one<std::int64_t>("SELECT CAST(ROUND(?) AS INTEGER)", x));
    }
}

// What was sold at 12 % goes back at 12 %, through the register's own commands, after the
// manager has edited that rate to 10 % and after he has deleted it: the refund is taken, and the
// report books both refunds in the row of the sale.
TEST(TaxReport, RefundsAfterARateChangeGoBackAtTheRateSold) {
    testing::Shop shop;
    const SessionUser cashier = shop.user;
    const SessionUser manager = shop.app.login_manager();
    shop.app.login(cashier);
    shop.product("p", 11200, "GOODS", false, "t12");
    shop.paid_cart("p", 3, 33600);
    const std::string receipt = shop.checkout();
    const auto refund_one = [&] {
        shop.app.login(cashier);
        shop.start_refund(receipt);
        shop.take_back(shop.line_of(receipt, "p"), 1);
        EXPECT_EQ(shop.cart()["items"][0]["taxRate"], 12.0);
        shop.pay_back(shop.payment_of(receipt, "CASH"), 11200);
        const std::string refund = shop.checkout();
        EXPECT_EQ(shop.app.db()->one<double>("SELECT tax_rate FROM sale_items WHERE sale_id = ?", refund), 12.0);
        shop.app.login(manager);
    };

    shop.app.login(manager);
    shop.ok("update_tax", {{"id", "t12"}, {"data", {{"name", "Snížená"}, {"rate", 10}}}});
    refund_one();
    // The product moves to a rate of its own; the old one is then used by nothing and goes.
    const std::string lower = shop.ok("add_tax", {{"data", {{"name", "Nová snížená"}, {"rate", 10}}}})["id"];
    shop.app.db()->exec("UPDATE products SET tax_id = ? WHERE id = 'p'", lower);
    shop.ok("delete_tax", {{"id", "t12"}});
    refund_one();

    EXPECT_EQ(shop.ok("get_tax_report", {{"from", "2026-01-01T00:00:00.000Z"}, {"to", "2100-01-01T00:00:00.000Z"}}),
              json::array({{{"taxRate", 12.0}, {"grossAmount", 11200}}}));
}

}  // namespace
}  // namespace pos::sales
