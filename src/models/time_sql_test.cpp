// The SQL key of a stored time against the program's own parser, for every form a time column
// has held: the key must order rows as the instants they name.
#include "models/time_sql.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_db.hpp"

namespace pos {
namespace {

std::optional<std::string> key_in_sql(db::Pool& pool, const std::string& text) {
    return pool.one<std::optional<std::string>>("SELECT " + instant_key_sql("?1"), text);
}

TEST(InstantKey, SqlKeyIsTheInstantOfEveryStoredForm) {
    test_support::TempDb db;
    for (const char* text : {
             "2026-04-01T00:00:00Z",
             "2026-04-01T00:00:00.000Z",
             "2026-04-01T00:00:00.0004Z",
             "2026-04-01T00:00:00.4Z",
             "2026-04-01T00:00:00.45z",
             "2026-03-31T23:59:59.999999999Z",
             "2026-04-01T02:00:00.000123+02:00",
             "2026-03-31T19:30:00-04:30",
             "2025-12-31T23:59:59.5-01:00",  // the next year in UTC
             "2026-03-01 12:00:00.250",      // SQLite's CURRENT_TIMESTAMP form, UTC
             "2026-03-01 12:00:00",
         }) {
        SCOPED_TRACE(text);
        auto parsed = parse_stored_time(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(key_in_sql(*db.pool(), text), instant_key(*parsed));
    }
    EXPECT_EQ(key_in_sql(*db.pool(), "not a time"), std::nullopt);
    EXPECT_EQ(instant_key(*parse_time("2026-04-01T02:00:00.000123+02:00")), "2026-04-01T00:00:00.000123000");
}

TEST(InstantKey, RangeConditionsCompareInstants) {
    test_support::TempDb db;
    struct Case {
        const char* stored;
        const char* bound;
        bool at_or_after;
    };
    for (const Case& c : {
             Case{"2026-04-01T00:00:00Z", "2026-04-01T00:00:00.000Z", true},
             Case{"2026-04-01T00:00:00.0004Z", "2026-04-01T00:00:00.000Z", true},
             Case{"2026-03-31T23:59:59.999999999Z", "2026-04-01T00:00:00Z", false},
             Case{"2026-04-01T00:00:00.4Z", "2026-04-01T00:00:00.45Z", false},
             Case{"2026-04-01T01:30:00+02:00", "2026-03-31T23:30:00Z", true},
             Case{"2026-04-01T01:29:59.9+02:00", "2026-03-31T23:30:00Z", false},
             Case{"2026-03-31T20:00:00-04:00", "2026-04-01T00:00:00+01:00", true},
         }) {
        SCOPED_TRACE(std::string(c.stored) + " against " + c.bound);
        EXPECT_EQ(db.pool()->one<bool>("SELECT " + instant_at_or_after_sql("?1", "?2"), c.stored, c.bound),
                  c.at_or_after);
        EXPECT_EQ(db.pool()->one<bool>("SELECT " + instant_before_sql("?1", "?2"), c.stored, c.bound), !c.at_or_after);
    }
}

}  // namespace
}  // namespace pos
