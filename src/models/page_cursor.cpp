#include "models/page_cursor.hpp"

#include <charconv>
#include <limits>
#include <string_view>

namespace pos {

std::optional<std::string> PageCursor::time_text() const {
    if (!time) return std::nullopt;
    return time->text();
}

PageCursor parse_keyset_cursor(const std::optional<std::string>& cursor) {
    PageCursor out;
    if (!cursor) return out;
    std::string_view text = *cursor;
    auto bar = text.find('|');
    std::string_view time_part = text.substr(0, bar);
    out.time = parse_time(time_part);
    if (bar != std::string_view::npos) out.id = std::string(text.substr(bar + 1));
    return out;
}

std::string keyset_cursor(const Time& sort_time, std::string_view id) {
    return sort_time.utc().text() + "|" + std::string(id);
}

std::optional<std::int64_t> rows_to_fetch(std::int64_t limit) {
    if (limit < 1) return std::nullopt;
    if (limit == std::numeric_limits<std::int64_t>::max()) return limit;
    return limit + 1;
}

std::int64_t parse_offset_cursor(const std::optional<std::string>& cursor) {
    if (!cursor) return 0;
    std::string_view text = *cursor;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        // Out of range; "-9223372036854775808" does not fit as a magnitude but is negative
        // anyway, and a negative offset counts as the first page.
        return 0;
    }
    // Skipping a negative number of rows is skipping none; the next cursor then starts from 0
    // instead of pointing back before the first row.
    return negative ? 0 : value;
}

std::string next_offset_cursor(std::int64_t offset, std::int64_t limit) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    return std::to_string(offset > max - limit ? max : offset + limit);
}

}  // namespace pos
