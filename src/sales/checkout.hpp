#pragma once
// Checkout: the logged-in user's paid cart becomes a numbered sale or refund, with its lines,
// the allocation of its payments and the voucher steps, and the cart is discarded, all in one
// transaction. Nothing of it remains when any step fails, the document counter included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cart/types.hpp"
#include "db/connection.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"

namespace pos {
class AppState;
}

namespace pos::sales {

struct NewSaleItem {
    SaleItemType type{};
    SaleItemId id;
    SaleId sale_id;
    std::string name;
    std::optional<ProductId> product_id;  // PRODUCT and VOUCHER only
    double quantity = 0;                  // negative in a refund
    std::int64_t unit_price_gross = 0;    // never negated
    double tax_rate = 0;
};

struct NewSalePayment {
    PaymentMethod method{};
    std::optional<VoucherId> voucher_id;  // VOUCHER only
    PaymentId payment_id;
    std::int64_t amount = 0;  // negative in a refund
};

struct NewSale {
    SaleId id;
    UserId cashier_id;
    ClosureId closure_id;
    std::vector<NewSaleItem> items;
    std::optional<SaleId> parent_sale_id;
    std::optional<CustomerId> customer_id;
    std::optional<std::string> notes;
    std::int64_t total_amount = 0;
    TransactionType transaction_type{};
    std::vector<NewSalePayment> payments;
};

std::vector<NewSaleItem> map_cart_items_to_sale_items(const std::vector<cart::CartItem>& items, const SaleId& sale_id,
                                                      double quantity_factor);
std::vector<NewSalePayment> map_cart_payments_to_sale_payments(const std::vector<cart::CartPayment>& payments,
                                                               std::int64_t amount_factor);

// On the caller's open transaction: numbers the document in its shift's series, stamps it with
// one time and writes it with its lines, vouchers and allocations. A shift closed meanwhile
// refuses. Neither begins nor commits. Returns the document's number.
std::string insert_sale_tx(db::Transaction& tx, const NewSale& sale);

SaleId checkout(AppState& state);

}  // namespace pos::sales
