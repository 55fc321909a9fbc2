#pragma once
// The one form every searched text is compared in, as functions of every connection:
//
//   unicode_nfc(text)    the text in Unicode normal form C (ICU's normalizer). A name typed on
//                        one keyboard as "Č" and imported from another as "C" + U+030C looks
//                        the same and is the same name; the names the register stores are kept
//                        in this form, so a name is found however it was written.
//   unicode_lower(text)  the text in normal form C under the full Unicode lower-case mapping
//                        (ICU, root locale). SQLite's own lower(), LIKE and NOCASE fold ASCII
//                        letters only, so a stored "ČAJ" stays "ČAJ" under lower() and a query
//                        lowered fully never meets it.
//
// The schema keeps lowered copies made by unicode_lower (the products' names, the customers'
// e-mail addresses and phone numbers in their contact index), so every connection that writes
// them needs the functions; the searches lower their query by the same C++ functions below.
#include <string>
#include <string_view>

struct sqlite3;

namespace pos::db {

void register_unicode_lower(sqlite3* db);

// The mappings the SQL functions apply, for the callers that hold a text rather than a row.
std::string unicode_nfc(std::string_view text);
std::string unicode_lower(std::string_view text);

}  // namespace pos::db
