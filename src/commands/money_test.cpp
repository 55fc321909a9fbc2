// Every command that takes an amount reads it through the one money reader: the bound itself,
// either way, is stored as sent; one minor unit past it is refused with the Czech text before
// anything is read or written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::commands {
namespace {

using nlohmann::json;
using test_support::TestApp;

// Counted in minor units, a hundred to the crown: 999,999,999,999 is 9 999 999 999,99 Kč, the
// figure the refusal text shows.
constexpr std::int64_t kBound = 999'999'999'999;
// The digit groups and the currency are separated by no-break spaces, and the comparison is exact,
// so ordinary spaces here would fail.
constexpr const char* kRefusal =
    "Částka musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do 9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.";

// A manager, a rate, one product named "Stará", a fiscal period and, where the case needs it,
// an open shift.
struct Shop {
    // Members are initialised in declaration order, so the app has to stand before the manager who
    // logs in through it.
    TestApp app;
    SessionUser manager = app.login_manager("Petr");
    std::string tax = new_id();
    std::string product = new_id();
    std::string period = new_id();
    std::string shift;

    explicit Shop(bool open_shift) {
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, 'DPH 21 %', 21.0)", tax);
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, is_archived) VALUES (?, 'Stará', 100, "
            "'GOODS', ?, 0)",
            product, tax);
        app.db()->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES (?, '2026', 'Rok 2026', "
            "'2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')",
            period);
        // Comes last because the shift refers to the period inserted just above. It starts with no
        // cash, and its id is kept for the cases that close it or add a movement to it.
        if (open_shift) shift = open(0).json["id"];
    }

    // Serves both as set-up for cases that need an open shift and as the call under test for
    // open_closure.
    test_support::CallResult open(std::int64_t starting_cash) {
        return app.call("open_closure", {{"data",
                                          {{"openedAt", "2026-03-01T08:00:00Z"},
                                           {"openedBy", manager.id},
                                           {"fiscalPeriodId", period},
                                           {"startingCash", starting_cash}}}});
    }
};

// One command under test: call sends it with the given amount, and stored_sql reads back what was
// written.
struct AmountCase {
    const char* name;
    bool open_shift;
    std::function<test_support::CallResult(Shop&, std::int64_t)> call;
    // The stored amount the call writes; none before it.
    const char* stored_sql;
};

// GoogleTest finds this overload by argument type and prints the command name in place of the raw
// bytes of the struct.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

json goods(std::int64_t price, const std::string& tax) {
    return {{"name", "Nová"}, {"priceGross", price}, {"taxId", tax}, {"sku", "N-1"}};
}
json service(std::int64_t price, const std::string& tax) {
    return {{"name", "Nová"}, {"priceGross", price}, {"taxId", tax}};
}
json voucher(std::int64_t price, const std::string& tax) {
    return {{"name", "Nová"}, {"priceGross", price}, {"taxId", tax}, {"isVariablePrice", false}};
}

// The create commands add a product named "Nová", the edit commands rename "Stará" to it.
AmountCase product_case(const char* command, json (*data)(std::int64_t, const std::string&)) {
    // The prefix decides whether the product's id is sent along; the data is the same for creating
    // and editing.
    const bool update = std::string_view(command).starts_with("update_");
    return {command, false,
            [=](Shop& s, std::int64_t a) {
                json args = {{"data", data(a, s.tax)}};
                if (update) args["id"] = s.product;
                return s.app.call(command, args);
            },
            "SELECT price_gross FROM products WHERE name = 'Nová'"};
}

class AmountBound : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountBound, TheBoundIsStoredAndOneUnitPastIsRefused) {
    const AmountCase& c = GetParam();
    // Each amount gets its own Shop, because several of the queries have no WHERE clause and rely
    // on there being a single row to find.
    for (std::int64_t amount : {kBound, -kBound}) {
        // A cash movement carries its direction in its type; its amount is above nothing.
        if (amount < 0 && std::string_view(c.name) == "add_cash_movement") continue;
        Shop shop(c.open_shift);
        auto r = c.call(shop, amount);
        ASSERT_TRUE(r.ok) << amount << ": " << r.json;
        EXPECT_EQ(shop.app.db()->optional<std::int64_t>(c.stored_sql), amount);
    }
    // One past the bound is 1,000,000,000,000 or its negative. Cash movements are not skipped
    // here: even a negative amount must be answered with the range text.
    for (std::int64_t amount : {kBound + 1, -kBound - 1}) {
        Shop shop(c.open_shift);
        // Counted after the set-up, which may log entries of its own, so the comparison covers the
        // refused call alone.
        const auto audits = shop.app.audit_count();
        auto r = c.call(shop, amount);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), kRefusal) << amount;
        // Two kinds of "nothing stored" are folded into one. The outer optional is empty when
        // there is no row, as with a product named "Nová" that was never created; the inner one is
        // empty when the row exists but its column is NULL, as with actual_cash of a shift that is
        // still open.
        EXPECT_EQ(shop.app.db()->optional<std::optional<std::int64_t>>(c.stored_sql).value_or(std::nullopt),
                  std::nullopt)
            << amount;
        EXPECT_EQ(shop.app.audit_count(), audits) << amount;
    }
}

// The command name doubles as the test's name suffix, so it has to be unique in this list and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryCommandWithAnAmount, AmountBound,
    testing::Values(
        product_case("add_goods", goods), product_case("update_goods", goods), product_case("add_service", service),
        product_case("update_service", service), product_case("add_voucher", voucher),
        product_case("update_voucher", voucher),
        AmountCase{
            "add_manual_to_cart", false,
            [](Shop& s, std::int64_t a) {
                return s.app.call("add_manual_to_cart", {{"name", "Práce"}, {"unitPriceGross", a}, {"taxId", s.tax}});
            },
            "SELECT unit_price_gross FROM cart_items"},
        AmountCase{"open_closure", false, [](Shop& s, std::int64_t a) { return s.open(a); },
                   "SELECT starting_cash FROM closures"},
        AmountCase{"close_closure", true,
                   [](Shop& s, std::int64_t a) {
                       // Needs the shift opened by the set-up, which is why this case asks for
                       // one; the row is already there and the call only fills in its actual cash.
                       return s.app.call(
                           "close_closure",
                           {{"id", s.shift},
                            {"data",
                             {{"closedAt", "2026-03-01T18:00:00Z"}, {"closedBy", s.manager.id}, {"actualCash", a}}}});
                   },
                   "SELECT actual_cash FROM closures"},
        AmountCase{"add_cash_movement", true,
                   [](Shop& s, std::int64_t a) {
                       return s.app.call("add_cash_movement", {{"data",
                                                                {{"type", "IN"},
                                                                 {"amount", a},
                                                                 {"note", "Vklad"},
                                                                 {"timestamp", "2026-03-01T10:00:00Z"},
                                                                 {"cashierId", s.manager.id},
                                                                 {"closureId", s.shift}}}});
                   },
                   "SELECT amount FROM cash_movements"}),
    [](const testing::TestParamInfo<AmountCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pos::commands
