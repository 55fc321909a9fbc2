#pragma once
namespace pos {
// Stored and sent as "CASHIER" / "MANAGER".
enum class UserRole { Cashier, Manager };
}  // namespace pos
