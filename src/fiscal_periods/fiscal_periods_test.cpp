// Fiscal periods through the real dispatcher: stored date forms, the list order, the
// first-period exception and the audit entries with their date arrays.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fiscal_periods/commands.hpp"
#include "support/test_app.hpp"

namespace pos::fiscal_periods {
namespace {

using nlohmann::json;
using test_support::TestApp;

json period(const std::string& code, const std::string& start, const std::string& end = "2030-01-01T00:00:00Z") {
    return {{"data", {{"code", code}, {"name", "Období " + code}, {"startDate", start}, {"endDate", end}}}};
}

TEST(FiscalPeriods, TimeDetailsAreNineIntegersAtTheTimesOwnOffset) {
    struct Case {
        const char* text;
        json array;
    };
    const std::vector<Case> cases = {
        {"2025-01-01T00:00:00Z", {2025, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"2025-12-31T22:59:59Z", {2025, 365, 22, 59, 59, 0, 0, 0, 0}},
        {"2024-12-31T23:30:00.5-01:30", {2024, 366, 23, 30, 0, 500000000, -1, -30, 0}},
        {"2025-01-01T00:00:00+01:00", {2025, 1, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        auto time = parse_time(c.text);
        ASSERT_TRUE(time) << c.text;
        EXPECT_EQ(time_details(*time), c.array) << c.text;
    }
}

TEST(FiscalPeriods, StoresTimesInTheirWrittenFormAndListsByStartText) {
    TestApp app;
    app.login_manager();
    EXPECT_EQ(app.call("get_fiscal_periods").json, json::array());
    struct Case {
        const char* sent;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
        {"2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00Z"},
        {"2025-01-01T00:00:00+01:00", "2025-01-01T00:00:00+01:00"},
        {"2024-12-31T23:30:00.250Z", "2024-12-31T23:30:00.25Z"},
        {"2025-12-31T23:00:00.000Z", "2025-12-31T23:00:00Z"},
    };
    for (const auto& c : cases) {
        // The same code twice and an end before the start are stored all the same.
        auto r = app.call("add_fiscal_period", period("X", c.sent, "2000-01-01T00:00:00Z"));
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["startDate"], c.stored);
        EXPECT_EQ(r.json["status"], "OPEN");
        EXPECT_EQ(app.db()->one<std::string>("SELECT start_date FROM fiscal_periods WHERE id = ?",
                                             r.json["id"].get<std::string>()),
                  c.stored);
    }
    std::vector<std::string> starts;
    for (const auto& p : app.call("get_fiscal_periods").json) starts.push_back(p["startDate"]);
    // Text order: the +01:00 start (earlier as an instant) stands before 2024-12-31T23:30Z.
    EXPECT_EQ(starts,
              (std::vector<std::string>{"2026-01-01T00:00:00Z", "2025-12-31T23:00:00Z", "2025-01-01T00:00:00+01:00",
                                        "2024-12-31T23:30:00.25Z", "2024-01-01T00:00:00Z"}));
}

TEST(FiscalPeriods, RefusesDatesWithoutATime) {
    TestApp app;
    app.login_manager();
    for (const char* bad : {"2025-01-01", "2025-01-01T00:00:00", "01.01.2025"}) {
        auto r = app.call("add_fiscal_period", period("2025", bad));
        EXPECT_EQ(r.error().rfind("invalid args `data` for command `add_fiscal_period`: ", 0), 0u) << r.error();
    }
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM fiscal_periods"), 0);
}

TEST(FiscalPeriods, TheFirstPeriodNeedsNoLoginAndTheNextOnesAManager) {
    TestApp app;
    auto first = app.call("add_fiscal_period", period("2025", "2025-01-01T00:00:00Z", "2025-12-31T22:59:59Z"));
    ASSERT_TRUE(first.ok) << first.json;
    const std::string id = first.json["id"];
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "FISCAL_PERIOD_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_FALSE(entry.user_id.has_value());
    EXPECT_EQ(entry.details, R"({"name":"Období 2025","periodId":")" + id + R"(","startDate":[2025,1,0,0,0,0,0,0,0]})");

    auto audits = app.audit_count();
    EXPECT_EQ(app.call("add_fiscal_period", period("2026", "2026-01-01T00:00:00Z")).error(), "Authentication failed");
    app.login_cashier();
    EXPECT_EQ(app.call("add_fiscal_period", period("2026", "2026-01-01T00:00:00Z")).error(), "Authentication failed");
    EXPECT_EQ(app.call("close_fiscal_period", {{"id", id}}).error(), "Authentication failed");
    EXPECT_EQ(app.audit_count(), audits);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM fiscal_periods"), 1);
}

// No moment may lie in two periods, or a shift could not tell which series it numbers in. The
// stored ends are the periods' last instants, offsets compared as instants.
TEST(FiscalPeriods, AnOverlappingPeriodIsRefused) {
    TestApp app;
    app.login_manager();
    ASSERT_TRUE(
        app.call("add_fiscal_period", period("2026", "2025-12-31T23:00:00.000Z", "2026-12-31T22:59:59.999Z")).ok);
    ASSERT_TRUE(app.call("add_fiscal_period", period("2024", "2023-12-31T23:00:00Z", "2024-12-31T22:59:59.999Z")).ok);
    constexpr const char* kOver2026 =
        "Účetní období se překrývá s obdobím „Období 2026“ (2026), období se nesmějí překrývat.";
    struct Case {
        const char* what;
        const char* start;
        const char* end;
        const char* refusal;
    };
    for (const Case& c : {
             Case{"a typo in the year", "2026-01-01T00:00:00+01:00", "2026-12-31T23:59:59.999+01:00", kOver2026},
             Case{"starting at the other's last instant", "2026-12-31T22:59:59.999Z", "2027-12-31T22:59:59Z",
                  kOver2026},
             Case{"ending at the other's first instant, in another offset", "2025-01-01T00:00:00+01:00",
                  "2026-01-01T00:00:00+01:00", kOver2026},
             Case{"holding the whole other", "2023-06-01T00:00:00Z", "2027-06-01T00:00:00Z",
                  "Účetní období se překrývá s obdobím „Období 2024“ (2024), období se nesmějí překrývat."},
             Case{"the year between them", "2024-12-31T23:00:00Z", "2025-12-31T22:59:59.999Z", nullptr},
             Case{"the next year, from the first instant after", "2026-12-31T23:00:00.000Z", "2027-12-31T22:59:59.999Z",
                  nullptr},
         }) {
        SCOPED_TRACE(c.what);
        const auto before = app.db()->one<std::int64_t>("SELECT COUNT(*) FROM fiscal_periods");
        const auto audits = app.audit_count();
        auto r = app.call("add_fiscal_period", period("X", c.start, c.end));
        if (c.refusal == nullptr) {
            EXPECT_TRUE(r.ok) << r.json;
            continue;
        }
        EXPECT_EQ(r.error(), c.refusal);
        EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM fiscal_periods"), before);
        EXPECT_EQ(app.audit_count(), audits);
    }
}

TEST(FiscalPeriods, ClosingIsRepeatableAndAuditedEachTime) {
    TestApp app;
    auto added = app.call("add_fiscal_period", period("2025", "2025-01-01T00:00:00Z", "2025-12-31T22:59:59Z"));
    ASSERT_TRUE(added.ok);
    const std::string id = added.json["id"];
    app.login_manager();
    for (int i = 0; i < 2; ++i) {
        auto r = app.call("close_fiscal_period", {{"id", id}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json, json({{"id", id},
                                {"code", "2025"},
                                {"name", "Období 2025"},
                                {"startDate", "2025-01-01T00:00:00Z"},
                                {"endDate", "2025-12-31T22:59:59Z"},
                                {"status", "CLOSED"}}));
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "FISCAL_PERIOD_CLOSED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details,
                  R"({"endDate":[2025,365,22,59,59,0,0,0,0],"name":"Období 2025","periodId":")" + id + R"("})");
    }
    auto audits = app.audit_count();
    EXPECT_EQ(app.call("close_fiscal_period", {{"id", "no-such-period"}}).error(),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(app.audit_count(), audits);
}

}  // namespace
}  // namespace pos::fiscal_periods
