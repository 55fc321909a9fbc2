#pragma once
#include "wire/enum.hpp"

namespace pos {

// Stored (users.role) and sent as "CASHIER" / "MANAGER".
enum class UserRole { Cashier, Manager };
POS_ENUM(UserRole, (Cashier, "CASHIER"), (Manager, "MANAGER"));

}  // namespace pos
