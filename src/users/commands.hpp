#pragma once
// The staff commands: the user list, creating, editing, renaming oneself, archiving, the PIN
// login and changing one's own PIN. Each is a command body of the dispatcher's table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "users/authority.hpp"
#include "users/types.hpp"

namespace pos {
class AppState;
}

namespace pos::db {
class Transaction;
}

namespace pos::users {

std::vector<User> get_users(AppState& state);
User add_user(AppState& state, const CreateUserDto& data);
User update_user(AppState& state, const UserId& id, const UpdateUserDto& data);
User update_user_profile(AppState& state, const UserId& id, const wire::LineName& name);
User archive_user(AppState& state, const UserId& id);
User authenticate_user(AppState& state, const UserId& id, const std::string& pin);
User change_user_pin(AppState& state, const UserId& id, const std::string& current_pin, const std::string& new_pin);

// The active (non-archived) user with this id whose PIN matches; none for an unknown id, an
// archived user or a wrong PIN alike. A PIN still stored in clear is replaced by its bcrypt
// text on the match (unless it changed meanwhile). Costs one bcrypt computation per check
// (two when a clear PIN is replaced); call it on a runtime worker.
std::optional<User> find_active_user(db::Pool& pool, const UserId& id, std::string_view pin);

// A cart parked because its owner is archived: nobody can log in as him any more to finish or
// empty it, while a parked cart can be taken over by whoever is at the register.
struct ParkedForArchive {
    CartId cart;
    UserId owner;
};

// Parks the active carts of archived users (of `only` alone when given) that hold a line or a
// payment; an empty one blocks nothing and is left alone. Runs on the caller's transaction.
std::vector<ParkedForArchive> park_carts_of_archived_users(db::Transaction& tx,
                                                           const std::optional<UserId>& only = std::nullopt);

}  // namespace pos::users
