#pragma once
// The line builders and number texts of printed receipts and reports. Everything is built as
// Czech UTF-8 text; it becomes ASCII only when it enters a job (printer/job.hpp). Every builder
// takes the receipt width and lays its lines out two characters narrower (the layout width W);
// results are lines joined by line feeds without a final one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/time.hpp"

namespace pos::printer {

// The receipt width minus 2, or 0 below 2 (a negative stored width included).
int layout_width(int receipt_width);

std::string center_text(std::string_view text, int receipt_width);
// The label at the left, the value right-aligned on its first line; a value of W characters
// or more prints alone, cut to W.
std::string two_column_line(std::string_view label, std::string_view value, int receipt_width);
// "---[ title ]-----..." of W characters; only dashes when the title does not fit.
std::string section_heading(std::string_view title, int receipt_width);
std::string separator_line(int receipt_width);
void push_newline(std::string& text);

// Crowns with two decimals: 1250 -> "12.50", -5 -> "-0.05".
std::string amount_text(std::int64_t minor);
std::string format_money_kc(std::int64_t minor);
// The shortest decimal text that reads back as the same number, without exponent.
std::string quantity_text(double quantity);
// A rate rounded to whole percent, halves to even (12.5 -> "12").
std::string rate_whole_text(double rate);
// "dd.mm.yyyy hh:mm:ss" of `instant` at `offset_minutes` east of UTC.
std::string date_time_text(const Time& instant, int offset_minutes);

// The local UTC offset in force at `instant`, or none when it cannot be determined or lies 26
// hours or more from UTC (the time is then printed in UTC).
std::optional<int> local_offset_minutes(const Time& instant);
// `instant` at the local offset in force at it (UTC when there is none).
std::string local_date_time_text(const Time& instant);

}  // namespace pos::printer
