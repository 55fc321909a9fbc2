#pragma once
// The catalogue's product commands: creating, editing and archiving goods, services and
// voucher products (manager only), and the register's read side: the paged search, one
// product by id and the voucher products for a select box (no check, no audit entry).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/id_name_ref.hpp"
#include "products/types.hpp"

namespace pos {
class AppState;
}

namespace pos::products {

void add_goods(AppState& state, const CreateGoodsDto& data);
void update_goods(AppState& state, const ProductId& id, const CreateGoodsDto& data);
void add_service(AppState& state, const CreateServiceDto& data);
void update_service(AppState& state, const ProductId& id, const CreateServiceDto& data);
// A variable-price voucher product is stored with the price 0: the value is entered at sale.
void add_voucher(AppState& state, const CreateVoucherDto& data);
void update_voucher(AppState& state, const ProductId& id, const CreateVoucherDto& data);
// Products are never deleted; archiving is final and hides them from the register.
void archive_product(AppState& state, const ProductId& id);

// `cursor` is the decimal row offset a previous page handed out.
ProductPage search_products(AppState& state, const ProductSearchQuery& filter, const std::optional<std::string>& cursor,
                            std::int64_t limit);
std::optional<Product> find_product(AppState& state, const ProductId& id);
// The active products whose EAN, PLU or SKU is exactly `code` (a scan at the register), in the
// register's order, at most kCodeMatchesListed of them.
std::vector<Product> find_products_by_code(AppState& state, const std::string& code);
std::vector<IdNameRef<ProductId>> get_voucher_products_for_select(AppState& state);

}  // namespace pos::products
