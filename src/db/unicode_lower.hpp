#pragma once
// `unicode_lower(text)`, a function of every connection: the full Unicode lower-case mapping
// (ICU, root locale). SQLite's own lower(), LIKE and NOCASE fold ASCII letters only, so a stored
// "ČAJ" stays "Čaj" under lower() and a query lowered fully never meets it. The schema keeps the
// products' lowered names with it (so every connection that writes a product needs it), and the
// customer search lowers the e-mail and phone it tests; the query side is lowered by the same
// mapping (text::lower_unicode).
#include <string>
#include <string_view>

struct sqlite3;

namespace pos::db {

void register_unicode_lower(sqlite3* db);

// The mapping the SQL function applies, for the callers that hold a text rather than a row.
std::string unicode_lower(std::string_view text);

}  // namespace pos::db
