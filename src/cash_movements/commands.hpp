#pragma once
// Cash deposits (IN) and withdrawals (OUT) outside a sale: recording one in an open shift with
// its own gapless number, the paged history over all shifts and the list of one shift's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cash_movements/types.hpp"

namespace pos {
class AppState;
}

namespace pos::cash_movements {

// The named cashier must be the logged-in user; only an open shift takes a movement.
CashMovement add_cash_movement(AppState& state, const CreateCashMovementDto& data);
// Newest first, `limit` a page; a limit below 1 gives an empty last page.
CashMovementPage search_cash_movements(AppState& state, const CashMovementSearchQuery& filter,
                                       const std::optional<std::string>& cursor, std::int64_t limit);
// Every movement of the shift, newest first; empty for an unknown shift.
std::vector<CashMovementPageItem> get_closure_cash_movements(AppState& state, const ClosureId& closure_id);

// What a movement into a closed shift is refused with.
inline constexpr const char* kClosureNotOpen = "Směna je uzavřena, pokladní pohyb do ní již nelze zaznamenat.";

}  // namespace pos::cash_movements
