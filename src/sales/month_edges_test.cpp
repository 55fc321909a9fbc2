// Records at the first instant of a month, stored in every form the register has written
// (fractions of any width, a numeric offset, whole seconds), land in exactly one month of the
// VAT report, the sale history, the discrepancy report and the shift and cash movement
// histories: the one their instant lies in.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart/receipt_fixture.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::sales {
namespace {

using nlohmann::json;
using test_support::TestApp;

// April 2026 in Prague as the month pickers send it: from its first instant to May's.
constexpr const char* kMarchFrom = "2026-02-28T23:00:00.000Z";
constexpr const char* kAprilFrom = "2026-03-31T22:00:00.000Z";
constexpr const char* kMayFrom = "2026-04-30T22:00:00.000Z";

struct Edge {
    const char* stored;  // the record's time as it stands in its column
    bool april;          // else March
};

const std::vector<Edge>& edges() {
    static const std::vector<Edge> all = {
        {"2026-03-31T21:59:59.999999999Z", false},  // 1 ns before April
        {"2026-03-31T22:00:00Z", true},             // exactly, whole second
        {"2026-03-31T22:00:00.000Z", true},         // exactly, as the page writes times
        {"2026-03-31T22:00:00.0004Z", true},        // +0.4 ms
        {"2026-03-31T22:00:00.4Z", true},           // +0.4 s
        {"2026-04-01T00:00:00.0004+02:00", true},   // +0.4 ms, with the offset it was sent with
        {"2026-03-31T23:59:59.9999+02:00", false},  // 0.1 ms before, with an offset
        {"2026-04-30T21:59:59.9999Z", true},        // April's last 0.1 ms
        {"2026-04-30T22:00:00.0004Z", false},       // May: in neither report asked for here
    };
    return all;
}

bool in_march(const Edge& e) { return !e.april && std::string(e.stored) < "2026-04-15"; }

struct Month {
    const char* name;
    const char* from;
    const char* to;
    const char* last;  // the month's last instant, for the histories' inclusive ends
    bool april;
};
constexpr Month kMonths[] = {{"March", kMarchFrom, kAprilFrom, "2026-03-31T21:59:59.999999999Z", false},
                             {"April", kAprilFrom, kMayFrom, "2026-04-30T23:59:59.999999999+02:00", true}};

bool belongs(const Edge& e, const Month& m) { return m.april ? e.april : in_march(e); }

TEST(MonthEdges, EachRecordLandsInTheMonthOfItsInstant) {
    TestApp app;
    const SessionUser manager = app.login_manager("Petr");
    app.db()->exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "VALUES ('f', '2026', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')");
    // The shift the receipts are booked in (the receipts' fixture names it 'z').
    app.db()->exec(
        "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
        "VALUES ('z', 'UZ-01-2026-0001', 'OPEN', '2026-03-01T08:00:00Z', ?, 'f', 0)",
        manager.id);
    cart::testing::Receipts receipts(app.db_file());
    std::vector<std::string> sale_ids, shift_ids;
    for (std::size_t i = 0; i < edges().size(); ++i) {
        const Edge& e = edges()[i];
        const std::int64_t amount = std::int64_t{1} << i;  // each record's own bit in the sums
        const std::string sale = receipts.sale({.cashier = manager.id, .timestamp = e.stored});
        receipts.line(sale, "PRODUCT", "p", "Káva", 1, amount, 21.0);
        sale_ids.push_back(sale);
        const std::string shift = new_id();
        app.db()->exec(
            "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, closed_by, "
            "fiscal_period_id, starting_cash, actual_cash) "
            "VALUES (:id, :number, 'CLOSED', :at, :at, :user, :user, 'f', 0, :cash)",
            db::arg(":id", shift), db::arg(":number", "UZ-" + std::to_string(i)), db::arg(":at", e.stored),
            db::arg(":user", manager.id), db::arg(":cash", amount));
        shift_ids.push_back(shift);
        app.db()->exec(
            "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
            "VALUES (:id, :number, 'IN', :amount, 'drobné', :at, :user, :shift)",
            db::arg(":id", new_id()), db::arg(":number", "VKL-" + std::to_string(i)), db::arg(":amount", amount),
            db::arg(":at", e.stored), db::arg(":user", manager.id), db::arg(":shift", shift));
    }
    // The shift of the receipts, opened long before, is no record of these months.
    app.db()->exec("UPDATE closures SET opened_at = '2026-01-15T08:00:00Z' WHERE id = 'z'");

    for (const Month& m : kMonths) {
        SCOPED_TRACE(m.name);
        std::int64_t gross = 0;
        std::set<std::string> sales, shifts;
        for (std::size_t i = 0; i < edges().size(); ++i) {
            if (!belongs(edges()[i], m)) continue;
            gross += std::int64_t{1} << i;
            sales.insert(sale_ids[i]);
            shifts.insert(shift_ids[i]);
        }

        auto tax = app.call("get_tax_report", {{"from", m.from}, {"to", m.to}});
        ASSERT_TRUE(tax.ok) << tax.json;
        EXPECT_EQ(tax.json, json::array({{{"taxRate", 21.0}, {"grossAmount", gross}}}));

        auto found = app.call("search_sales", {{"filter",
                                                {{"query", nullptr},
                                                 {"dateFrom", m.from},
                                                 {"dateTo", m.to},
                                                 {"cashier", nullptr},
                                                 {"customer", nullptr}}},
                                               {"cursor", nullptr},
                                               {"limit", 50}});
        ASSERT_TRUE(found.ok) << found.json;
        std::set<std::string> listed;
        for (const auto& item : found.json["items"]) listed.insert(item["id"].get<std::string>());
        EXPECT_EQ(listed, sales);

        auto report = app.call("get_discrepancy_report", {{"from", m.from}, {"to", m.to}});
        ASSERT_TRUE(report.ok) << report.json;
        std::set<std::string> closed;
        for (const auto& item : report.json) closed.insert(item["closureId"].get<std::string>());
        EXPECT_EQ(closed, shifts);

        // The shift and cash movement histories, from the month's first to its last instant.
        const json range = {{"query", nullptr}, {"dateFrom", m.from}, {"dateTo", m.last}, {"cashier", nullptr}};
        auto history = app.call("search_closures", {{"filter", range}, {"cursor", nullptr}, {"limit", 50}});
        ASSERT_TRUE(history.ok) << history.json;
        std::set<std::string> opened;
        for (const auto& item : history.json["items"]) opened.insert(item["id"].get<std::string>());
        EXPECT_EQ(opened, shifts);
        json movement_range = range;
        movement_range["movementType"] = nullptr;
        auto movements =
            app.call("search_cash_movements", {{"filter", movement_range}, {"cursor", nullptr}, {"limit", 50}});
        ASSERT_TRUE(movements.ok) << movements.json;
        std::set<std::string> moved;
        for (const auto& item : movements.json["items"]) moved.insert(item["closure"]["id"].get<std::string>());
        EXPECT_EQ(moved, shifts);
    }
}

}  // namespace
}  // namespace pos::sales
