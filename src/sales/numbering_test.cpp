// Document numbers the register cannot vouch for are not issued: while a restore's notice says
// the numbers wait for a manager's check, every command that issues one (a sale, a refund, a
// shift's opening, a cash movement) and the shift's close are refused in Czech, and nothing moves;
// the manager's confirmation ends it. A series at its highest number issues no number past it.
#include <gtest/gtest.h>

#include "closures/sequence.hpp"
#include "sales/test_fixture.hpp"
#include "settings/numbers.hpp"

namespace pos::sales {
namespace {

using namespace testing;

std::string state_of(Shop& shop) {
    std::string out;
    for (const auto& [name, value] :
         shop.app.db()->all<std::tuple<std::string, std::int64_t>>("SELECT name, value FROM sequences ORDER BY name"))
        out += name + "=" + std::to_string(value) + " ";
    out += "sales=" + std::to_string(shop.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM sales"));
    out += " movements=" + std::to_string(shop.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM cash_movements"));
    out += " shifts=" + std::to_string(shop.app.db()->one<std::int64_t>("SELECT COUNT(*) FROM closures"));
    return out;
}

std::string series_of(Shop& shop, const char* prefix_column) {
    return shop.app.db()->one<std::string>(std::string("SELECT ") + prefix_column +
                                           " || '-' || device_id || '-26' FROM settings WHERE id = 1");
}

std::string sell(Shop& shop) {
    shop.paid_cart("p1", 1, 10000);
    return shop.checkout();
}

json movement(Shop& shop) {
    return {{"data",
             {{"type", "IN"},
              {"amount", 5000},
              {"note", "drobné"},
              {"timestamp", "2026-03-01T10:00:00Z"},
              {"cashierId", shop.user.id},
              {"closureId", shop.shift}}}};
}

// Each reason is refused in its own words: a trail that could not be read (no backup restored,
// or one whose trail was unreadable) never speaks of a restore.
class NumbersUncheckedFor : public ::testing::TestWithParam<std::pair<const char*, std::string_view>> {};

INSTANTIATE_TEST_SUITE_P(Reasons, NumbersUncheckedFor,
                         ::testing::Values(std::pair{"TRAIL_SHORT", closures::kNumbersUnchecked},
                                           std::pair{"TRAIL_UNREADABLE", closures::kNumbersUncheckedTrailUnreadable}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_P(NumbersUncheckedFor, EveryNumberingAndTheCloseAreRefusedUntilAManagerHasChecked) {
    const auto& [reason, refusal] = GetParam();
    Shop shop;
    shop.product("p1", 10000);
    const std::string first = sell(shop);
    shop.app.db()->exec(
        "INSERT INTO numbering_notice (id, reason, backup_until, trail_from, noted_at) "
        "VALUES (1, ?, '2026-03-01T09:00:00Z', '2026-03-02T08:00:00Z', '2026-03-02T08:00:00Z')",
        std::string(reason));

    struct Case {
        const char* what;
        std::function<void()> prepare;  // what the register does first, unmeasured
        std::function<std::string()> call;
    };
    const std::vector<Case> cases = {
        {"a sale", [&] { shop.paid_cart("p1", 1, 10000); }, [&] { return shop.fails("checkout"); }},
        {"a refund",
         [&] {
             shop.ok("clear_cart");
             shop.start_refund(first);
             shop.take_back(shop.line_of(first, "p1"), 1);
             shop.pay_back(shop.payment_of(first, "CASH"), 10000);
         },
         [&] { return shop.fails("checkout"); }},
        {"a cash movement", [] {}, [&] { return shop.fails("add_cash_movement", movement(shop)); }},
        {"the close", [&] { shop.ok("cancel_refund_mode"); },
         [&] {
             return shop.fails(
                 "close_closure",
                 {{"id", shop.shift},
                  {"data", {{"closedAt", "2026-03-01T18:00:00Z"}, {"closedBy", shop.user.id}, {"actualCash", 0}}}});
         }},
        {"a shift's opening", [&] { shop.close_shift(shop.shift); },
         [&] {
             return shop.fails("open_closure", {{"data",
                                                 {{"openedAt", "2026-03-02T08:00:00Z"},
                                                  {"openedBy", shop.user.id},
                                                  {"fiscalPeriodId", shop.period},
                                                  {"startingCash", 0}}}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const std::string before = state_of(shop);
        const auto audits = shop.app.audit_count();
        EXPECT_EQ(c.call(), refusal);
        EXPECT_EQ(state_of(shop), before);
        EXPECT_EQ(shop.app.audit_count(), audits);
    }

    // The manager's confirmation ends it: the shift opens and the next sale takes the next number.
    const SessionUser cashier = shop.user;
    shop.app.login_manager();
    shop.ok("confirm_document_numbers");
    EXPECT_EQ(shop.app.last_audit().action, "DOCUMENT_NUMBERS_CHECKED");
    shop.app.login(cashier);
    shop.shift = shop.ok("open_closure", {{"data",
                                           {{"openedAt", "2026-03-02T08:00:00Z"},
                                            {"openedBy", cashier.id},
                                            {"fiscalPeriodId", shop.period},
                                            {"startingCash", 0}}}})["id"];
    shop.ok("clear_cart");
    const std::string second = sell(shop);
    EXPECT_EQ(shop.number(second), series_of(shop, "sale_prefix") + "-0002");
}

TEST(NumbersUnchecked, NoNumberPastTheSeriesHighest) {
    Shop shop;
    shop.product("p1", 10000);
    const std::string sales = series_of(shop, "sale_prefix");
    const std::string deposits = series_of(shop, "cash_in_prefix");
    shop.app.db()->exec("INSERT INTO sequences (name, value) VALUES (?, ?), (?, ?)", sales,
                        settings::kMaxDocumentNumber - 1, deposits, settings::kMaxDocumentNumber);
    // The highest number itself is issued, written in full.
    const std::string last = sell(shop);
    EXPECT_EQ(shop.number(last), sales + "-99999999");

    struct Case {
        const char* what;
        std::string series;
        std::function<std::string()> call;
    };
    shop.paid_cart("p1", 1, 10000);
    for (const Case& c :
         {Case{"a sale", sales, [&] { return shop.fails("checkout"); }},
          Case{"a deposit", deposits, [&] { return shop.fails("add_cash_movement", movement(shop)); }}}) {
        SCOPED_TRACE(c.what);
        const std::string before = state_of(shop);
        EXPECT_EQ(c.call(), "Číselná řada " + c.series +
                                " je vyčerpána: číslo dokladu může být nejvýše 99999999, další doklad v ní vystavit "
                                "nelze. Vedoucí může v Nastavení → Číselné řady změnit předponu řady nebo založit "
                                "nové účetní období.");
        EXPECT_EQ(state_of(shop), before);
    }
}

}  // namespace
}  // namespace pos::sales
