#pragma once
// The printer commands. Each reads the printer settings anew, builds its whole job in memory and
// writes it in one transfer (printer/transport.hpp); a transport failure is an Internal error
// with the transport's Czech text. Printing changes no data; only the drawer writes an audit
// entry.
#include <functional>
#include <optional>

#include "db/pool_fwd.hpp"
#include "models/ids.hpp"
#include "sales/types.hpp"

namespace pos {
class AppState;
}

namespace pos::printer {

void print_x_report(AppState& state, const ClosureId& closure_id);
void print_z_report(AppState& state, const ClosureId& closure_id);
void test_print(AppState& state);
// Audited as CASH_DRAWER_OPENED once the pulse was written.
void open_cash_drawer(AppState& state);

// The receipt of a stored sale read by `load_sale` (none: no such sale), then the printer,
// company and bank settings, in that order.
using SaleReader = std::function<std::optional<sales::SaleDetail>(db::Pool&, const SaleId&)>;
void print_sale_receipt(AppState& state, const SaleId& sale_id, const SaleReader& load_sale);
// The same for the sale as the sale detail reads it.
void print_receipt(AppState& state, const SaleId& sale_id);

}  // namespace pos::printer
