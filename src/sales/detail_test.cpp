// The sale detail as the sale screen and the printer read it, and the sale history's pages.
#include <set>

#include "closures/queries.hpp"
#include "models/page_cursor.hpp"
#include "sales/detail.hpp"
#include "sales/search.hpp"
#include "sales/test_fixture.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using testing::CardService;
using testing::Shop;

// A sale row of the shop's shift written straight into the table.
std::string sale_row(Shop& shop, const std::string& number, const std::string& at, std::int64_t total = 100,
                     const std::optional<std::string>& customer = std::nullopt,
                     const std::optional<std::string>& cashier = std::nullopt,
                     const std::optional<std::string>& shift = std::nullopt, const std::string& id = new_id()) {
    shop.app.db()->exec(
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id, "
        "customer_id) VALUES (?, ?, ?, ?, 'SALE', ?, ?, ?)",
        id, number, at, total, cashier.value_or(shop.user.id), shift.value_or(shop.shift), customer);
    return id;
}

TEST(SaleDetail, ReadsTheWholeSaleBack) {
    Shop shop;
    shop.product("p1", 100);
    shop.product("pv", 500, "VOUCHER");
    shop.customer("c1", 0, nullptr, "Nová");
    shop.ok("set_cart_customer", {{"customerId", "c1"}});
    shop.ok("add_product_to_cart", {{"productId", "p1"}});
    shop.ok("add_voucher_to_cart", {{"productId", "pv"}, {"priceGross", nullptr}});
    const std::string cart = shop.cart_id();
    const std::string cash = shop.cash(cart, 700);
    const std::string card = shop.card_payment(cart, 100, TerminalStatus::Paid);
    const std::string sale = shop.checkout();
    // A card payment still pending, allocated by hand: it took no money and is not listed.
    const std::string pending = new_id();
    shop.app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, terminal_status, external_id) "
        "VALUES (?, 'CARD', 50, '2026-03-01T10:00:00Z', 'PENDING', 'tr_x')",
        pending);
    shop.app.db()->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, 50)", sale,
                        pending);
    shop.app.db()->exec("UPDATE products SET name = 'Dárkový poukaz' WHERE id = 'pv'");

    const auto detail = shop.ok("find_sale_detail", {{"id", sale}});
    EXPECT_EQ(detail["sequenceNumber"], "S-DEV1-26-0001");
    EXPECT_EQ(detail["totalAmount"], 600);
    EXPECT_EQ(detail["parentSale"], nullptr);
    EXPECT_EQ(detail["notes"], nullptr);
    EXPECT_EQ(detail["cashier"], (json{{"id", shop.user.id}, {"name", "Jana"}}));
    EXPECT_EQ(detail["closure"]["id"], shop.shift);
    EXPECT_EQ(detail["customer"], (json{{"id", "c1"}, {"name", "Nová"}}));
    EXPECT_EQ(detail["childSales"], json::array());
    ASSERT_EQ(detail["items"].size(), 2U);
    ASSERT_EQ(detail["payments"].size(), 2U);
    for (const auto& p : detail["payments"]) {
        EXPECT_NE(p["id"], pending);
        EXPECT_TRUE(p["id"] == cash || p["id"] == card);
    }
    ASSERT_EQ(detail["issuedVouchers"].size(), 1U);
    EXPECT_EQ(detail["issuedVouchers"][0]["name"], "Dárkový poukaz");
    EXPECT_EQ(detail["issuedVouchers"][0]["status"], "ACTIVE");

    // Key order as the page receives it.
    const std::string text = shop.app.call("find_sale_detail", {{"id", sale}}).text;
    EXPECT_NE(text.find(R"({"itemType":"PRODUCT","id":")"), std::string::npos);
    EXPECT_NE(text.find(R"("productId":"p1","name":"Zboží p1")"), std::string::npos);
    EXPECT_NE(text.find(R"("name":"Zboží pv","productId":"pv")"), std::string::npos);
    EXPECT_NE(text.find(R"(,"externalId":"tr_)" + card + R"(","message":null,"terminalStatus":"PAID"})"),
              std::string::npos);
    EXPECT_EQ(text.rfind(R"({"id":")" + sale + R"(","sequenceNumber":"S-DEV1-26-0001","timestamp":")", 0), 0U);

    // Refunds against it are listed newest first; each names it as its parent. A voucher the
    // refund cancelled shows as the command interface names it.
    std::vector<std::string> refunds;
    for (int i = 0; i < 2; ++i) {
        shop.start_refund(sale);
        shop.take_back(shop.line_of(sale, i == 0 ? "pv" : "p1"), 1.0);
        shop.pay_back(cash, i == 0 ? 500 : 100);
        refunds.push_back(shop.checkout());
    }
    const auto after = shop.ok("find_sale_detail", {{"id", sale}});
    ASSERT_EQ(after["childSales"].size(), 2U);
    EXPECT_EQ(after["childSales"][0]["id"], refunds[1]);
    EXPECT_EQ(after["childSales"][1],
              (json{{"id", refunds[0]}, {"sequenceNumber", "R-DEV1-26-0001"}, {"transactionType", "REFUND"}}));
    EXPECT_EQ(after["issuedVouchers"][0]["status"], "CANCELED");
    const auto refund = shop.ok("find_sale_detail", {{"id", refunds[0]}});
    EXPECT_EQ(refund["parentSale"], (json{{"id", sale}, {"name", "S-DEV1-26-0001"}}));
    EXPECT_EQ(refund["totalAmount"], -500);
    EXPECT_EQ(refund["items"][0]["quantity"], -1.0);
    EXPECT_EQ(refund["payments"][0]["amount"], 500);
    EXPECT_EQ(refund["payments"][0]["allocatedAmount"], -500);
    // The payout names the receipt payment it went back to; the receipt's own payments name none.
    EXPECT_EQ(refund["payments"][0]["parentPaymentId"], cash);
    for (const auto& p : after["payments"]) EXPECT_TRUE(p["parentPaymentId"].is_null());
    EXPECT_EQ(refund["notes"], "Částečná reklamace z účtenky");
}

// A card payout goes back through the card service that took the money: the refund's detail
// lists it as paid, under the id of the service's refund.
// The lines come back as they were sold, not grouped by rate: the receipt's copy and the
// sale screen list them in the same order as the printed receipt.
TEST(SaleDetail, ListsTheLinesInTheOrderTheyWereSold) {
    Shop shop;
    shop.product("b", 100);
    shop.product("a", 20, "GOODS", false, "t12");
    shop.product("c", 30);
    for (const char* product : {"b", "a", "c"}) shop.ok("add_product_to_cart", {{"productId", product}});
    shop.cash(shop.cart_id(), 150);
    const std::string sale = shop.checkout();

    const auto detail = shop.ok("find_sale_detail", {{"id", sale}});
    std::vector<std::string> products;
    for (const auto& item : detail["items"]) products.push_back(item["productId"].get<std::string>());
    EXPECT_EQ(products, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(SaleDetail, ListsACardPayoutOfARefund) {
    CardService card_service;
    Shop shop;
    CardService::connect(shop.app);
    shop.product("p1", 900);
    shop.paid_cart("p1", 1, 0);
    const std::string card = shop.card_payment(shop.cart_id(), 900, TerminalStatus::Paid);
    const std::string receipt = shop.checkout();

    shop.start_refund(receipt);
    shop.take_back(shop.line_of(receipt, "p1"), 1.0);
    const std::string payout = shop.pay_back(card, 900);
    const std::string refund = shop.checkout();

    const auto detail = shop.ok("find_sale_detail", {{"id", refund}});
    ASSERT_EQ(detail["payments"].size(), 1U);
    const json& listed = detail["payments"][0];
    EXPECT_EQ(listed["id"], payout);
    EXPECT_EQ(listed["method"], "CARD");
    EXPECT_EQ(listed["amount"], 900);
    EXPECT_EQ(listed["allocatedAmount"], -900);
    EXPECT_EQ(listed["terminalStatus"], "PAID");
    EXPECT_EQ(listed["externalId"], "re_1");
    EXPECT_EQ(listed["parentPaymentId"], card);
}

TEST(SaleDetail, NamesTheCustomerFromTheNamesThereAre) {
    struct Case {
        const char* given;
        const char* family;
        const char* name;
    };
    for (const auto& c : {Case{"Jana", "Nová", "Jana Nová"}, Case{nullptr, "Nová", "Nová"},
                          Case{"Jana", nullptr, "Jana"}, Case{nullptr, nullptr, ""}}) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.customer("c1", 0, c.given, c.family);
        const std::string sale = sale_row(shop, "S-1", "2026-03-01T10:00:00Z", 100, std::string("c1"));
        const auto detail = shop.ok("find_sale_detail", {{"id", sale}});
        EXPECT_EQ(detail["customer"], (json{{"id", "c1"}, {"name", c.name}}));
    }
}

TEST(SaleDetail, RefusesBrokenRowsAndAnswersNullForNoSale) {
    Shop shop;
    EXPECT_EQ(shop.ok("find_sale_detail", {{"id", "no-such-sale"}}), nullptr);
    const std::string sale = sale_row(shop, "S-1", "2026-03-01T10:00:00Z");
    auto conn = db::Connection::open({shop.app.db_file()});
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->exec(
        "INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate) "
        "VALUES ('i1', ?, 'PRODUCT', NULL, 'x', 1.0, 100, 21.0)",
        sale);
    EXPECT_EQ(shop.fails("find_sale_detail", {{"id", sale}}), "Missing product_id");
    // The printer reads the same record and gets the same failure.
    EXPECT_EQ(testing::db_error([&] { load_sale_detail(*shop.app.db(), SaleId(sale)); }), "Missing product_id");

    shop.app.log_out();
    EXPECT_EQ(shop.fails("find_sale_detail", {{"id", sale}}), "Authentication failed");
}

json search(Shop& shop, const json& filter, const json& cursor = nullptr, std::int64_t limit = 20) {
    return shop.ok("search_sales", {{"filter", filter}, {"cursor", cursor}, {"limit", limit}});
}
std::vector<std::string> numbers(const json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"]) out.push_back(item["sequenceNumber"].get<std::string>());
    return out;
}
const json kAll = {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}};

TEST(SaleSearch, PagesNewestFirstAcrossEqualTimes) {
    Shop shop;
    for (int i = 0; i < 5; ++i) sale_row(shop, "S-" + std::to_string(i), "2026-03-01T10:00:00Z");
    sale_row(shop, "S-late", "2026-03-02T10:00:00Z");
    std::vector<std::string> seen;
    json cursor = nullptr;
    for (int page = 0; page < 10; ++page) {
        const auto result = search(shop, kAll, cursor, 2);
        for (const auto& n : numbers(result)) seen.push_back(n);
        cursor = result["nextCursor"];
        if (cursor.is_null()) break;
    }
    ASSERT_EQ(seen.size(), 6U);
    EXPECT_EQ(seen[0], "S-late");
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 6U);
    // Exactly a page's worth: no cursor.
    EXPECT_EQ(search(shop, kAll, nullptr, 6)["nextCursor"], nullptr);
    EXPECT_EQ(search(shop, kAll, nullptr, 0), (json{{"items", json::array()}, {"nextCursor", nullptr}}));
    // A cursor without an id leaves out the rows of its time; one that is no time reads as the
    // first page.
    EXPECT_EQ(numbers(search(shop, kAll, "2026-03-02T10:00:00Z")).size(), 5U);
    EXPECT_EQ(numbers(search(shop, kAll, "yesterday|x")).size(), 6U);
}

TEST(SaleSearch, FiltersByTimeCashierCustomerAndNumber) {
    Shop shop;
    shop.customer("c1", 0);
    const SessionUser petr = shop.app.login_cashier("Petr");
    shop.app.login(shop.user);
    sale_row(shop, "S-DEV1-26-0007", "2026-03-01T10:00:00.5Z", 100, std::string("c1"));
    sale_row(shop, "S-DEV1-26-0008", "2026-03-01T10:00:00Z", 100, std::nullopt, petr.id);
    sale_row(shop, "S-DEV1-26-0009", "2026-03-01T11:00:00Z");

    auto with = [&](json changes) {
        json filter = kAll;
        for (auto& [k, v] : changes.items()) filter[k] = v;
        return numbers(search(shop, filter));
    };
    using V = std::vector<std::string>;
    // The bounds compare as instants: the sale at half past the second is after the whole
    // second, however the fraction is written; the end is excluded.
    EXPECT_EQ(with({{"dateFrom", "2026-03-01T10:00:00Z"}}), (V{"S-DEV1-26-0009", "S-DEV1-26-0008", "S-DEV1-26-0007"}));
    EXPECT_EQ(with({{"dateTo", "2026-03-01T10:00:00Z"}}), V{});
    EXPECT_EQ(with({{"dateTo", "2026-03-01T10:00:00.500000001Z"}}), (V{"S-DEV1-26-0008", "S-DEV1-26-0007"}));
    EXPECT_EQ(with({{"dateFrom", "2026-03-01T10:00:00.5Z"}, {"dateTo", "2026-03-01T11:00:00Z"}}),
              (V{"S-DEV1-26-0007"}));
    EXPECT_EQ(with({{"cashier", petr.id}}), (V{"S-DEV1-26-0008"}));
    EXPECT_EQ(with({{"customer", "c1"}}), (V{"S-DEV1-26-0007"}));
    EXPECT_EQ(with({{"customer", ""}, {"cashier", ""}}).size(), 3U);
    // The receipt's own number and its shift's number both find it; lower case finds upper.
    EXPECT_EQ(with({{"query", "s-dev1-26-0009"}}), (V{"S-DEV1-26-0009"}));
    EXPECT_EQ(with({{"query", "0_08"}}), (V{"S-DEV1-26-0008"}));
    EXPECT_EQ(with({{"query", ""}}).size(), 3U);
    const std::string shift_number =
        shop.app.db()->one<std::string>("SELECT sequence_number FROM closures WHERE id = ?", shop.shift);
    EXPECT_EQ(with({{"query", shift_number.substr(3)}}).size(), 3U);

    const auto item = search(shop, kAll)["items"][2];
    EXPECT_EQ(item["customer"], (json{{"id", "c1"}, {"name", "Jana Nová"}}));
    EXPECT_EQ(item["timestamp"], "2026-03-01T10:00:00.5Z");
    EXPECT_EQ(item["totalItems"], 0.0);

    shop.app.log_out();
    EXPECT_EQ(shop.fails("search_sales", {{"filter", kAll}, {"cursor", nullptr}, {"limit", 20}}),
              "Authentication failed");
}

// A number typed in full (a receipt's, a shift's, with or without the operator's wildcards) is
// answered from the sales it may match; a text held by too many is answered along the time
// index. Either way every page, followed by its cursor and with the other filters, is the page
// the walk over the whole history gives.
TEST(SaleSearch, ANumberGivesThePagesOfTheWholeHistory) {
    Shop shop;
    const SessionUser petr = shop.app.login_cashier("Petr");
    shop.app.login(shop.user);
    shop.app.db()->exec(
        "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, "
        "closed_by, starting_cash, actual_cash) SELECT 'z' || n, 'C-DEV1-26-09' || n, 'CLOSED', opened_at, "
        "opened_at, opened_by, fiscal_period_id, opened_by, 0, 0 FROM closures, (SELECT 1 AS n UNION SELECT 2) "
        "WHERE id = ?",
        shop.shift);
    // 2,400 sales in three shifts, several to a second, stored in an order unlike their times.
    shop.app.db()->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2399) "
        "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id) "
        "SELECT printf('sale-%04d', (i * 7) % 2400), printf('S-DEV1-26-%04d', (i * 7) % 2400 + 1), "
        "printf('2026-03-01T10:%02d:%02dZ', (i * 7) % 2400 / 40, (i * 7) % 2400 / 3 % 60), 100, 'SALE', "
        "CASE WHEN i % 4 = 0 THEN ?1 ELSE ?2 END, CASE i % 3 WHEN 0 THEN ?3 WHEN 1 THEN 'z1' ELSE 'z2' END FROM n",
        petr.id, shop.user.id, shop.shift);
    const std::string shift_number =
        shop.app.db()->one<std::string>("SELECT sequence_number FROM closures WHERE id = ?", shop.shift);

    auto whole_history = [&](const json& filter, const json& cursor, std::int64_t limit) {
        const auto text = [&](const char* key) {
            return filter[key].is_null() ? std::optional<std::string>() : filter[key].get<std::string>();
        };
        const PageCursor at =
            parse_keyset_cursor(cursor.is_null() ? std::optional<std::string>() : cursor.get<std::string>());
        auto conn = shop.app.db()->acquire();
        auto statement = conn->prepare(kSearchSalesSql);
        statement.bind_all(closures::search_pattern(text("query")), text("dateFrom"), text("dateTo"), text("cashier"),
                           std::optional<std::string>(), at.time_text(), at.id, limit + 1);
        std::vector<std::string> ids;
        while (statement.step()) ids.push_back(statement.row().get<std::string>(0));
        if (static_cast<std::int64_t>(ids.size()) > limit) ids.pop_back();
        return ids;
    };
    for (const char* query : {"S-DEV1-26-0123", "s-dev1-26-2400", "S-DEV1-26-0_23", "EV1-26-10%5", "S-DEV1-26-9999",
                              "C-DEV1-26-091", "c-dev1-26-092", "-26-", "12", "0001"})
        for (const json& cashier : {json(nullptr), json(petr.id)})
            for (const json& from : {json(nullptr), json("2026-03-01T10:30:00Z")}) {
                json filter = {{"query", query}, {"dateFrom", from}, {"dateTo", nullptr}, {"cashier", cashier}};
                filter["query"] = query;
                json cursor = nullptr;
                for (int page = 0; page < 3; ++page) {
                    SCOPED_TRACE(filter.dump() + " page " + std::to_string(page));
                    const json result = search(shop, filter, cursor, 7);
                    std::vector<std::string> ids;
                    for (const auto& item : result["items"]) ids.push_back(item["id"]);
                    EXPECT_EQ(ids, whole_history(filter, cursor, 7));
                    cursor = result["nextCursor"];
                    if (cursor.is_null()) break;
                }
            }
    EXPECT_EQ(numbers(search(shop, {{"query", "S-DEV1-26-1234"}, {"dateFrom", nullptr}, {"dateTo", nullptr}})),
              (std::vector<std::string>{"S-DEV1-26-1234"}));
    EXPECT_EQ(
        search(shop, {{"query", shift_number}, {"dateFrom", nullptr}, {"dateTo", nullptr}}, nullptr, 1000)["items"]
            .size(),
        800u);
}

}  // namespace
}  // namespace pos::sales
