#include "models/time_sql.hpp"

#include <fmt/format.h>

namespace pos {

std::string instant_key_sql(std::string_view x) {
    // The offset's length at the end: 1 for "Z", 6 for "+hh:mm"/"-hh:mm", 0 for none (UTC).
    const std::string zone_length = fmt::format(
        "(CASE WHEN substr({0}, -1) IN ('Z', 'z') THEN 1 "
        "WHEN length({0}) >= 25 AND substr({0}, -6, 1) IN ('+', '-') THEN 6 ELSE 0 END)",
        x);
    // Whole seconds in UTC (SQLite applies a numeric offset); the fraction is left out of the
    // conversion, which would round it to milliseconds and could carry into the next second.
    const std::string whole = fmt::format(
        "strftime('%Y-%m-%dT%H:%M:%S', substr({0}, 1, 19) || "
        "CASE WHEN {1} = 6 THEN substr({0}, -6) ELSE '' END)",
        x, zone_length);
    const std::string fraction = fmt::format(
        "CASE WHEN substr({0}, 20, 1) = '.' THEN substr({0}, 21, length({0}) - 20 - {1}) ELSE '' END", x, zone_length);
    return fmt::format("({} || '.' || substr({} || '000000000', 1, 9))", whole, fraction);
}

// Each condition holds the rows a day or more past the bound by their text alone (no offset
// reaches a day, so the text cannot mislead there) and works out the keys only for the rows of
// the day on either side of it: in a month's report that is two days' rows, not the month's.
std::string instant_at_or_after_sql(std::string_view column, std::string_view param) {
    return fmt::format(
        "({0} >= strftime('%Y-%m-%dT%H:%M:%S', {1}, '-1 day') AND "
        "({0} >= strftime('%Y-%m-%dT%H:%M:%S', {1}, '+1 day') OR {2} >= {3}))",
        column, param, instant_key_sql(column), instant_key_sql(param));
}

std::string instant_before_sql(std::string_view column, std::string_view param) {
    return fmt::format(
        "({0} < strftime('%Y-%m-%dT%H:%M:%S', {1}, '+1 day') AND "
        "({0} < strftime('%Y-%m-%dT%H:%M:%S', {1}, '-1 day') OR {2} < {3}))",
        column, param, instant_key_sql(column), instant_key_sql(param));
}

std::string instant_at_or_before_sql(std::string_view column, std::string_view param) {
    return fmt::format(
        "({0} < strftime('%Y-%m-%dT%H:%M:%S', {1}, '+1 day') AND "
        "({0} < strftime('%Y-%m-%dT%H:%M:%S', {1}, '-1 day') OR {2} <= {3}))",
        column, param, instant_key_sql(column), instant_key_sql(param));
}

std::string instant_key(const Time& time) {
    const std::string whole = time.utc().whole_seconds().text();  // "YYYY-MM-DDThh:mm:ssZ"
    return fmt::format("{}.{:09}", whole.substr(0, 19), time.nanos());
}

}  // namespace pos
