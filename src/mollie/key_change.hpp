#pragma once
// A new API key while card money is in flight. Another account does not know this one's
// payments, so a change in flight is refused while the stored key still works. A key the service
// refuses (401), or one this installation cannot decipher, can no longer find that money either:
// then a new key is taken once it reads every item in flight at the service (each pending
// payment by its id, the lists the open requests are looked up in) on the account they were
// made on, and the items are resolved with it at once. A payment's list shows every account
// something: the account is shown by a payment the shop took, or on a new shop by its stored
// terminal. Requests closed as not made that are still looked for late are read the same way,
// whatever the stored key's state: a key of another account would never find them.
#include <set>
#include <string>

#include "db/pool.hpp"
#include "models/card_in_flight.hpp"
#include "mollie/service.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

// What a new key was seen to read: the local ids of the pending card payments and the ids of the
// open requests.
struct KeyCheck {
    std::set<std::string> payments;
    std::set<std::string> attempts;
};

// The check made before the new key is stored, outside any transaction (it asks the service).
// Throws the Czech refusal: the token refusal of `in_flight` while the stored key works, or what
// the new key could not read.
KeyCheck check_replacement_key(AppState& state, db::Pool& pool, const StoredMollieSettings& stored,
                               const ClearToken& new_key, const CardInFlight& in_flight);

// Whether requests closed as not made are still looked for late (they could turn up at the
// account they were sent to).
bool has_late_looks(db::Pool& pool);
// The check of a new key while only such requests are looked for: taken once it reads them at
// the service (a refund's payment, or the account by a payment the shop took or its terminal),
// whatever the stored key's state; otherwise the Czech refusal naming the money.
KeyCheck check_key_for_late_looks(db::Pool& pool, const StoredMollieSettings& stored, const ClearToken& new_key);

// Inside the store's transaction: refuses when money came into flight that the check did not see.
void refuse_unchecked_in_flight(db::Connection& tx, const KeyCheck& checked);

// After the new key is stored: each pending payment read and recorded, and the open requests
// looked up, with the new key. Nothing thrown: what fails is logged and left to the polling pass.
void resolve_with_new_key(AppState& state, db::Pool& pool, const ClearToken& new_key);

}  // namespace pos::mollie
