#pragma once
// Cash shifts: opening (numbered, at most one open shift in the whole database), closing with
// the counted cash followed by the automatic backup, the active shift, the X report data, the
// discrepancy report and the shift history.
//
// Opening and closing carry the user the request names, who must be the logged-in one; the
// discrepancy report and the history are manager reads; the active shift and the X report
// need no login.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "closures/types.hpp"

namespace pos {
class AppState;
}

namespace pos::closures {

Closure open_closure(AppState& state, const CreateClosureDto& data);
// Refuses a shift that is already closed: its final figures stay as they were counted.
Closure close_closure(AppState& state, const ClosureId& id, const CloseClosureDto& data);
std::optional<Closure> find_active_closure(AppState& state);

std::optional<XReportSummary> get_x_report_summary(AppState& state, const ClosureId& closure_id);
// Closed shifts whose closing time lies in [from, to], newest closing first. Both bounds are
// RFC 3339 texts; one that does not read as a time is refused with the argument error text.
// The report's statement (?1 from, ?2 to).
const std::string& discrepancy_report_sql();
std::vector<DiscrepancyReportItem> get_discrepancy_report(AppState& state, const std::string& from,
                                                          const std::string& to);
// All shifts, newest opening first, `limit` a page; a limit below 1 gives an empty last page.
ClosurePage search_closures(AppState& state, const ClosureSearchQuery& filter, const std::optional<std::string>& cursor,
                            std::int64_t limit);

// The carts (active or parked) that hold cash, with their owners and the cash, that the close
// refuses over. Each cart's payments are read with the cart leading: led by the payments'
// method index, every cart would visit every cash payment the shop ever took.
inline constexpr const char* kCartsHoldingCashSql =
    "SELECT c.status, c.name, c.owner_id, u.name, "
    "  (SELECT SUM(p.amount) FROM cart_payments cp CROSS JOIN payments p ON p.id = cp.payment_id "
    "   WHERE cp.cart_id = c.id AND p.method = 'CASH') AS cash "
    "FROM carts c LEFT JOIN users u ON u.id = c.owner_id "
    "WHERE cash IS NOT NULL "
    "ORDER BY c.status, c.created_at, c.id";

// What a refused second close says.
inline constexpr const char* kClosureAlreadyClosed = "Směna je již uzavřena, znovu ji uzavřít nelze.";

}  // namespace pos::closures
