#include "printer/layout.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "text/wrap.hpp"

namespace pos::printer {

int layout_width(int receipt_width) { return receipt_width < 2 ? 0 : receipt_width - 2; }

std::string center_text(std::string_view text, int receipt_width) {
    const int w = layout_width(receipt_width);
    std::string out;
    bool first = true;
    for (const auto& line : text::wrap_text(text, w)) {
        if (!first) out += '\n';
        first = false;
        const auto c = static_cast<std::int64_t>(text::char_count(line));
        // A blank line stays blank: no trailing spaces.
        if (c > 0 && c < w) out.append(static_cast<std::size_t>((w - c) / 2), ' ');
        out += line;
    }
    return out;
}

std::string two_column_line(std::string_view label_text, std::string_view value_text, int receipt_width) {
    const int w = layout_width(receipt_width);
    // Stored names and numbers: nothing in them may start a line of its own.
    const std::string label_line = text::one_line(label_text);
    const std::string value_line = text::one_line(value_text);
    const std::string_view label = label_line;
    const std::string_view value = value_line;
    const auto v = static_cast<std::int64_t>(text::char_count(value));
    if (v >= w) return std::string(text::first_chars(value, static_cast<std::size_t>(w)));
    const auto lines = text::wrap_text(label, static_cast<int>(w - v - 1));
    std::string out = lines.front();
    const auto c1 = static_cast<std::int64_t>(text::char_count(lines.front()));
    if (w - v - c1 > 0) out.append(static_cast<std::size_t>(w - v - c1), ' ');
    out += value;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        out += '\n';
        out += lines[i];
    }
    return out;
}

std::string section_heading(std::string_view title, int receipt_width) {
    const int w = layout_width(receipt_width);
    std::string s = "[ ";
    s += title;
    s += " ]";
    const auto n = static_cast<int>(text::char_count(s));
    if (n >= w) return std::string(static_cast<std::size_t>(w), '-');
    const int d = w - n;
    const int lead = d < 3 ? d : 3;
    return std::string(static_cast<std::size_t>(lead), '-') + s + std::string(static_cast<std::size_t>(d - lead), '-');
}

std::string separator_line(int receipt_width) {
    return std::string(static_cast<std::size_t>(layout_width(receipt_width)), '-');
}

void push_newline(std::string& text) { text += '\n'; }

std::string amount_text(std::int64_t minor) {
    // Unsigned magnitude: the lowest int64 has no positive counterpart.
    const bool negative = minor < 0;
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    char frac[3];
    std::snprintf(frac, sizeof frac, "%02u", static_cast<unsigned>(m % 100));
    return (negative ? "-" : "") + std::to_string(m / 100) + "." + frac;
}

std::string format_money_kc(std::int64_t minor) { return amount_text(minor) + " Kc"; }

std::string quantity_text(double quantity) {
    if (!std::isfinite(quantity)) return std::isnan(quantity) ? "NaN" : (quantity < 0 ? "-inf" : "inf");
    if (quantity == 0) return "0";
    // Fixed notation without a precision is the shortest text that reads back the same.
    char buf[1100];
    const auto r = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string rate_whole_text(double rate) {
    const double r = std::nearbyint(rate);  // the default rounding mode: halves to even
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0);
    return std::string(buf, res.ptr);
}

std::string date_time_text(const Time& instant, int offset_minutes) {
    using namespace std::chrono;
    const auto local = instant.seconds() + minutes(offset_minutes);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d %02d:%02d:%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::optional<int> local_offset_minutes(const Time& instant) {
    const auto t = static_cast<std::time_t>(instant.unix_seconds());
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    const long offset = tm.tm_gmtoff;
    if (offset <= -26 * 3600 || offset >= 26 * 3600) return std::nullopt;
    return static_cast<int>(offset / 60);
}

std::string local_date_time_text(const Time& instant) {
    return date_time_text(instant, local_offset_minutes(instant).value_or(0));
}

}  // namespace pos::printer
