// The VAT report: each rate's gross sum over the sales and refunds of [from, to), rounded once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart/receipt_fixture.hpp"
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

}  // namespace
}  // namespace pos::sales
