// Adding, changing and removing cart lines: what merges, what stays apart, what the tables
// refuse, and what a line of the wrong kind or another cart's line does.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cart/test_fixture.hpp"

namespace pos::cart {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::Register;

// The lines of the current cart as (product or name, quantity, unit price), in the cart's order.
std::vector<std::tuple<std::string, double, std::int64_t>> lines(Register& r) {
    std::vector<std::tuple<std::string, double, std::int64_t>> out;
    const json cart = r.cart();
    for (const auto& item : cart["items"])
        out.emplace_back(item.contains("productId") ? item["productId"].get<std::string>()
                                                    : item["name"].get<std::string>(),
                         item["quantity"].get<double>(), item["unitPriceGross"].get<std::int64_t>());
    return out;
}

std::string line_id(Register& r, std::size_t index = 0) { return r.cart()["items"][index]["id"]; }

using Lines = std::vector<std::tuple<std::string, double, std::int64_t>>;

TEST(CartLines, WhatMergesAndWhatStaysApart) {
    Register r;
    r.product("p", 100);
    r.product("vf", 500, "VOUCHER");
    r.product("vv", 900, "VOUCHER", true);

    for (int i = 0; i < 3; ++i) r.ok("add_product_to_cart", {{"productId", "p"}});
    EXPECT_EQ(lines(r), (Lines{{"p", 3.0, 100}}));
    r.ok("update_cart_quantity", {{"itemId", line_id(r)}, {"quantity", 2.5}});
    r.ok("add_product_to_cart", {{"productId", "p"}});
    EXPECT_EQ(lines(r), (Lines{{"p", 3.5, 100}}));
    r.ok("clear_cart");

    r.ok("add_voucher_to_cart", {{"productId", "vf"}, {"priceGross", 123}});  // a fixed price ignores it
    r.ok("add_voucher_to_cart", {{"productId", "vf"}, {"priceGross", nullptr}});
    EXPECT_EQ(lines(r), (Lines{{"vf", 2.0, 500}}));
    r.ok("clear_cart");

    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", 50000}});
    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", 100000}});
    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", nullptr}});
    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", 0}});
    auto got = lines(r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Lines{{"vv", 1.0, 0}, {"vv", 1.0, 900}, {"vv", 1.0, 50000}, {"vv", 1.0, 100000}}));
    r.ok("clear_cart");

    const json manual = {{"name", "Oprava"}, {"unitPriceGross", 250}, {"taxId", "t12"}};
    r.ok("add_manual_to_cart", manual);
    r.ok("add_manual_to_cart", manual);
    EXPECT_EQ(lines(r), (Lines{{"Oprava", 1.0, 250}, {"Oprava", 1.0, 250}}));
    EXPECT_EQ(r.cart()["items"][0]["taxRate"], 12.0);
}

// Ten scans of one item sent at once are one line of ten, as ten scans one after another are.
TEST(CartLines, ConcurrentAddsOfOneItemMergeIntoOneLine) {
    struct Case {
        const char* command;
        const char* product;
        json args;
    };
    const Case cases[] = {
        {"add_product_to_cart", "p", {{"productId", "p"}}},
        {"add_voucher_to_cart", "vf", {{"productId", "vf"}, {"priceGross", nullptr}}},
    };
    Register r;
    r.product("p", 100);
    r.product("vf", 500, "VOUCHER");
    // Without the lock the race is lost only now and then: a few rounds make a split line show.
    constexpr int kRounds = 4;
    constexpr int kScans = 10;
    for (const auto& c : cases)
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.command) + " round " + std::to_string(round));
            r.ok("clear_cart");
            r.cart();  // the cart exists before the scans race
            std::latch start(kScans);
            std::vector<std::thread> scans;
            std::vector<std::string> failures(kScans);
            for (int i = 0; i < kScans; ++i)
                scans.emplace_back([&, i] {
                    start.arrive_and_wait();
                    const auto reply = r.app.call(c.command, c.args);
                    if (!reply.ok) failures[static_cast<std::size_t>(i)] = reply.json.dump();
                });
            for (auto& t : scans) t.join();
            for (const auto& f : failures) EXPECT_EQ(f, "");
            EXPECT_EQ(lines(r), (Lines{{c.product, 10.0, c.product == std::string("p") ? 100 : 500}}));
        }
}

TEST(CartLines, RefusalsLeaveNoLine) {
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    Register r;
    r.product("goods", 100);
    r.product("vf", 500, "VOUCHER");
    r.product("vv", 900, "VOUCHER", true);
    const std::string no_row = "no rows returned by a query that expected to return at least one row";
    const Case cases[] = {
        {"add_product_to_cart", {{"productId", "nothing"}}, "FOREIGN KEY constraint failed"},
        {"add_manual_to_cart",
         {{"name", "X"}, {"unitPriceGross", 1}, {"taxId", "nothing"}},
         "FOREIGN KEY constraint failed"},
        {"add_voucher_to_cart", {{"productId", "goods"}, {"priceGross", nullptr}}, no_row},
        {"add_voucher_to_cart", {{"productId", "nothing"}, {"priceGross", nullptr}}, no_row},
        // As a PRODUCT line a voucher would be paid for and never issued.
        {"add_product_to_cart", {{"productId", "vf"}}, "Poukaz přidejte jako poukaz, ne jako zboží."},
        {"add_product_to_cart", {{"productId", "vv"}}, "Poukaz přidejte jako poukaz, ne jako zboží."},
        {"add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", -1}}, "Cena poukazu nesmí být záporná."},
        {"add_voucher_to_cart", {{"productId", "vf"}, {"priceGross", -1}}, "Cena poukazu nesmí být záporná."},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(r.fails(c.command, c.args), HasSubstr(c.error)) << c.command << " " << c.args;
        EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0) << c.command << " " << c.args;
    }

    r.app.log_out();
    for (const char* command : {"add_product_to_cart", "add_voucher_to_cart", "add_manual_to_cart"})
        EXPECT_EQ(r.fails(command, {{"productId", "goods"},
                                    {"priceGross", nullptr},
                                    {"name", "X"},
                                    {"unitPriceGross", 1},
                                    {"taxId", "t21"}}),
                  "Authentication failed");
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0);
}

TEST(CartLines, AVoucherLineTakesWholeQuantitiesOnly) {
    Register r;
    r.product("vf", 500, "VOUCHER");
    r.product("vv", 900, "VOUCHER", true);
    r.product("p", 100);
    r.ok("add_voucher_to_cart", {{"productId", "vf"}, {"priceGross", nullptr}});
    r.ok("add_voucher_to_cart", {{"productId", "vv"}, {"priceGross", 1000}});
    r.ok("add_product_to_cart", {{"productId", "p"}});
    const auto items = r.cart()["items"];
    for (const auto& item : items) {
        const std::string id = item["id"];
        if (item["itemType"] == "VOUCHER") {
            EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", id}, {"quantity", 2.9}}),
                      "Množství poukazu musí být celé číslo.");
            EXPECT_EQ(r.app.db()->one<double>("SELECT quantity FROM cart_items WHERE id = ?", id), 1.0);
            r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 3}});
            EXPECT_EQ(r.app.db()->one<double>("SELECT quantity FROM cart_items WHERE id = ?", id), 3.0);
        } else {
            r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 2.9}});
            EXPECT_EQ(r.app.db()->one<double>("SELECT quantity FROM cart_items WHERE id = ?", id), 2.9);
        }
    }
}

TEST(CartLines, ZeroOrLessDeletesAndOnlyTheUsersActiveCartIsTouched) {
    Register r;
    r.product("p", 100);
    for (double q : {0.0, -1.0}) {
        r.ok("add_product_to_cart", {{"productId", "p"}});
        r.ok("update_cart_quantity", {{"itemId", line_id(r)}, {"quantity", q}});
        EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0) << q;
    }
    r.ok("add_product_to_cart", {{"productId", "p"}});
    r.ok("remove_cart_item", {{"itemId", line_id(r)}});
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 0);
    // An id that names no line changes nothing and is no error.
    r.ok("update_cart_quantity", {{"itemId", "nothing"}, {"quantity", 2}});
    r.ok("remove_cart_item", {{"itemId", "nothing"}});

    // Another user's active line, and the user's own parked line, read as unknown.
    r.app.login_cashier("Petr");
    r.ok("add_product_to_cart", {{"productId", "p"}});
    const std::string others = line_id(r);
    r.app.login(r.user);
    r.ok("add_product_to_cart", {{"productId", "p"}});
    const std::string parked = line_id(r);
    r.ok("park_active_cart");
    for (const auto& id : {others, parked}) {
        r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 5}});
        r.ok("update_cart_quantity", {{"itemId", id}, {"quantity", 0}});
        r.ok("remove_cart_item", {{"itemId", id}});
        EXPECT_EQ(r.app.db()->one<double>("SELECT quantity FROM cart_items WHERE id = ?", id), 1.0);
    }

    r.app.log_out();
    EXPECT_EQ(r.fails("update_cart_quantity", {{"itemId", others}, {"quantity", 5}}), "Authentication failed");
    EXPECT_EQ(r.fails("remove_cart_item", {{"itemId", others}}), "Authentication failed");
    EXPECT_EQ(r.count("SELECT COUNT(*) FROM cart_items"), 2);
}

}  // namespace
}  // namespace pos::cart
