#pragma once
// Refund mode: the active cart turned into a refund against an earlier receipt or without one,
// the receipt's lines taken back into it and the money paid out, capped so that no piece and
// no money goes back twice.
#include <optional>

#include "cart/types.hpp"

namespace pos {
class AppState;
}

namespace pos::cart {

void start_refund_mode(AppState& state, const std::optional<SaleId>& parent_sale_id);
void cancel_refund_mode(AppState& state);

void add_refund_item_to_cart(AppState& state, const SaleItemId& sale_item_id, double quantity);
PaymentId add_sale_refund_payment_to_cart(AppState& state, const CreateSaleRefundPaymentDto& payment);
PaymentId add_free_refund_payment_to_cart(AppState& state, const CreateFreeRefundPaymentDto& payment);

}  // namespace pos::cart
