#pragma once
// Card money the service made that no document holds (`card_attempts.unrecorded`), carried over
// a restore as the issued numbers are: the copy restored may be older than the find, and the
// money would then drop from the register's and the manager's list while it is still owed or
// still open at the service.
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace pos::backup {

inline constexpr std::string_view kUnrecordedCarryError =
    "Platby kartou bez dokladu se nepodařilo převzít do obnovené databáze: ";

// Every request of `replaced` that such money was found for, as one JSON text.
std::string unrecorded_card_money(db::Connection& replaced);
// Writes them into the database being restored, on the caller's transaction: a request the copy
// does not know is added, one it knows takes the replaced database's outcome; a confirmation
// either database holds stays.
void carry_unrecorded_card_money(db::Connection& tx, const std::string& money);
// Writes what the trail names of such money (audit::recorded_card_money) into a database on the
// caller's transaction, after what the replaced database held: a request it does not know is
// added (one the service still holds open, for the polling to follow up), one it knows without
// such money takes the trail's outcome, a confirmation the trail holds stays; what the database
// already says of the money stands.
void carry_trail_card_money(db::Connection& tx, const std::string& recorded);

}  // namespace pos::backup
