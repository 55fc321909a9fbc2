#pragma once
// Time columns compared as instants in SQL. A stored time is RFC 3339 text whose fraction has no
// fixed width (trailing zeros trimmed, none for a whole second) and whose offset may be "Z" or
// numeric, or SQLite's own "YYYY-MM-DD hh:mm:ss[.fff]" (UTC); as text, "…00:00:00.0004Z" sorts
// before "…00:00:00Z" and ".4Z" after ".45Z". The key below is the instant in UTC with nine
// fraction digits, "YYYY-MM-DDThh:mm:ss.nnnnnnnnn" (29 characters, NULL for a text that is no
// time), so keys compare as the instants do, for stored rows of every form and bound texts alike.
//
// The range conditions also keep the plain text comparison a day wider than the range (no
// offset reaches a day), which an index on the column can serve; the key then decides, for the
// rows within a day of the bound only.
#include <string>
#include <string_view>

#include "models/time.hpp"

namespace pos {

// The SQL expression of the key of `operand` (a column or a parameter, evaluated several times).
std::string instant_key_sql(std::string_view operand);

// SQL conditions on `column` against the bound `param` (a parameter name or number):
// the instant of the column at or after the bound's, strictly before it, and at or before it.
std::string instant_at_or_after_sql(std::string_view column, std::string_view param);
std::string instant_before_sql(std::string_view column, std::string_view param);
std::string instant_at_or_before_sql(std::string_view column, std::string_view param);

// The key instant_key_sql gives for `time`.
std::string instant_key(const Time& time);

}  // namespace pos
