#pragma once
// Times and dates on the wire and in the databases. This is the program's one RFC 3339
// formatter and parser.
//
// Written form: "YYYY-MM-DDThh:mm:ss", then "." and the fraction's digits (at most nine, trailing
// zeros removed) only when the fraction is not zero, then "Z" at offset zero or "+hh:mm"/"-hh:mm".
// Times the back end makes are UTC, so they end in "Z". A time read from a request keeps the
// offset it was given in and is written back with it; a time read from a database column is
// taken as an instant and written in UTC, whatever form the column's text had.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/codec.hpp"

namespace pos {

class Time {
public:
    // Whole seconds and the nanoseconds within the second, so that every year from 0000 to
    // 9999 a request can name is representable.
    using Seconds = std::chrono::sys_seconds;

    Time() = default;  // 1970-01-01T00:00:00Z
    Time(Seconds seconds, std::uint32_t nanos, int offset_minutes = 0)
        : seconds_(seconds), nanos_(nanos), offset_minutes_(offset_minutes) {}
    explicit Time(std::chrono::system_clock::time_point instant, int offset_minutes = 0);

    // The current time in UTC.
    static Time now();

    Seconds seconds() const { return seconds_; }
    std::uint32_t nanos() const { return nanos_; }
    int offset_minutes() const { return offset_minutes_; }
    std::int64_t unix_seconds() const { return seconds_.time_since_epoch().count(); }

    // The same instant at offset zero.
    Time utc() const { return Time(seconds_, nanos_, 0); }
    // The fraction of the second dropped (for stamps that carry whole seconds only).
    Time whole_seconds() const { return Time(seconds_, 0, offset_minutes_); }

    // RFC 3339 text at this time's own offset (see the note at the top).
    std::string text() const;

    // Times are the same when they name the same instant, whatever their offsets.
    friend bool operator==(const Time& a, const Time& b) { return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_; }
    friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
        if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
        return a.nanos_ <=> b.nanos_;
    }

private:
    Seconds seconds_{};
    std::uint32_t nanos_ = 0;
    int offset_minutes_ = 0;
};

// Strict RFC 3339: full date, "T", hh:mm:ss with an optional fraction, then "Z" or a numeric
// offset (letters T and Z in either case, as RFC 3339 allows). Keeps the offset. On failure,
// `reason` (when given) receives why: "premature end of input", "input contains invalid
// characters", "input is out of range" or "trailing input".
std::optional<Time> parse_time(std::string_view text, std::string* reason = nullptr);

// A time as a database column holds it: RFC 3339, or SQLite's own "YYYY-MM-DD hh:mm:ss[.fff]"
// (CURRENT_TIMESTAMP), a missing offset meaning UTC. The result is in UTC.
std::optional<Time> parse_stored_time(std::string_view text);

// The back end's own form of the current time.
inline std::string now_text() { return Time::now().text(); }

// A calendar date, "YYYY-MM-DD".
struct Date {
    std::chrono::year_month_day ymd{};

    std::string text() const;
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date& a, const Date& b) { return a.ymd <=> b.ymd; }
};

std::optional<Date> parse_date(std::string_view text);

}  // namespace pos

namespace pos::wire {

template <>
struct Codec<Time> {
    static Time read(const Json& v);
    static void write(OJson& out, const Time& v) { out = v.text(); }
    static TypeInfo info() { return {Kind::Time}; }
};

// A nullable time of a request must still be sent, as null.
template <>
struct NullableNeedsKey<Time> : std::true_type {};

template <>
struct Codec<Date> {
    static Date read(const Json& v);
    static void write(OJson& out, const Date& v) { out = v.text(); }
    static TypeInfo info() { return {Kind::Date}; }
};

}  // namespace pos::wire
