#include "models/page_cursor.hpp"

#include <limits>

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

}  // namespace pos
