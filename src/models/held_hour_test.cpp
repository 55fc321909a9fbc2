// The hour by which a request the card service holds is decided, as every card text writes it:
// the hour without a leading zero, dated only when it is not today, whatever the hour it is said.
#include <ctime>

#include <gtest/gtest.h>

#include "models/card_service_reach.hpp"
#include "models/time.hpp"

namespace pos {
namespace {

// Seconds since 1970 of a local time on 18 December 2026.
std::int64_t local(int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

std::string stored(std::int64_t seconds) { return Time(Time::Seconds(std::chrono::seconds(seconds)), 0u).text(); }

TEST(HeldHour, OneTextWhateverTheHourItIsSaid) {
    struct Case {
        const char* name;
        std::int64_t now;
        std::int64_t until;
        const char* text;
    };
    const Case cases[] = {
        {"at 23:30, later today", local(18, 23, 30), local(18, 23, 55), "nejpozději v 23:55"},
        {"at 23:30, past midnight", local(18, 23, 30), local(19, 0, 22), "nejpozději 19.12. v 0:22"},
        {"in the morning, no leading zero", local(18, 5, 0), local(18, 5, 47), "nejpozději v 5:47"},
        {"at midnight", local(18, 0, 0), local(18, 0, 50), "nejpozději v 0:50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held_until_clause(stored(c.until), c.now).value_or("none"), c.text);
    }
    // Past, the list decides: no hour is given.
    EXPECT_FALSE(held_until_clause(stored(local(18, 23, 0)), local(18, 23, 30)).has_value());
    EXPECT_FALSE(held_until_clause(std::optional<std::string>("not a time"), local(18, 23, 30)).has_value());
}

}  // namespace
}  // namespace pos
