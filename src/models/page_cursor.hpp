#pragma once
// Paging of the time-ordered searches (closures, cash movements, sales, vouchers).
//
// The keyset cursor is "<sort time of the page's last row>|<that row's id>", the time in the
// back end's own form. Rows are ordered by sort time, then id, both descending; a page query
// fetches one row more than the limit, and only a page that got that extra row has a next cursor.
// A query admits a row when
//   ?time IS NULL OR sort_time < ?time OR (sort_time = ?time AND id < ?id)
// comparing texts; an absent id makes the last branch admit nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/time.hpp"

namespace pos {

struct PageCursor {
    std::optional<Time> time;
    std::optional<std::string> id;

    // The time as the query binds it: RFC 3339 of the parsed value, its own offset kept.
    std::optional<std::string> time_text() const;
};

// Never fails: a missing, empty or unparsable cursor gives no time (the first page). The text is
// split at the first "|"; everything after it, further "|" included, is the id; without "|"
// there is no id.
PageCursor parse_keyset_cursor(const std::optional<std::string>& cursor);

// The cursor of a page's last row.
std::string keyset_cursor(const Time& sort_time, std::string_view id);

// Paging by row offset (the catalogue and customer searches): the cursor is the decimal offset.
// A strict signed decimal ("+"/"-" allowed, nothing else around it, within 64 bits) names the
// offset; anything else, and a negative number, is the first page, so the next cursor never
// points back before the first row.
std::int64_t parse_offset_cursor(const std::optional<std::string>& cursor);
// The cursor of the page after the one at `offset` with `limit` rows (limit >= 1), held at the
// largest integer.
std::string next_offset_cursor(std::int64_t offset, std::int64_t limit);

// How many rows a page query fetches for `limit`: nullopt when the limit is below 1 (the page is
// empty and has no next cursor; do not query), else limit + 1, held at the largest integer.
std::optional<std::int64_t> rows_to_fetch(std::int64_t limit);

// Cuts the fetched rows down to the page and returns the next cursor: that of the page's last
// row when the query returned more than `limit` rows, else null. `cursor_of(row)` gives a row's
// cursor text (usually keyset_cursor(row.time, row.id.value)).
template <class Row, class CursorOf>
std::optional<std::string> take_page(std::vector<Row>& rows, std::int64_t limit, CursorOf&& cursor_of) {
    if (limit < 1) {
        rows.clear();
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(rows.size()) <= static_cast<std::uint64_t>(limit)) return std::nullopt;
    rows.resize(static_cast<std::size_t>(limit));
    return cursor_of(rows.back());
}

}  // namespace pos
