// The X report, the discrepancy report and the shift history: one rule of expected cash over
// sales, refunds and movements of every method, the report's inclusive bounds, keyset paging
// through rows that share one opening time, and the history's filters.
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "closures/commands.hpp"
#include "closures/queries.hpp"
#include "closures/test_fixture.hpp"
#include "db/migrate.hpp"
#include "support/temp_db.hpp"
#include "wire/codec.hpp"

namespace pos::closures {
namespace {

using namespace testing;

// Both manager reports answer with this same text, whether a cashier or nobody is logged in.
constexpr const char* kReportsAuthFailed = "Authentication failed";

// Shift A (closed, counted 1650) carries every method, refunds included; shift B (open) has
// figures of its own that must not leak into A's.
struct Fixture {
    TestApp app;
    SessionUser cashier, manager;
    std::string period, a, b;

    // The order of logins matters: the manager logs in last and stays the current user, so tests
    // that read the manager reports need no login of their own. A test about a cashier or about
    // nobody has to switch first.
    Fixture() {
        cashier = app.login_cashier("Jana");
        period = add_period(app, "2026", "Rok 2026");
        a = open_shift(app, cashier.id, period, "2026-03-01T08:00:00Z", 1000)["id"];
        EXPECT_TRUE(add_movement(app, a, cashier.id, "IN", 500).ok);
        EXPECT_TRUE(add_movement(app, a, cashier.id, "IN", 70).ok);
        EXPECT_TRUE(add_movement(app, a, cashier.id, "OUT", 200).ok);
        // Negative amounts go with the refund flag. By method the five sales come to CASH 300 -
        // 100 + 120 = 320, CARD 400, CREDIT 50, QR 250 and VOUCHER 150 - 30 = 120.
        add_sale(app, a, cashier.id, {{"CASH", 300}});
        add_sale(app, a, cashier.id, {{"CASH", -100}}, true);
        add_sale(app, a, cashier.id, {{"CARD", 400}, {"VOUCHER", 150}});
        add_sale(app, a, cashier.id, {{"QR", 250}, {"CREDIT", 50}, {"CASH", 120}});
        add_sale(app, a, cashier.id, {{"VOUCHER", -30}}, true);
        EXPECT_TRUE(close_shift(app, a, cashier.id, 1650, "2026-03-01T18:00:00Z").ok);
        b = open_shift(app, cashier.id, period, "2026-03-02T08:00:00Z", 0)["id"];
        // 999 in cash and a withdrawal of 10 are amounts that shift A has nowhere, so a query that
        // forgot the shift id would show up in A's figures at once.
        add_sale(app, b, cashier.id, {{"CASH", 999}});
        EXPECT_TRUE(add_movement(app, b, cashier.id, "OUT", 10).ok);
        manager = app.login_manager("Petr");
    }
};

// Only the cash part of the sales counts: 1000 + 320 + 570 - 200 = 1690. With 1650 counted at
// closing, the discrepancy is -40.
constexpr std::int64_t kExpectedA = 1000 + (300 - 100 + 120) + (500 + 70) - 200;  // 1690

TEST(XReport, SumsEveryMethodWithRefundsNegative) {
    Fixture f;
    auto r = f.app.call("get_x_report_summary", {{"closureId", f.a}});
    ASSERT_TRUE(r.ok) << r.json;
    // The total of the sales is 1140, and so is the sum over the methods (320 + 400 + 50 + 250 +
    // 120), since each sale here is paid in full. The two figures come from separate queries, one
    // over sales and one over allocations, so this also checks them against each other.
    json expected = {
        {"closure",
         {{"id", f.a},
          {"sequenceNumber", "C-DEV1-2026-0001"},
          {"status", "CLOSED"},
          {"openedAt", "2026-03-01T08:00:00Z"},
          {"closedAt", "2026-03-01T18:00:00Z"},
          {"openedBy", {{"id", f.cashier.id}, {"name", "Jana"}}},
          {"fiscalPeriod", {{"id", f.period}, {"name", "Rok 2026"}}},
          {"closedBy", {{"id", f.cashier.id}, {"name", "Jana"}}},
          {"startingCash", 1000},
          {"actualCash", 1650}}},
        {"totalSales", 300 - 100 + 550 + 420 - 30},
        {"paymentsByMethod", {{"CASH", 320}, {"CARD", 400}, {"CREDIT", 50}, {"QR", 250}, {"VOUCHER", 120}}},
        {"cashIn", 570},
        {"cashOut", 200},
        {"expectedCash", kExpectedA}};
    EXPECT_EQ(r.json, expected);
    // The reply text keeps the records' key order, the methods in their own order.
    auto text = wire::dump(wire::write(*fetch_closure_report(*f.app.db(), ClosureId(f.a))));
    // rfind with position 0 looks at the very start of the text only, which makes it a prefix
    // check: closure must be the first key and id the first one inside it.
    EXPECT_EQ(text.rfind(R"({"closure":{"id":")", 0), 0u) << text;
    // The fragment joins the last four keys without a gap and ends with the closing brace, so a
    // key added between them or after expectedCash breaks it.
    EXPECT_NE(text.find(R"("paymentsByMethod":{"CASH":320,"CARD":400,"CREDIT":50,"QR":250,"VOUCHER":120},)"
                        R"("cashIn":570,"cashOut":200,"expectedCash":1690})"),
              std::string::npos)
        << text;
}

TEST(XReport, AnOpenShiftAndAnEmptyOneAndAnUnknownId) {
    Fixture f;
    f.app.log_out();  // the X report needs no login
    auto open = f.app.call("get_x_report_summary", {{"closureId", f.b}});
    ASSERT_TRUE(open.ok) << open.json;
    // Here a missing count stays null, unlike in the history, which writes 0 for an open shift.
    EXPECT_TRUE(open.json["closure"]["closedAt"].is_null());
    EXPECT_TRUE(open.json["closure"]["closedBy"].is_null());
    EXPECT_TRUE(open.json["closure"]["actualCash"].is_null());
    // Methods nobody paid with are still present with 0, so a reader of the reply can rely on all
    // five keys.
    EXPECT_EQ(open.json["paymentsByMethod"],
              json({{"CASH", 999}, {"CARD", 0}, {"CREDIT", 0}, {"QR", 0}, {"VOUCHER", 0}}));
    // Starting cash 0 + 999 in cash - 10 withdrawn = 989.
    EXPECT_EQ(open.json["expectedCash"], 989);

    auto unknown = f.app.call("get_x_report_summary", {{"closureId", "no-such-shift"}});
    ASSERT_TRUE(unknown.ok) << unknown.json;
    // An unknown id is a successful call with a null result, not an error.
    EXPECT_TRUE(unknown.json.is_null());
}

// Three commands build this figure with queries of their own. Reading the same shift through each
// of them catches a change made to one query and forgotten in another.
TEST(ExpectedCash, AgreesBetweenXReportDiscrepancyReportAndHistory) {
    Fixture f;
    auto x = f.app.call("get_x_report_summary", {{"closureId", f.a}});
    // The range spans nearly the whole year, so shift B can be missing from the answer only
    // because it is still open, not because of its dates.
    auto report =
        f.app.call("get_discrepancy_report", {{"from", "2026-01-01T00:00:00Z"}, {"to", "2026-12-31T00:00:00Z"}});
    auto history =
        f.app.call("search_closures",
                   {{"filter", {{"dateFrom", nullptr}, {"dateTo", nullptr}}}, {"cursor", nullptr}, {"limit", 20}});
    ASSERT_TRUE(x.ok && report.ok && history.ok) << x.json << report.json << history.json;
    EXPECT_EQ(x.json["expectedCash"], kExpectedA);

    ASSERT_EQ(report.json.size(), 1u) << "the open shift is not reported";
    EXPECT_EQ(report.json[0], json({{"closureId", f.a},
                                    {"sequenceNumber", "C-DEV1-2026-0001"},
                                    {"closedAt", "2026-03-01T18:00:00Z"},
                                    {"cashierId", f.cashier.id},
                                    {"cashierName", "Jana"},
                                    {"expectedCash", kExpectedA},
                                    {"actualCash", 1650},
                                    {"discrepancy", 1650 - kExpectedA}}));

    ASSERT_EQ(history.json["items"].size(), 2u);
    EXPECT_TRUE(history.json["nextCursor"].is_null());
    // The newest opening comes first, so shift B of 2 March precedes shift A of 1 March.
    const auto& open = history.json["items"][0];
    const auto& closed = history.json["items"][1];
    EXPECT_EQ(open["id"], f.b);
    // The 0 is a placeholder for a count not made yet. The null discrepancy on the next line is
    // what tells it from a drawer counted as empty.
    EXPECT_EQ(open["actualCash"], 0);
    EXPECT_TRUE(open["discrepancy"].is_null());
    EXPECT_TRUE(open["closedBy"].is_null());
    EXPECT_EQ(closed["id"], f.a);
    // 1650 counted - 1690 expected = -40; a negative figure means that cash is short.
    EXPECT_EQ(closed["discrepancy"], 1650 - kExpectedA);
    EXPECT_EQ(closed["closedBy"], json({{"id", f.cashier.id}, {"name", "Jana"}}));
    EXPECT_EQ(closed["fiscalPeriod"], json({{"id", f.period}, {"name", "Rok 2026"}}));
    // The list writes an open shift's count as 0, its discrepancy as null, keys in record order.
    auto page = search_closures(f.app.state(), ClosureSearchQuery{}, std::nullopt, 20);
    auto text = wire::dump(wire::write(page.items.at(0)));
    // No expectedCash key stands between these four, and discrepancy closes the record. The item
    // is taken by at(0), the open shift, as it was opened last.
    EXPECT_NE(text.find(R"("closedBy":null,"startingCash":0,"actualCash":0,"discrepancy":null})"), std::string::npos)
        << text;
}

// The largest amounts a request may carry, summed in one shift, stay exact integers in all three
// reports: starting cash, a deposit, a negative withdrawal (it adds; one stored before such
// withdrawals were refused) and a cash sale, each at the bound, counted at minus the bound.
TEST(ExpectedCash, AmountsAtTheBoundSumExactlyInEveryReport) {
    constexpr std::int64_t kMax = 999'999'999'999;
    // The four parts are kMax to start, kMax deposited, kMax in cash sales and a withdrawal of
    // -kMax, and subtracting that last one adds it: 3,999,999,999,996 in all.
    constexpr std::int64_t kExpected = 4 * kMax;
    // The count lies at the opposite end, so the discrepancy is -kMax - 4 * kMax =
    // -4,999,999,999,995, the widest result these bounds can give here.
    constexpr std::int64_t kCounted = -kMax;
    TestApp app;
    auto cashier = app.login_cashier("Jana");
    auto period = add_period(app);
    std::string shift = open_shift(app, cashier.id, period, "2026-03-01T08:00:00Z", kMax)["id"];
    ASSERT_TRUE(add_movement(app, shift, cashier.id, "IN", kMax).ok);
    // The row goes straight into the table because the command refuses a negative withdrawal.
    // Reports must still read such rows as they are stored.
    app.db()->exec(
        "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
        "VALUES ('m-old', 'OUT-DEV1-2026-0001', 'OUT', ?, 'oprava', '2026-03-01T09:00:00Z', ?, ?)",
        -kMax, cashier.id, shift);
    add_sale(app, shift, cashier.id, {{"CASH", kMax}});

    // Read once while the shift is open and again after closing; closing must not change the
    // expected cash.
    auto open = app.call("get_x_report_summary", {{"closureId", shift}});
    ASSERT_TRUE(open.ok) << open.json;
    EXPECT_EQ(open.json["expectedCash"], kExpected);
    ASSERT_TRUE(close_shift(app, shift, cashier.id, kCounted).ok);
    // The X report works without a login, but the history and the discrepancy report further down
    // need a manager.
    app.login_manager("Petr");

    auto x = app.call("get_x_report_summary", {{"closureId", shift}});
    ASSERT_TRUE(x.ok) << x.json;
    EXPECT_EQ(x.json["closure"]["startingCash"], kMax);
    EXPECT_EQ(x.json["cashIn"], kMax);
    // The figure is shown with its stored sign; only the expected cash subtracts it.
    EXPECT_EQ(x.json["cashOut"], -kMax);
    EXPECT_EQ(x.json["paymentsByMethod"]["CASH"], kMax);
    EXPECT_EQ(x.json["expectedCash"], kExpected);
    // A floating-point number of the same value would pass the comparison above, so the type is
    // checked on its own.
    EXPECT_TRUE(x.json["expectedCash"].is_number_integer());

    auto history =
        app.call("search_closures",
                 {{"filter", {{"dateFrom", nullptr}, {"dateTo", nullptr}}}, {"cursor", nullptr}, {"limit", 20}});
    ASSERT_TRUE(history.ok) << history.json;
    ASSERT_EQ(history.json["items"].size(), 1u);
    EXPECT_EQ(history.json["items"][0]["startingCash"], kMax);
    EXPECT_EQ(history.json["items"][0]["actualCash"], kCounted);
    EXPECT_EQ(history.json["items"][0]["discrepancy"], kCounted - kExpected);
    EXPECT_TRUE(history.json["items"][0]["discrepancy"].is_number_integer());

    // close_shift got no closing time above, so this range relies on the helper's default falling
    // in March 2026.
    auto report =
        app.call("get_discrepancy_report", {{"from", "2026-03-01T00:00:00Z"}, {"to", "2026-03-31T23:59:59Z"}});
    ASSERT_TRUE(report.ok) << report.json;
    ASSERT_EQ(report.json.size(), 1u);
    EXPECT_EQ(report.json[0]["expectedCash"], kExpected);
    EXPECT_EQ(report.json[0]["actualCash"], kCounted);
    EXPECT_EQ(report.json[0]["discrepancy"], kCounted - kExpected);
}

// A shift stored before amounts were bounded may hold figures whose sum no 64-bit integer holds:
// each report over it fails with the Czech text, and the register keeps running.
TEST(ExpectedCash, ASumBeyondSixtyFourBitsFailsTheReportNotTheProcess) {
    // All three reports must give exactly this text, so an overflow reads the same wherever it is
    // met.
    constexpr const char* kSumOutOfRange = "Součet částek je mimo rozsah, který pokladna dokáže uložit.";
    TestApp app;
    auto cashier = app.login_cashier("Jana");
    auto period = add_period(app);
    std::string shift = open_shift(app, cashier.id, period, "2026-03-01T08:00:00Z", 0)["id"];
    ASSERT_TRUE(add_movement(app, shift, cashier.id, "IN", 5000).ok);
    // The shift is closed while its figures are still small; the huge amount is written into the
    // row only afterwards.
    ASSERT_TRUE(close_shift(app, shift, cashier.id, 0).ok);
    // This is the largest signed 64-bit integer. The deposit of 5000 then pushes the sum past it,
    // whereas a shift with nothing added would still fit.
    app.db()->exec("UPDATE closures SET starting_cash = 9223372036854775807 WHERE id = ?", shift);
    app.login_manager("Petr");

    EXPECT_EQ(app.call("get_x_report_summary", {{"closureId", shift}}).error(), kSumOutOfRange);
    // One shift that cannot be summed fails the whole page, not just its own row.
    EXPECT_EQ(app.call("search_closures",
                       {{"filter", {{"dateFrom", nullptr}, {"dateTo", nullptr}}}, {"cursor", nullptr}, {"limit", 20}})
                  .error(),
              kSumOutOfRange);
    EXPECT_EQ(
        app.call("get_discrepancy_report", {{"from", "2026-03-01T00:00:00Z"}, {"to", "2026-03-31T23:59:59Z"}}).error(),
        kSumOutOfRange);
    // The shift itself still reads.
    EXPECT_TRUE(app.call("find_active_closure").ok);
}

TEST(ManagerReads, RefuseACashierAndNobody) {
    Fixture f;
    // Both argument sets are valid, so a refusal can come only from the missing role and not from
    // the arguments.
    json report_args = {{"from", "2026-01-01T00:00:00Z"}, {"to", "2026-12-31T00:00:00Z"}};
    json search_args = {{"filter", {{"dateFrom", nullptr}, {"dateTo", nullptr}}}, {"cursor", nullptr}, {"limit", 20}};
    // The fixture leaves the manager logged in, so the cashier has to be logged in again before
    // the first refusal can be seen.
    f.app.login(f.cashier);
    EXPECT_EQ(f.app.call("get_discrepancy_report", report_args).error(), kReportsAuthFailed);
    EXPECT_EQ(f.app.call("search_closures", search_args).error(), kReportsAuthFailed);
    f.app.log_out();
    EXPECT_EQ(f.app.call("get_discrepancy_report", report_args).error(), kReportsAuthFailed);
    EXPECT_EQ(f.app.call("search_closures", search_args).error(), kReportsAuthFailed);
}

// Closed shifts written straight into the table, closing at 10:00 on days 1..5 of March.
std::string insert_shift(TestApp& app, const std::string& period, const std::string& number,
                         const std::string& opened_at, const std::string& opened_by,
                         const std::optional<std::string>& closed_at = std::nullopt,
                         const std::optional<std::string>& closed_by = std::nullopt, std::int64_t starting = 0,
                         std::optional<std::int64_t> actual = std::nullopt) {
    // Writing the row directly skips the commands and their rules, so a test can choose any
    // number, time or count. The status follows from closed_at: with a closing time the shift is
    // CLOSED, without one it is OPEN, so the two columns cannot disagree.
    std::string id = new_id();
    app.db()->exec(
        "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, "
        "fiscal_period_id, closed_by, starting_cash, actual_cash) VALUES (:id, :sequence_number, :status, "
        ":opened_at, :closed_at, :opened_by, :fiscal_period_id, :closed_by, :starting_cash, :actual_cash)",
        db::arg(":id", id), db::arg(":sequence_number", number), db::arg(":status", closed_at ? "CLOSED" : "OPEN"),
        db::arg(":opened_at", opened_at), db::arg(":closed_at", closed_at), db::arg(":opened_by", opened_by),
        db::arg(":fiscal_period_id", period), db::arg(":closed_by", closed_by), db::arg(":starting_cash", starting),
        db::arg(":actual_cash", actual));
    return id;
}

// One range of the discrepancy report with the closing days it must list. The days are compared as
// a sequence, so their order counts too.
struct BoundsCase {
    const char* label;
    const char* from;
    const char* to;
    std::vector<int> days;  // closing days listed, newest first
};

class DiscrepancyReportBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(DiscrepancyReportBounds, ListsClosedShiftsInTheHalfOpenRange) {
    const auto& c = GetParam();
    TestApp app;
    auto manager = app.login_manager();
    auto period = add_period(app);
    for (int day = 1; day <= 5; ++day) {
        std::string at = "2026-03-0" + std::to_string(day) + "T10:00:00Z";
        // Without sales or movements the expected cash is the starting 100. Counting 100 + day
        // makes the discrepancy equal to the day, so each row can be recognised by its figure.
        insert_shift(app, period, "C-" + std::to_string(day), "2026-03-0" + std::to_string(day) + "T08:00:00Z",
                     manager.id, at, manager.id, 100, 100 + day);
    }
    // Opened inside every range, never closed: never reported.
    insert_shift(app, period, "C-open", "2026-03-03T12:00:00Z", manager.id);
    auto r = app.call("get_discrepancy_report", {{"from", c.from}, {"to", c.to}});
    ASSERT_TRUE(r.ok) << r.json;
    std::vector<int> days;
    for (const auto& item : r.json) {
        // Dropping the two characters "C-" leaves the day, so "C-3" gives 3. The open shift's
        // "C-open" would make stoi throw, so it could not slip through unnoticed.
        days.push_back(std::stoi(item["sequenceNumber"].get<std::string>().substr(2)));
        // For day 3 this is 103 counted - 100 expected = 3.
        EXPECT_EQ(item["discrepancy"], days.back());
    }
    EXPECT_EQ(days, c.days);
}

// With both bounds hit exactly, day 2 closes at the start and is listed, day 4 closes at the end
// and is not, which leaves 3 and 2. Moving the start one second later drops day 2 as well. The
// last argument turns each label into part of the test's name, so labels must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscrepancyReportBounds,
    ::testing::Values(
        // The end is excluded, as the VAT report's is: a shift closed at it is the next range's.
        BoundsCase{"both_bounds_hit_exactly", "2026-03-02T10:00:00Z", "2026-03-04T10:00:00Z", {3, 2}},
        BoundsCase{"fraction_written_with_zeros", "2026-03-02T10:00:00.000Z", "2026-03-04T10:00:00.000Z", {3, 2}},
        BoundsCase{"just_inside", "2026-03-02T10:00:01Z", "2026-03-04T09:59:59Z", {3}},
        BoundsCase{"whole_month", "2026-03-01T00:00:00Z", "2026-03-31T23:59:59Z", {5, 4, 3, 2, 1}},
        BoundsCase{"nothing", "2026-04-01T00:00:00Z", "2026-04-30T23:59:59Z", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DiscrepancyReport, ABoundThatIsNotATimeIsAnArgumentError) {
    TestApp app;
    app.login_manager();
    // "2026-03-01" is a date without a time of day, which is not enough for a bound. The other
    // argument is valid, so the error has to name `from`.
    auto r = app.call("get_discrepancy_report", {{"from", "2026-03-01"}, {"to", "2026-03-31T23:59:59Z"}});
    EXPECT_FALSE(r.ok);
    // Only the beginning is compared; the reason after the colon may change its wording without
    // breaking this.
    EXPECT_EQ(r.error().rfind("invalid args `from` for command `get_discrepancy_report`: ", 0), 0u) << r.error();
}

json history_page(TestApp& app, const json& filter, const json& cursor, std::int64_t limit) {
    auto r = app.call("search_closures", {{"filter", filter}, {"cursor", cursor}, {"limit", limit}});
    // EXPECT is used here because ASSERT returns without a value and so cannot stand in a function
    // that returns one. After a failed call the error's JSON is returned and the caller's own
    // checks go on with it.
    EXPECT_TRUE(r.ok) << r.json;
    return r.json;
}

// Both date keys must be there even when nothing is filtered; null stands for no bound.
const json kNoFilter = {{"dateFrom", nullptr}, {"dateTo", nullptr}};

// Paging by opening time alone would skip or repeat shifts when a page ends among equal times, so
// the id has to decide between them.
TEST(SearchClosures, PagesOf20Through45ShiftsSharingOneOpeningTime) {
    TestApp app;
    auto manager = app.login_manager();
    auto period = add_period(app);
    std::vector<std::string> all;
    for (int i = 0; i < 45; ++i) {
        // 30 shifts share one opening time, so pages end inside the group.
        std::string at = i < 30 ? "2026-03-10T08:00:00Z" : "2026-03-0" + std::to_string(i % 9 + 1) + "T08:00:00Z";
        // The 15 shifts outside the group open on 1 to 9 March, all before the tenth, so they
        // follow it in the list. The first page lies wholly in the group, the second takes its
        // last 10 and 10 older shifts, the third the remaining 5.
        all.push_back(insert_shift(app, period, "C-" + std::to_string(i), at, manager.id, "2026-03-20T08:00:00Z",
                                   manager.id, 0, 0));
    }
    std::vector<std::size_t> sizes;
    std::vector<std::string> seen;
    json cursor = nullptr;
    // Kept outside the loop so that the first row of a page is also compared with the last row of
    // the page before.
    std::string last_key;
    do {
        auto page = history_page(app, kNoFilter, cursor, 20);
        sizes.push_back(page["items"].size());
        for (const auto& item : page["items"]) {
            // The opening times here are all written in the same form and length, so comparing the
            // joined text orders by time first and by id second.
            std::string key = item["openedAt"].get<std::string>() + "|" + item["id"].get<std::string>();
            if (!last_key.empty()) {
                EXPECT_LT(key, last_key) << "newest first, then id descending";
            }
            last_key = key;
            seen.push_back(item["id"]);
        }
        // The loop ends at the null cursor. The limit of five pages stops it if a cursor never
        // runs out or keeps pointing at the same place.
        cursor = page["nextCursor"];
    } while (!cursor.is_null() && sizes.size() < 5);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
    // Equal sets show that no shift is missing, but they would hide one listed twice. The count on
    // the next line rules that out.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>(all.begin(), all.end()));
    EXPECT_EQ(seen.size(), 45u);
}

// Shifts opened with a local offset keep it in the stored text; the cursor must continue the
// text order the rows are sorted in, not an instant written in UTC.
TEST(SearchClosures, PagesThroughShiftsStoredWithALocalOffset) {
    TestApp app;
    auto manager = app.login_manager();
    auto period = add_period(app);
    std::set<std::string> all;
    for (int i = 0; i < 25; ++i)
        all.insert(insert_shift(app, period, "C-" + std::to_string(i),
                                i < 22 ? "2026-03-10T09:00:00+01:00" : "2026-03-10T08:30:00+01:00", manager.id,
                                "2026-03-20T08:00:00Z", manager.id, 0, 0));
    // 22 shifts share 09:00+01:00, so this page ends inside that group with two of them left;
    // together with the three of 08:30+01:00 they make the second page. A cursor rewritten as
    // 08:00:00Z would sort below both stored texts, and the second page would come back empty.
    auto first = history_page(app, kNoFilter, nullptr, 20);
    ASSERT_EQ(first["items"].size(), 20u);
    auto second = history_page(app, kNoFilter, first["nextCursor"], 20);
    std::set<std::string> seen;
    for (const auto* page : {&first, &second})
        for (const auto& item : (*page)["items"]) seen.insert(item["id"].get<std::string>());
    EXPECT_EQ(second["items"].size(), 5u);
    EXPECT_TRUE(second["nextCursor"].is_null());
    // 25 ids in the set from pages of 20 and 5 also mean that no shift was listed twice.
    EXPECT_EQ(seen, all);
}

TEST(SearchClosures, LimitAndCursorEdges) {
    TestApp app;
    auto manager = app.login_manager();
    auto period = add_period(app);
    for (int i = 0; i < 3; ++i)
        insert_shift(app, period, "C-" + std::to_string(i), "2026-03-10T08:00:00Z", manager.id, "2026-03-10T18:00:00Z",
                     manager.id, 0, 0);
    // A limit of 0 gives an empty page with no cursor, so a caller that follows cursors stops at
    // once.
    EXPECT_EQ(history_page(app, kNoFilter, nullptr, 0), json({{"items", json::array()}, {"nextCursor", nullptr}}));
    auto bad_cursor = history_page(app, kNoFilter, "yesterday|zzz", 5);
    EXPECT_EQ(bad_cursor["items"].size(), 3u) << "an unreadable cursor time is the first page";
    // The page is full, yet nothing follows it. A full page alone must not produce a cursor, or
    // the reader would be sent to an empty one.
    auto exact = history_page(app, kNoFilter, nullptr, 3);
    EXPECT_EQ(exact["items"].size(), 3u);
    EXPECT_TRUE(exact["nextCursor"].is_null());
}

// One filter and the numbers it must list. The users' ids are not known when the cases are built,
// so the filter carries placeholders that the test replaces.
struct FilterCase {
    const char* label;
    json filter;                       // "@jana" / "@petr" stand for the users' ids
    std::vector<std::string> numbers;  // newest opening first
};

class SearchClosuresFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SearchClosuresFilter, Lists) {
    TestApp app;
    auto petr = app.login_manager("Petr");
    auto jana = app.login_cashier("Jana");
    // Creating the cashier made her the current user, so the manager has to log in again before
    // the search.
    app.login(petr);
    auto period = add_period(app);
    insert_shift(app, period, "C-DEV1-2026-0001", "2026-03-01T08:00:00Z", jana.id, "2026-03-01T18:00:00Z", jana.id, 0,
                 0);
    insert_shift(app, period, "C-DEV1-2026-0002", "2026-03-02T08:00:00Z", jana.id, "2026-03-02T18:00:00Z", petr.id, 0,
                 0);
    insert_shift(app, period, "C-DEV1-2026-0003", "2026-03-03T08:00:00Z", petr.id, "2026-03-03T18:00:00Z", petr.id, 0,
                 0);
    // The odd one out: another prefix and device, an underscore in its number, opened by Petr and
    // never closed. The cases use it to show what a filter leaves out.
    insert_shift(app, period, "X_DEV2-2026-0104", "2026-03-04T08:00:00Z", petr.id);
    // A copy, because the parameter itself is constant and the placeholders are replaced below. An
    // empty cashier matches neither placeholder and is passed on as it is.
    json filter = GetParam().filter;
    if (filter.contains("cashier") && filter["cashier"].is_string()) {
        if (filter["cashier"] == "@jana") filter["cashier"] = jana.id;
        if (filter["cashier"] == "@petr") filter["cashier"] = petr.id;
    }
    auto page = history_page(app, filter, nullptr, 20);
    std::vector<std::string> numbers;
    for (const auto& item : page["items"]) numbers.push_back(item["sequenceNumber"]);
    EXPECT_EQ(numbers, GetParam().numbers);
}

// Adds the given keys to a filter whose two dates are null, and a date among them replaces the
// null. A bare {} arrives as a JSON null, which update would reject, hence the check for an
// object.
json f(json extra) {
    json base = {{"dateFrom", nullptr}, {"dateTo", nullptr}};
    if (extra.is_object()) base.update(extra);
    return base;
}

// Both dates include their own moment here, unlike the end of the discrepancy report. Shift 0002
// was opened by Jana and closed by Petr, so it is found under either of them. Empty query and
// cashier texts filter nothing. In the last case "dev1" drops the DEV2 shift, Petr leaves 0003 and
// 0002, and the end date leaves only 0002.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchClosuresFilter,
    ::testing::Values(
        FilterCase{"none", f({}), {"X_DEV2-2026-0104", "C-DEV1-2026-0003", "C-DEV1-2026-0002", "C-DEV1-2026-0001"}},
        FilterCase{
            "lower_case_query", f({{"query", "c-dev1"}}), {"C-DEV1-2026-0003", "C-DEV1-2026-0002", "C-DEV1-2026-0001"}},
        FilterCase{"part_of_number", f({{"query", "0002"}}), {"C-DEV1-2026-0002"}},
        FilterCase{"underscore_keeps_its_pattern_meaning", f({{"query", "x_"}}), {"X_DEV2-2026-0104"}},
        FilterCase{"empty_query",
                   f({{"query", ""}}),
                   {"X_DEV2-2026-0104", "C-DEV1-2026-0003", "C-DEV1-2026-0002", "C-DEV1-2026-0001"}},
        FilterCase{"date_range_inclusive",
                   f({{"dateFrom", "2026-03-02T08:00:00Z"}, {"dateTo", "2026-03-03T08:00:00Z"}}),
                   {"C-DEV1-2026-0003", "C-DEV1-2026-0002"}},
        FilterCase{
            "date_from_only", f({{"dateFrom", "2026-03-03T08:00:00.000Z"}}), {"X_DEV2-2026-0104", "C-DEV1-2026-0003"}},
        FilterCase{"opened_or_closed_by",
                   f({{"cashier", "@petr"}}),
                   {"X_DEV2-2026-0104", "C-DEV1-2026-0003", "C-DEV1-2026-0002"}},
        FilterCase{"cashier_jana", f({{"cashier", "@jana"}}), {"C-DEV1-2026-0002", "C-DEV1-2026-0001"}},
        FilterCase{"empty_cashier",
                   f({{"cashier", ""}}),
                   {"X_DEV2-2026-0104", "C-DEV1-2026-0003", "C-DEV1-2026-0002", "C-DEV1-2026-0001"}},
        FilterCase{"all_together",
                   f({{"query", "dev1"}, {"cashier", "@petr"}, {"dateTo", "2026-03-02T23:00:00Z"}}),
                   {"C-DEV1-2026-0002"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A number's letters beyond ASCII are lowered as the catalogue's names are, in one normal form:
// a prefix of the settings may well be Czech.
TEST(SearchClosures, NumbersAreLoweredAsTheCataloguesNamesAre) {
    TestApp app;
    auto manager = app.login_manager();
    auto period = add_period(app);
    insert_shift(app, period, "SMĚNA-DEV1-2026-0001", "2026-03-01T08:00:00Z", manager.id);
    // SQLite's own LIKE ignores case for ASCII letters only, so Ě and ě meet only if both sides
    // are lowered first. The third query writes ě as e followed by a combining caron; it matches
    // once it is composed into the single letter.
    for (const char* query : {"směna", "SMĚNA-dev1", "sme\u030Cna"}) {
        SCOPED_TRACE(query);
        auto page = history_page(app, f({{"query", query}}), nullptr, 20);
        ASSERT_EQ(page["items"].size(), 1u);
        // The number comes back as it was stored; lowering serves the comparison only.
        EXPECT_EQ(page["items"][0]["sequenceNumber"], "SMĚNA-DEV1-2026-0001");
    }
}

TEST(SearchClosures, AFilterWithoutItsDateKeysIsAnArgumentError) {
    TestApp app;
    app.login_manager();
    auto r = app.call("search_closures", {{"filter", {{"query", "C"}}}, {"cursor", nullptr}, {"limit", 20}});
    EXPECT_FALSE(r.ok);
    // The error has to name the missing key. A key left out is not the same as a key set to null,
    // which is accepted.
    EXPECT_NE(r.error().find("dateFrom"), std::string::npos) << r.error();
}

// Ten shifts a day apart from 1 January 2026 (the last one open), 100 sales paid in cash and
// every third one by card as well, refunds among them, 30 cash movements.
void fill_ten_shifts(db::Pool& pool) {
    // Ids, times and amounts are fixed, with no clock or random value, so two databases filled by
    // this function can be compared text for text. Shift number i has the id c0i, starts with 1000
    // * i and is counted 37 * i higher: c08 starts with 8000 and is counted at 8296. Rows that
    // others refer to are inserted first.
    pool.transaction([](db::Transaction& tx) {
        tx.exec(
            "INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', '!'), "
            "('u2', 'Petr', 'MANAGER', '!')");
        tx.exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES ('fp', '2026', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')");
        // Ten shifts a day apart, the last one open; every sale pays cash and every third
        // one card as well; refunds negative.
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
            "INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, "
            "fiscal_period_id, closed_by, starting_cash, actual_cash) "
            "SELECT printf('c%02d', i), printf('C-DEV1-2026-%04d', i + 1), "
            "CASE WHEN i = 9 THEN 'OPEN' ELSE 'CLOSED' END, "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01 08:00:00', '+' || i || ' days'), "
            "CASE WHEN i = 9 THEN NULL ELSE "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01 18:00:00', '+' || i || ' days') END, "
            "'u' || (i % 2 + 1), 'fp', CASE WHEN i = 9 THEN NULL ELSE 'u1' END, 1000 * i, "
            "CASE WHEN i = 9 THEN NULL ELSE 1000 * i + 37 * i END FROM n");
        // Sale i belongs to shift i % 10, so each shift gets ten. Every seventh sale from s000 on
        // is a refund of -50 and the others come to 100 + i, so s008 is 108 in c08. The shift is
        // set by closure_id alone; the shared timestamp plays no part.
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) SELECT printf('s%03d', i), printf('S-%03d', i), '2026-01-02T12:00:00Z', "
            "CASE WHEN i % 7 = 0 THEN -50 ELSE 100 + i END, "
            "CASE WHEN i % 7 = 0 THEN 'REFUND' ELSE 'SALE' END, 'u1', printf('c%02d', i % 10) FROM n");
        // The cash payment covers the whole total, refunds included, and its id is derived from
        // the sale's: s008 is paid by cash-s008.
        tx.exec(
            "INSERT INTO payments (id, method, amount, timestamp) "
            "SELECT 'cash-' || id, 'CASH', total_amount, timestamp FROM sales");
        // Row ids start at 1 while the sales start at s000, so the card payments belong to s002,
        // s005, s008 and so on, 33 in all. They come on top of the cash and must not enter the
        // expected cash.
        tx.exec(
            "INSERT INTO payments (id, method, amount, timestamp) "
            "SELECT 'card-' || id, 'CARD', 20, timestamp FROM sales WHERE rowid % 3 = 0");
        tx.exec(
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT id, 'cash-' || id, total_amount FROM sales");
        // The sale's id is read back from the payment's: the text from the sixth character of
        // card-s002 on is s002.
        tx.exec(
            "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) "
            "SELECT substr(id, 6), id, 20 FROM payments WHERE method = 'CARD'");
        // Shift i gets the movements i, i + 10 and i + 20, exactly one of which is divisible by 3
        // and so a withdrawal. For c04 these are 40 and 140 in and 240 out, a net of -60.
        tx.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
            "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, "
            "closure_id) SELECT printf('m%02d', i), printf('IN-%02d', i), "
            "CASE WHEN i % 3 = 0 THEN 'OUT' ELSE 'IN' END, 10 * i, 'rozměna', '2026-01-02T10:00:00Z', "
            "'u1', printf('c%02d', i % 10) FROM n");
    });
}

// Shifts stored by the program before the report indexes and the copy of the cash allocations
// existed: the next opening adds them, and the discrepancy report and the shift history answer
// as on a database that had them from its first day.
TEST(ReportIndexes, AnOlderDatabaseGainsThemAndAnswersTheSame) {
    test_support::TempDir dir;
    const auto file = dir.path() / "pos.db";
    const auto steps = db::embedded_migrations();
    // The number of migrations the older database gets before it is filled. Steps added later
    // leave it as it is.
    const std::size_t older = 26;
    // Without further steps after these, the second opening would have nothing to add and the test
    // would prove nothing.
    ASSERT_GT(steps.size(), older);

    // Joins the replies of both reports into one text, so a single comparison covers all their
    // rows, figures, order and cursors.
    auto reads = [](db::PoolHandle pool) {
        AppState state(pool, nullptr);
        state.set_current_user(SessionUser{"u2", "Petr", UserRole::Manager});
        std::string out = wire::to_text(get_discrepancy_report(state, "2026-01-01T00:00:00Z", "2026-12-31T23:59:59Z"));
        // Shifts close at 18:00, so this range holds those of 3 and 4 January; the one of 5
        // January closes after the end.
        out += wire::to_text(get_discrepancy_report(state, "2026-01-03T00:00:00Z", "2026-01-05T10:00:00Z"));
        std::optional<std::string> cursor;
        do {
            // Pages of three take the ten shifts in four steps, so the cursor's query is exercised
            // as well as the first page.
            auto page = search_closures(state, ClosureSearchQuery{}, cursor, 3);
            out += wire::to_text(page);
            cursor = page.nextCursor;
        } while (cursor);
        return out;
    };

    {
        // Opened without init_db, which would bring the schema up to date at once. The assertion
        // below also confirms that no step had run before.
        auto pool = db::Pool::open({file, true});
        {
            auto conn = pool->acquire();
            ASSERT_EQ(db::run_migrations(*conn, steps.first(older)), older);
        }
        // The rows are written under the old schema, so the copy of the cash allocations has to be
        // built from existing data by a later migration.
        fill_ten_shifts(*pool);
        pool->close();
    }
    // Here all the migrations run on an empty database and the rows come afterwards, so the copy
    // is kept up write by write. Both ways must end in the same answers.
    auto from_the_start = db::init_db("sqlite://" + (dir.path() / "new.db").string());
    fill_ten_shifts(*from_the_start);
    const std::string expected = reads(from_the_start);

    auto pool = db::init_db("sqlite://" + file.string());
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
              static_cast<std::int64_t>(steps.size()));
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                      "('idx_closures_closed_at', 'idx_sales_closure_sale', "
                                      "'idx_sale_payments_sale_allocation', 'idx_payments_id_method')"),
              4);
    // One row for each of the 100 sales' cash allocations; the 33 card allocations are not copied.
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM shift_cash_allocations"), 100);
    EXPECT_EQ(reads(pool), expected);
    // Two empty replies would be equal too. This number belongs to the last closed shift, so
    // finding it shows that the compared text holds real rows.
    EXPECT_NE(expected.find("C-DEV1-2026-0009"), std::string::npos);
}

// Expected cash of a shift from the stored rows, summed the plain way: its sales' allocations to
// cash payments and its movements.
std::int64_t plain_expected_cash(db::Pool& pool, const std::string& closure) {
    // Stays away from the copied allocations and from the program's own sums, so it can serve as
    // an independent check of both. Withdrawals are subtracted inside the one sum over movements.
    return pool.one<std::int64_t>(
        "SELECT c.starting_cash "
        "+ (SELECT COALESCE(SUM(sp.allocated_amount), 0) FROM sale_payments sp "
        "   JOIN sales s ON s.id = sp.sale_id JOIN payments p ON p.id = sp.payment_id "
        "   WHERE s.closure_id = c.id AND p.method = 'CASH') "
        "+ (SELECT COALESCE(SUM(CASE WHEN type = 'IN' THEN amount ELSE -amount END), 0) "
        "   FROM cash_movements WHERE closure_id = c.id) FROM closures c WHERE c.id = ?",
        closure);
}

// A month and the whole range read the same copy of the cash allocations: each shift's row is
// the same either way, and its figure is the plain sum.
TEST(DiscrepancyReport, TheWholeRangeAndEachDayAloneGiveTheSameRows) {
    test_support::TempDir dir;
    auto pool = db::init_db("sqlite://" + (dir.path() / "pos.db").string());
    fill_ten_shifts(*pool);
    AppState state(pool, nullptr);
    state.set_current_user(SessionUser{"u2", "Petr", UserRole::Manager});
    const auto whole = get_discrepancy_report(state, "2026-01-01T00:00:00Z", "2026-12-31T23:59:59Z");
    // Nine of the ten shifts are closed; the open c09 has no closing time to fall into a range.
    ASSERT_EQ(whole.size(), 9u);
    for (const auto& row : whole) {
        // The first ten characters of the UTC text are the date, such as 2026-01-03. Shifts close
        // a day apart, so that day's range holds exactly one of them.
        const std::string day = row.closedAt.utc().text().substr(0, 10);
        const auto alone = get_discrepancy_report(state, day + "T00:00:00Z", day + "T23:59:59Z");
        ASSERT_EQ(alone.size(), 1u) << day;
        // Comparing the written text covers every field of the row, not only the expected cash.
        EXPECT_EQ(wire::to_text(alone[0]), wire::to_text(row)) << day;
        EXPECT_EQ(row.expectedCash, plain_expected_cash(*pool, row.closureId.value)) << day;
    }
}

// The copy of the cash allocations follows every change to the rows it is made of, also rows
// written out of order or removed without their dependants, as a connection without foreign
// keys can: afterwards it holds exactly the allocations the plain join finds, and the reports
// give the plain sums.
TEST(DiscrepancyReport, FollowsEveryChangeToAllocationsSalesAndPayments) {
    test_support::TempDir dir;
    const auto file = dir.path() / "pos.db";
    auto pool = db::init_db("sqlite://" + file.string());
    fill_ten_shifts(*pool);
    // The changes reach each of the three source tables in turn. Some take a cash allocation out
    // of the copy (s008 now points to a card payment, cash-s011 becomes a card one), one brings an
    // allocation in (card-s005 becomes cash, 20 more for c05), one alters an amount (s001 from 101
    // to 106) and one moves 104 from c04 to c07.
    const char* changes[] = {
        "UPDATE sale_payments SET allocated_amount = allocated_amount + 5 WHERE sale_id = 's001'",
        "UPDATE sale_payments SET payment_id = 'card-s002' WHERE sale_id = 's008' AND payment_id = 'cash-s008'",
        "UPDATE payments SET method = 'CARD' WHERE id = 'cash-s011'",
        "UPDATE payments SET method = 'CASH' WHERE id = 'card-s005'",
        "UPDATE sales SET closure_id = 'c07' WHERE id = 's004'",
        "DELETE FROM sales WHERE id = 's013'",
        "DELETE FROM payments WHERE id = 'cash-s016'",
        "DELETE FROM sale_payments WHERE sale_id = 's017'",
    };
    for (const char* sql : changes) pool->exec(sql);
    {
        auto conn = db::Connection::open({file});
        // The setting belongs to one connection, so a separate one is opened and the pool's
        // connections keep theirs.
        conn->exec("PRAGMA foreign_keys = OFF");
        // The allocation first, then its payment and its sale; and the other way round.
        conn->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('s900', 'p900', 77)");
        // The allocation of 77 now has its payment but no sale, and so no shift to be counted in.
        // It can enter the copy only with the sale written next.
        conn->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES ('p900', 'CASH', 77, '2026-01-02')");
        conn->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES ('s900', 'S-900', '2026-01-02T12:00:00Z', 77, 'SALE', 'u1', 'c03')");
        // In this order the payment comes last, so writing a payment must pick up an allocation
        // that is already waiting, just as writing a sale must for s900.
        conn->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES ('s901', 'S-901', '2026-01-02T12:00:00Z', 66, 'SALE', 'u1', 'c04')");
        conn->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('s901', 'p901', 66)");
        conn->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES ('p901', 'CASH', 66, '2026-01-02')");
        // Removed without their allocations.
        conn->exec("DELETE FROM sales WHERE id = 's020'");
        // The sale s021 is a refund, so its allocation of -50 stays behind without a payment. If
        // the copy kept it, the expected cash of c01 would be 50 too low.
        conn->exec("DELETE FROM payments WHERE id = 'cash-s021'");
    }
    // The inner joins leave out allocations whose sale or payment is gone, which is the rule the
    // copy has to follow. Ordering by sale and payment makes the two lists comparable row by row.
    const std::string plain =
        "SELECT sp.sale_id, sp.payment_id, s.closure_id, sp.allocated_amount FROM sale_payments sp "
        "JOIN sales s ON s.id = sp.sale_id JOIN payments p ON p.id = sp.payment_id WHERE p.method = 'CASH' "
        "ORDER BY 1, 2";
    using Copy = std::tuple<std::string, std::string, std::string, std::int64_t>;
    EXPECT_EQ(pool->all<Copy>("SELECT sale_id, payment_id, closure_id, allocated_amount FROM shift_cash_allocations "
                              "ORDER BY 1, 2"),
              pool->all<Copy>(plain));

    AppState state(pool, nullptr);
    state.set_current_user(SessionUser{"u2", "Petr", UserRole::Manager});
    const auto whole = get_discrepancy_report(state, "2026-01-01T00:00:00Z", "2026-12-31T23:59:59Z");
    ASSERT_EQ(whole.size(), 9u);
    for (const auto& row : whole)
        EXPECT_EQ(row.expectedCash, plain_expected_cash(*pool, row.closureId.value)) << row.sequenceNumber;
    for (const auto& item : search_closures(state, ClosureSearchQuery{}, std::nullopt, 20).items) {
        // The open shift has no discrepancy to work back from.
        if (!item.discrepancy) continue;
        // The history does not show the expected cash itself, but discrepancy = counted -
        // expected, so counted - discrepancy gives it back.
        EXPECT_EQ(item.actualCash.value_or(0) - *item.discrepancy, plain_expected_cash(*pool, item.id.value))
            << item.sequenceNumber;
    }
}

// Writing a sale copies its own cash allocations and nothing else: the work of the insert, and
// of a change of its shift, does not grow with the cash payments the shop took before (without
// statistics the planner once went through all of them for every sale written).
TEST(DiscrepancyReport, WritingASaleReadsOnlyItsOwnAllocations) {
    test_support::TempDir dir;
    const auto file = dir.path() / "pos.db";
    auto pool = db::init_db("sqlite://" + file.string());
    fill_ten_shifts(*pool);
    // The statements are measured through the raw SQLite handle of a connection of their own.
    auto conn = db::Connection::open({file});
    // The virtual machine's steps of one statement, its triggers included.
    auto steps = [&](const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(conn->handle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // These statements return no rows, so a single step runs each to its end, and anything
        // other than SQLITE_DONE is an error.
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(conn->handle());
        // Must be read before the statement is finalized. The statement was prepared just now, so
        // the counter holds this one run.
        const int n = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
        sqlite3_finalize(stmt);
        return n;
    };
    // Measures two writes of one sale: the insert, when it has no allocation yet, and the move to
    // another shift, when its copied allocation has to move along. The payment and the allocation
    // are written in between without being measured.
    auto write_sale = [&](const std::string& id) {
        pool->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', 50, '2026-01-05')",
                   "pay-" + id);
        const int inserted = steps(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES ('" +
            id + "', 'S-" + id + "', '2026-01-05T12:00:00Z', 50, 'SALE', 'u1', 'c05')");
        pool->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, 50)", id,
                   "pay-" + id);
        const int moved = steps("UPDATE sales SET closure_id = 'c06' WHERE id = '" + id + "'");
        return std::pair(inserted, moved);
    };
    const auto few = write_sale("s800");
    // 3000 cash payments that belong to no sale. A statement that searched the payments by method
    // would have to pass through all of them.
    pool->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO payments (id, method, amount, timestamp) SELECT 'old-' || i, 'CASH', 100, '2025-06-01' FROM n");
    const auto many = write_sale("s801");
    // The counts must be equal, not merely close: a step count does not vary with the machine's
    // speed, so reading even a few of the added rows would show.
    EXPECT_EQ(many, few);
    // Equal counts would also come from writes that copied nothing. Both allocations standing
    // under c06 show that the copy was made and followed the move.
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM shift_cash_allocations WHERE sale_id IN ('s800', 's801') "
                                      "AND closure_id = 'c06'"),
              2);
}

}  // namespace
}  // namespace pos::closures
