#pragma once
// Staff PINs. New PINs are stored as bcrypt text (version 2b, cost 12); bcrypt texts of the
// versions 2a and 2y made by other tools verify too. Anything else in the column is a PIN
// kept in clear by an older installation: it still logs in, and is replaced by its hash at
// the first successful check (see users::find_active_user).
//
// Both hashing and verifying cost ~0.2 s of CPU: call them on a runtime worker, never on
// the main thread and never while holding a lock.
#include <string>
#include <string_view>

namespace pos::users {

inline constexpr int pin_cost = 12;
// A stored bcrypt text of a higher cost counts as no valid hash: it never matches, and the
// refusal is logged as a warning.
inline constexpr int max_stored_pin_cost = 14;

// A fresh salt every call. Throws the database layer's invalid-data AppError
// ("Chyba hashování PINu: ...") when the random source or the hashing fails.
std::string hash_pin(std::string_view pin);

// True for a stored text that `verify_pin` checks with bcrypt ($2b$, $2a$, $2y$).
bool is_bcrypt_text(std::string_view stored);

// Never fails: malformed bcrypt texts, those above max_stored_pin_cost and hashing failures
// count as a wrong PIN.
// A stored text that is not bcrypt is compared in constant time for equal lengths.
bool verify_pin(std::string_view pin, std::string_view stored);

}  // namespace pos::users
