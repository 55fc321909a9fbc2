// Cash deposits and withdrawals through the real dispatcher: numbers per series without gaps
// (also under concurrent calls while another connection writes), the refusals that take no
// number, the open-shift rule, and the paged and per-shift histories with their filters.
#include "cash_movements/commands.hpp"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "closures/sequence.hpp"
#include "closures/test_fixture.hpp"

namespace pos::cash_movements {
namespace {

using namespace closures::testing;

constexpr const char* kAuthFailed = "Authentication failed";
constexpr const char* kNoRows = "no rows returned by a query that expected to return at least one row";

struct Shift {
    TestApp app;
    SessionUser user;
    std::string period, closure;
    Shift() {
        user = app.login_cashier("Jana");
        period = add_period(app, "2026");
        closure = open_shift(app, user.id, period)["id"];
    }
};

TEST(AddCashMovement, RepliesStoresAndAudits) {
    Shift s;
    ASSERT_TRUE(add_movement(s.app, s.closure, s.user.id, "IN", 50000, "Dotace").ok);
    auto r = add_movement(s.app, s.closure, s.user.id, "OUT", 50000, "Výběr do banky", "2025-03-01T12:30:00.500Z");
    ASSERT_TRUE(r.ok) << r.json;
    const std::string id = r.json["id"];
    EXPECT_EQ(r.json.dump(), json({{"id", id},
                                   {"sequenceNumber", "OUT-DEV1-2026-0001"},
                                   {"type", "OUT"},
                                   {"amount", 50000},
                                   {"note", "Výběr do banky"},
                                   {"timestamp", "2025-03-01T12:30:00.5Z"},
                                   {"cashierId", s.user.id},
                                   {"closureId", s.closure}})
                                 .dump());
    auto stored = s.app.db()->one<std::tuple<std::string, std::string, std::int64_t, std::string>>(
        "SELECT sequence_number, type, amount, timestamp FROM cash_movements WHERE id = ?", id);
    EXPECT_EQ(stored, std::make_tuple(std::string("OUT-DEV1-2026-0001"), std::string("OUT"), std::int64_t{50000},
                                      std::string("2025-03-01T12:30:00.5Z")));
    auto entry = s.app.last_audit();
    EXPECT_EQ(entry.action, "CASH_MOVEMENT_ADDED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, json({{"amount", 50000},
                                   {"movementId", id},
                                   {"note", "Výběr do banky"},
                                   {"sequenceNumber", "OUT-DEV1-2026-0001"},
                                   {"type", "OUT"}})
                                 .dump());
    EXPECT_EQ(entry.details->rfind(R"({"amount":50000,"movementId":")", 0), 0u);
}

TEST(AddCashMovement, EachTypeHasItsSeriesAndAnyNoteIsKept) {
    Shift s;
    struct Step {
        const char* type;
        std::int64_t amount;
        const char* note;
        const char* number;
    };
    for (const Step& step : {Step{"IN", 100, "", "IN-DEV1-2026-0001"}, Step{"OUT", 1, "nic", "OUT-DEV1-2026-0001"},
                             Step{"IN", 250, "oprava", "IN-DEV1-2026-0002"}}) {
        auto r = add_movement(s.app, s.closure, s.user.id, step.type, step.amount, step.note);
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["sequenceNumber"], step.number);
        EXPECT_EQ(r.json["amount"], step.amount);
        EXPECT_EQ(r.json["note"], step.note);
    }
}

// A deposit below one haléř lowers the expected cash as a withdrawal would, past the
// withdrawal's cap; a withdrawal below it raises it. Neither is stored or numbered.
TEST(AddCashMovement, NothingOrLessIsRefusedForBothTypes) {
    Shift s;
    ASSERT_TRUE(add_movement(s.app, s.closure, s.user.id, "IN", 100000).ok);
    struct Case {
        const char* type;
        std::int64_t amount;
        std::string refusal;
    };
    for (const Case& c : {
             Case{"IN", -5000000, "Vklad musí být větší než 0,00\u00a0Kč, zadáno -50\u00a0000,00\u00a0Kč."},
             Case{"IN", 0, "Vklad musí být větší než 0,00\u00a0Kč, zadáno 0,00\u00a0Kč."},
             Case{"OUT", -5000000, "Výběr musí být větší než 0,00\u00a0Kč, zadáno -50\u00a0000,00\u00a0Kč."},
             Case{"OUT", 0, "Výběr musí být větší než 0,00\u00a0Kč, zadáno 0,00\u00a0Kč."},
         }) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.amount));
        const auto audits = s.app.audit_count();
        auto r = add_movement(s.app, s.closure, s.user.id, c.type, c.amount);
        EXPECT_EQ(r.error(), c.refusal);
        EXPECT_EQ(s.app.audit_count(), audits);
    }
    EXPECT_EQ(count(s.app, "SELECT COUNT(*) FROM cash_movements"), 1);
    EXPECT_EQ(counter(s.app, "IN-DEV1-2026"), 1);
    EXPECT_EQ(count(s.app, "SELECT COUNT(*) FROM sequences WHERE name = 'OUT-DEV1-2026'"), 0);
    // The drawer is as the one deposit left it, and all of it can still be taken out.
    auto x = s.app.call("get_x_report_summary", {{"closureId", s.closure}});
    ASSERT_TRUE(x.ok) << x.json;
    EXPECT_EQ(x.json["expectedCash"], 100000);
    EXPECT_TRUE(add_movement(s.app, s.closure, s.user.id, "OUT", 100000).ok);
}

struct RefusedCase {
    const char* label;
    int kind;  // 0 nobody logged in, 1 another user named, 2 unknown shift, 3 closed shift, 4 lower-case type
    const char* error;
};

class AddCashMovementRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AddCashMovementRefused, StoresNothingAndTakesNoNumber) {
    const auto& c = GetParam();
    Shift s;
    ASSERT_TRUE(add_movement(s.app, s.closure, s.user.id, "IN", 100).ok);
    std::string named = s.user.id, closure = s.closure, type = "IN";
    if (c.kind == 0) s.app.log_out();
    if (c.kind == 1) named = s.app.login_manager().id, s.app.login(s.user);
    if (c.kind == 2) closure = "no-such-shift";
    if (c.kind == 3) {
        ASSERT_TRUE(close_shift(s.app, s.closure, s.user.id, 0).ok);
    }
    if (c.kind == 4) type = "in";
    auto audits = s.app.audit_count();
    auto r = add_movement(s.app, closure, named, type, 500);
    EXPECT_FALSE(r.ok);
    if (c.error) {
        EXPECT_EQ(r.error(), c.error);
    } else {
        EXPECT_NE(r.error().find("invalid args `data` for command `add_cash_movement`"), std::string::npos)
            << r.error();
    }
    EXPECT_EQ(count(s.app, "SELECT COUNT(*) FROM cash_movements"), 1);
    EXPECT_EQ(counter(s.app, "IN-DEV1-2026"), 1);
    EXPECT_EQ(s.app.audit_count(), audits);
    if (c.kind == 2 || c.kind == 4) {
        // The next deposit takes the next number: nothing was lost.
        s.app.login(s.user);
        EXPECT_EQ(add_movement(s.app, s.closure, s.user.id, "IN", 1).json["sequenceNumber"], "IN-DEV1-2026-0002");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddCashMovementRefused,
                         ::testing::Values(RefusedCase{"nobody_logged_in", 0, kAuthFailed},
                                           RefusedCase{"other_user_named", 1, kAuthFailed},
                                           RefusedCase{"unknown_shift", 2, kNoRows},
                                           RefusedCase{"closed_shift", 3, kClosureNotOpen},
                                           RefusedCase{"lower_case_type", 4, nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

// The drawer holds the starting cash, cash takings and deposits less refunds paid in cash and
// withdrawals; card takings are not in it. A withdrawal of more is refused and takes no number.
TEST(AddCashMovement, WithdrawalFitsTheDrawer) {
    TestApp app;
    auto user = app.login_cashier("Jana");
    auto period = add_period(app);
    const std::string shift = open_shift(app, user.id, period, "2026-03-01T08:00:00Z", 50000)["id"];
    add_sale(app, shift, user.id, {{"CASH", 150000}, {"CARD", 900000}});
    add_sale(app, shift, user.id, {{"CASH", -3300}}, true);
    ASSERT_TRUE(add_movement(app, shift, user.id, "IN", 10000).ok);
    ASSERT_TRUE(add_movement(app, shift, user.id, "OUT", 12000).ok);
    constexpr std::int64_t kInDrawer = 50000 + 150000 - 3300 + 10000 - 12000;  // 194 700: 1 947,00 Kč

    struct Case {
        const char* what;
        std::int64_t amount;
        const char* refusal;  // none: stored
    };
    for (const Case& c : {
             Case{"fifty thousand typed for five hundred", 5000000,
                  "Výběr 50\u00a0000,00\u00a0Kč je vyšší než očekávaná hotovost v pokladně (1\u00a0947,00\u00a0Kč)."},
             Case{"one haléř more than the drawer", kInDrawer + 1,
                  "Výběr 1\u00a0947,01\u00a0Kč je vyšší než očekávaná hotovost v pokladně (1\u00a0947,00\u00a0Kč)."},
             Case{"the whole drawer", kInDrawer, nullptr},
             Case{"anything once it is empty", 1,
                  "Výběr 0,01\u00a0Kč je vyšší než očekávaná hotovost v pokladně (0,00\u00a0Kč)."},
         }) {
        SCOPED_TRACE(c.what);
        const auto before = counter(app, "OUT-DEV1-2026");
        const auto audits = app.audit_count();
        auto r = add_movement(app, shift, user.id, "OUT", c.amount);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(counter(app, "OUT-DEV1-2026"), before + 1);
            continue;
        }
        EXPECT_EQ(r.error(), c.refusal);
        EXPECT_EQ(counter(app, "OUT-DEV1-2026"), before);
        EXPECT_EQ(app.audit_count(), audits);
    }
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM cash_movements WHERE type = 'OUT'"), 2);
    auto x = app.call("get_x_report_summary", {{"closureId", shift}});
    ASSERT_TRUE(x.ok) << x.json;
    EXPECT_EQ(x.json["expectedCash"], 0);
}

TEST(AddCashMovement, ConcurrentCallsGetGaplessNumbersWhileAnotherConnectionWrites) {
    Shift s;
    constexpr int kTasks = 10;
    constexpr int kEach = 5;
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    // Another writer takes the write lock every 2 s and holds it for a while, as a long
    // checkout would.
    std::thread writer([&] {
        auto conn = db::Connection::open({s.app.db_file()});
        while (!done) {
            {
                auto tx = conn->begin();
                tx.exec("UPDATE settings SET company_name = company_name WHERE id = 1");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                tx.commit();
            }
            ++writes;
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<std::thread> tasks;
    std::vector<std::vector<test_support::CallResult>> results(kTasks);
    for (int t = 0; t < kTasks; ++t)
        tasks.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                results[t].push_back(add_movement(s.app, s.closure, s.user.id, "IN", t * 100 + i + 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * (t % 4)));
            }
        });
    for (auto& t : tasks) t.join();
    // Make sure the movements overlapped at least one lock held by the other writer.
    while (writes < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    writer.join();

    std::set<std::string> numbers;
    for (const auto& per_task : results)
        for (const auto& r : per_task) {
            ASSERT_TRUE(r.ok) << r.json;
            numbers.insert(r.json["sequenceNumber"].get<std::string>());
        }
    std::set<std::string> expected;
    for (int n = 1; n <= kTasks * kEach; ++n) expected.insert(closures::sequence_number_text("IN-DEV1-2026", n));
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(counter(s.app, "IN-DEV1-2026"), kTasks * kEach);
    EXPECT_EQ(count(s.app, "SELECT COUNT(DISTINCT sequence_number) FROM cash_movements"), kTasks * kEach);
}

// Movements written straight into the table (the history reads any shift's, open or closed).
std::string insert_movement(TestApp& app, const std::string& closure, const std::string& cashier,
                            const std::string& number, const std::string& type, const std::string& note,
                            const std::string& at) {
    std::string id = new_id();
    app.db()->exec(
        "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, "
        "closure_id) VALUES (:id, :sequence_number, :type, 100, :note, :timestamp, :cashier_id, :closure_id)",
        db::arg(":id", id), db::arg(":sequence_number", number), db::arg(":type", type), db::arg(":note", note),
        db::arg(":timestamp", at), db::arg(":cashier_id", cashier), db::arg(":closure_id", closure));
    return id;
}

json search(TestApp& app, const json& filter, const json& cursor, std::int64_t limit) {
    auto r = app.call("search_cash_movements", {{"filter", filter}, {"cursor", cursor}, {"limit", limit}});
    EXPECT_TRUE(r.ok) << r.json;
    return r.json;
}

json f(json extra) {
    json base = {{"dateFrom", nullptr}, {"dateTo", nullptr}};
    if (extra.is_object()) base.update(extra);
    return base;
}

TEST(SearchCashMovements, PagesOf20Through45RowsSharingOneTime) {
    Shift s;
    std::vector<std::string> all;
    for (int i = 0; i < 45; ++i) {
        std::string at = i < 25 ? "2026-03-01T10:00:00Z" : "2026-03-01T09:" + std::to_string(10 + i) + ":00Z";
        all.push_back(insert_movement(s.app, s.closure, s.user.id, "IN-" + std::to_string(i), "IN", "x", at));
    }
    s.app.log_out();  // no login needed
    std::vector<std::size_t> sizes;
    std::vector<std::string> seen;
    json cursor = nullptr;
    do {
        auto page = search(s.app, f({}), cursor, 20);
        sizes.push_back(page["items"].size());
        for (const auto& item : page["items"]) seen.push_back(item["id"]);
        cursor = page["nextCursor"];
    } while (!cursor.is_null() && sizes.size() < 5);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
    EXPECT_EQ(seen.size(), 45u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>(all.begin(), all.end()));
    EXPECT_EQ(search(s.app, f({}), nullptr, 0), json({{"items", json::array()}, {"nextCursor", nullptr}}));
}

// Movements stored with a local offset: the cursor continues the stored text order.
TEST(SearchCashMovements, PagesThroughRowsStoredWithALocalOffset) {
    Shift s;
    std::set<std::string> all;
    for (int i = 0; i < 25; ++i)
        all.insert(insert_movement(s.app, s.closure, s.user.id, "IN-" + std::to_string(i), "IN", "x",
                                   i < 22 ? "2026-03-01T11:00:00+01:00" : "2026-03-01T10:30:00+01:00"));
    auto first = search(s.app, f({}), nullptr, 20);
    ASSERT_EQ(first["items"].size(), 20u);
    auto second = search(s.app, f({}), first["nextCursor"], 20);
    std::set<std::string> seen;
    for (const auto* page : {&first, &second})
        for (const auto& item : (*page)["items"]) seen.insert(item["id"].get<std::string>());
    EXPECT_EQ(second["items"].size(), 5u);
    EXPECT_TRUE(second["nextCursor"].is_null());
    EXPECT_EQ(seen, all);
}

struct FilterCase {
    const char* label;
    json filter;  // "@petr" stands for the second user's id
    std::vector<std::string> numbers;
};

class SearchCashMovementsFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SearchCashMovementsFilter, Lists) {
    Shift s;
    auto petr = s.app.login_manager("Petr");
    insert_movement(s.app, s.closure, s.user.id, "IN-DEV1-2026-0001", "IN", "Rozměna", "2026-03-01T09:00:00Z");
    insert_movement(s.app, s.closure, s.user.id, "OUT-DEV1-2026-0001", "OUT", "Úhrada kurýrovi",
                    "2026-03-01T10:00:00Z");
    insert_movement(s.app, s.closure, petr.id, "IN-DEV1-2026-0002", "IN", "vklad in", "2026-03-01T11:00:00Z");
    insert_movement(s.app, s.closure, petr.id, "OUT-DEV1-2026-0002", "OUT", "ČÁSTKA banka", "2026-03-01T12:00:00Z");
    json filter = GetParam().filter;
    if (filter.contains("cashier") && filter["cashier"] == "@petr") filter["cashier"] = petr.id;
    std::vector<std::string> numbers;
    auto page = search(s.app, filter, nullptr, 20);
    for (const auto& item : page["items"]) numbers.push_back(item["sequenceNumber"]);
    EXPECT_EQ(numbers, GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchCashMovementsFilter,
    ::testing::Values(
        FilterCase{
            "none", f({}), {"OUT-DEV1-2026-0002", "IN-DEV1-2026-0002", "OUT-DEV1-2026-0001", "IN-DEV1-2026-0001"}},
        FilterCase{"withdrawals_only", f({{"movementType", "OUT"}}), {"OUT-DEV1-2026-0002", "OUT-DEV1-2026-0001"}},
        FilterCase{"deposits_only", f({{"movementType", "IN"}}), {"IN-DEV1-2026-0002", "IN-DEV1-2026-0001"}},
        // "in" is in two numbers and in a note that belongs to one of them: listed once each.
        FilterCase{"number_or_note_listed_once", f({{"query", "in"}}), {"IN-DEV1-2026-0002", "IN-DEV1-2026-0001"}},
        FilterCase{"note_any_case", f({{"query", "ROZMĚNA"}}), {"IN-DEV1-2026-0001"}},
        // The columns are lowered as the catalogue's names are (every letter, in one normal
        // form): an upper-case accented letter is found by its lower case, a decomposed query too.
        FilterCase{"upper_accented_letter_matched", f({{"query", "částka"}}), {"OUT-DEV1-2026-0002"}},
        FilterCase{"upper_accented_other_letters", f({{"query", "ástka"}}), {"OUT-DEV1-2026-0002"}},
        FilterCase{"upper_accented_plain_part", f({{"query", "STKA b"}}), {"OUT-DEV1-2026-0002"}},
        FilterCase{"decomposed_query", f({{"query", "c\u030Ca\u0301stka"}}), {"OUT-DEV1-2026-0002"}},
        FilterCase{"cashier", f({{"cashier", "@petr"}}), {"OUT-DEV1-2026-0002", "IN-DEV1-2026-0002"}},
        FilterCase{"empty_cashier",
                   f({{"cashier", ""}, {"movementType", "OUT"}}),
                   {"OUT-DEV1-2026-0002", "OUT-DEV1-2026-0001"}},
        FilterCase{"range_inclusive",
                   f({{"dateFrom", "2026-03-01T10:00:00Z"}, {"dateTo", "2026-03-01T11:00:00.000Z"}}),
                   {"IN-DEV1-2026-0002", "OUT-DEV1-2026-0001"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SearchCashMovements, AMovementTypeOutsideTheTwoIsAnArgumentError) {
    Shift s;
    auto r = s.app.call("search_cash_movements",
                        {{"filter", f({{"movementType", "DEPOSIT"}})}, {"cursor", nullptr}, {"limit", 20}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error().find("invalid args `filter` for command `search_cash_movements`"), std::string::npos)
        << r.error();
}

TEST(GetClosureCashMovements, ListsOneShiftNewestFirstWithReferences) {
    Shift s;
    ASSERT_TRUE(add_movement(s.app, s.closure, s.user.id, "IN", 100, "ráno", "2026-03-01T09:00:00Z").ok);
    ASSERT_TRUE(add_movement(s.app, s.closure, s.user.id, "OUT", 40, "oběd", "2026-03-01T12:00:00Z").ok);
    ASSERT_TRUE(close_shift(s.app, s.closure, s.user.id, 0).ok);
    auto other = open_shift(s.app, s.user.id, s.period, "2026-03-02T08:00:00Z")["id"].get<std::string>();
    ASSERT_TRUE(add_movement(s.app, other, s.user.id, "IN", 5).ok);
    s.app.log_out();

    auto r = s.app.call("get_closure_cash_movements", {{"closureId", s.closure}});
    ASSERT_TRUE(r.ok) << r.json;
    ASSERT_EQ(r.json.size(), 2u);
    const auto& newest = r.json[0];
    EXPECT_EQ(newest["sequenceNumber"], "OUT-DEV1-2026-0001");
    EXPECT_EQ(newest["timestamp"], "2026-03-01T12:00:00Z");
    EXPECT_EQ(newest["cashier"], json({{"id", s.user.id}, {"name", "Jana"}}));
    EXPECT_EQ(newest["closure"], json({{"id", s.closure}, {"name", "C-DEV1-2026-0001"}}));
    EXPECT_EQ(r.json[1]["note"], "ráno");

    for (const char* id : {"no-such-shift"}) {
        auto none = s.app.call("get_closure_cash_movements", {{"closureId", id}});
        ASSERT_TRUE(none.ok) << none.json;
        EXPECT_EQ(none.json, json::array());
    }
}

}  // namespace
}  // namespace pos::cash_movements
