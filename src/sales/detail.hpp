#pragma once
// A stored sale or refund read back whole: the header with its references, the lines, the
// payments that took money, the refunds made against it and the vouchers it issued. The sale
// detail screen and the receipt printer both read it.
#include <optional>

#include "db/pool.hpp"
#include "models/ids.hpp"
#include "sales/types.hpp"

namespace pos {
class AppState;
}

namespace pos::sales {

// None: no sale has that id. Five reads on the pool, outside any transaction; writes nothing.
std::optional<SaleDetail> load_sale_detail(db::Pool& pool, const SaleId& id);

std::optional<SaleDetail> find_sale_detail(AppState& state, const SaleId& id);

}  // namespace pos::sales
