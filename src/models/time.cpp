#include "models/time.hpp"

#include <cstdio>

namespace pos {

using namespace std::chrono;

namespace {

std::string two(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02u", v % 100);
    return buf;
}

std::string year_text(int y) {
    char buf[16];
    if (y >= 0 && y <= 9999) std::snprintf(buf, sizeof buf, "%04d", y);
    else std::snprintf(buf, sizeof buf, "%+05d", y);
    return buf;
}

std::string date_text(const year_month_day& ymd) {
    return year_text(static_cast<int>(ymd.year())) + "-" + two(static_cast<unsigned>(ymd.month())) + "-" +
           two(static_cast<unsigned>(ymd.day()));
}

// A cursor over the text being parsed; every failure names one of the four reasons.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;
    const char* error = nullptr;

    bool fail(const char* why) {
        if (error == nullptr) error = why;
        return false;
    }
    bool at_end() const { return pos >= text.size(); }
    // Exactly n digits.
    bool digits(std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (at_end()) return fail("premature end of input");
            char c = text[pos];
            if (c < '0' || c > '9') return fail("input contains invalid characters");
            out = out * 10 + (c - '0');
            ++pos;
        }
        return true;
    }
    bool literal(char c) {
        if (at_end()) return fail("premature end of input");
        if (text[pos] != c) return fail("input contains invalid characters");
        ++pos;
        return true;
    }
    bool one_of(char a, char b) {
        if (at_end()) return fail("premature end of input");
        if (text[pos] != a && text[pos] != b) return fail("input contains invalid characters");
        ++pos;
        return true;
    }
};

struct Parsed {
    year_month_day date;
    int hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    std::optional<int> offset_minutes;  // absent only where a missing offset is allowed
};

bool parse_date_part(Scanner& s, year_month_day& out) {
    int y, m, d;
    if (!(s.digits(4, y) && s.literal('-') && s.digits(2, m) && s.literal('-') && s.digits(2, d))) return false;
    out = year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!out.ok()) return s.fail("input is out of range");
    return true;
}

// date, separator, time of day, optional fraction, offset.
bool parse_date_time(Scanner& s, Parsed& p, bool stored) {
    if (!parse_date_part(s, p.date)) return false;
    if (stored) {
        // SQLite's CURRENT_TIMESTAMP puts a blank between date and time.
        if (s.at_end()) return s.fail("premature end of input");
        char c = s.text[s.pos];
        if (c != 'T' && c != 't' && c != ' ') return s.fail("input contains invalid characters");
        ++s.pos;
    } else if (!s.one_of('T', 't')) {
        return false;
    }
    if (!(s.digits(2, p.hour) && s.literal(':') && s.digits(2, p.minute) && s.literal(':') && s.digits(2, p.second)))
        return false;
    if (p.hour > 23 || p.minute > 59 || p.second > 59) return s.fail("input is out of range");
    if (!s.at_end() && s.text[s.pos] == '.') {
        ++s.pos;
        std::size_t count = 0;
        std::uint32_t scale = 100000000;
        while (!s.at_end() && s.text[s.pos] >= '0' && s.text[s.pos] <= '9') {
            // Digits past the nanosecond are dropped.
            if (count < 9) {
                p.nanos += static_cast<std::uint32_t>(s.text[s.pos] - '0') * scale;
                scale /= 10;
            }
            ++count;
            ++s.pos;
        }
        if (count == 0)
            return s.at_end() ? s.fail("premature end of input") : s.fail("input contains invalid characters");
    }
    if (s.at_end()) {
        if (stored) return true;
        return s.fail("premature end of input");
    }
    char c = s.text[s.pos];
    if (c == 'Z' || c == 'z') {
        ++s.pos;
        p.offset_minutes = 0;
    } else if (c == '+' || c == '-') {
        ++s.pos;
        int oh, om;
        if (!(s.digits(2, oh) && s.literal(':') && s.digits(2, om))) return false;
        if (oh > 23 || om > 59) return s.fail("input is out of range");
        p.offset_minutes = (c == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return s.fail("input contains invalid characters");
    }
    if (!s.at_end()) return s.fail("trailing input");
    return true;
}

Time to_time(const Parsed& p) {
    int offset = p.offset_minutes.value_or(0);
    auto local = sys_days(p.date) + hours(p.hour) + minutes(p.minute) + seconds(p.second);
    return Time(local - minutes(offset), p.nanos, offset);
}

}  // namespace

Time::Time(system_clock::time_point instant, int offset_minutes) : offset_minutes_(offset_minutes) {
    auto whole = floor<std::chrono::seconds>(instant);
    seconds_ = Seconds(whole.time_since_epoch());
    nanos_ = static_cast<std::uint32_t>(duration_cast<nanoseconds>(instant - whole).count());
}

Time Time::now() { return Time(system_clock::now(), 0); }

std::string Time::text() const {
    auto local = seconds_ + minutes(offset_minutes_);
    auto day_start = floor<days>(local);
    year_month_day ymd{day_start};
    hh_mm_ss<std::chrono::seconds> tod{local - day_start};
    std::string out = date_text(ymd) + "T" + two(static_cast<unsigned>(tod.hours().count())) + ":" +
                      two(static_cast<unsigned>(tod.minutes().count())) + ":" +
                      two(static_cast<unsigned>(tod.seconds().count()));
    if (nanos_ != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(nanos_));
        std::string fraction = buf;
        while (fraction.back() == '0') fraction.pop_back();
        out += "." + fraction;
    }
    if (offset_minutes_ == 0) {
        out += "Z";
    } else {
        int abs = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
        out.push_back(offset_minutes_ < 0 ? '-' : '+');
        out.append(two(static_cast<unsigned>(abs / 60)));
        out.push_back(':');
        out.append(two(static_cast<unsigned>(abs % 60)));
    }
    return out;
}

std::optional<Time> parse_time(std::string_view text, std::string* reason) {
    Scanner s{text};
    Parsed p;
    if (!parse_date_time(s, p, false)) {
        if (reason != nullptr) *reason = s.error;
        return std::nullopt;
    }
    return to_time(p);
}

std::optional<Time> parse_stored_time(std::string_view text) {
    Scanner s{text};
    Parsed p;
    if (!parse_date_time(s, p, true)) return std::nullopt;
    return to_time(p).utc();
}

std::string Date::text() const { return date_text(ymd); }

std::optional<Date> parse_date(std::string_view text) {
    Scanner s{text};
    Date d;
    if (!parse_date_part(s, d.ymd) || !s.at_end()) return std::nullopt;
    return d;
}

}  // namespace pos

namespace pos::wire {

Time Codec<Time>::read(const Json& v) {
    if (!v.is_string()) fail_type(v, "a formatted date and time string");
    std::string reason;
    auto time = parse_time(v.get_ref<const std::string&>(), &reason);
    if (!time) throw ReadError(reason);
    return *time;
}

Date Codec<Date>::read(const Json& v) {
    if (!v.is_string()) fail_type(v, "a formatted date string");
    auto date = parse_date(v.get_ref<const std::string&>());
    if (!date) throw ReadError("invalid date: " + describe(v) + ", expected YYYY-MM-DD");
    return *date;
}

}  // namespace pos::wire
