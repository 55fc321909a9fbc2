#pragma once
// Full-Unicode lower-casing for search patterns: SQLite's lower() and LIKE fold ASCII letters
// only, so the query side is folded here (Č → č, Á → á).
#include <string>
#include <string_view>

namespace pos::text {

std::string lower_unicode(std::string_view text);

}  // namespace pos::text
