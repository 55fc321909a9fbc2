#pragma once
// Refund mode: the active cart turned into a refund against an earlier receipt or without one,
// the receipt's lines taken back into it and the money paid out, capped so that no piece and
// no money goes back twice.
#include <optional>
#include <string>

#include "cart/types.hpp"
#include "db/connection.hpp"

namespace pos {
class AppState;
}

namespace pos::cart {

void start_refund_mode(AppState& state, const std::optional<SaleId>& parent_sale_id);
void cancel_refund_mode(AppState& state);

void add_refund_item_to_cart(AppState& state, const SaleItemId& sale_item_id, double quantity);

// A payout against a payment of the cart's receipt, checked against what is left of that
// payment but not yet written. A payout to a card is made by the card service first, and no
// write transaction may wait on its answer: the payout is checked, sent, then recorded.
struct SaleRefundPayout {
    CartId cart_id;
    PaymentMethod method{};
    // CARD: the card service's id of the receipt's payment.
    std::optional<std::string> original_external_id;
    // What the card service calls the refund: the cart's name, else the receipt's number.
    std::string description;
};
SaleRefundPayout check_sale_refund_payment(AppState& state, const CreateSaleRefundPaymentDto& payment);
// Writes the payout into the cart, its checks made again inside the write transaction. A CARD
// payout carries the id of the refund the card service made; it is stored settled.
PaymentId record_sale_refund_payment(AppState& state, const SaleRefundPayout& payout,
                                     const CreateSaleRefundPaymentDto& payment,
                                     const std::optional<std::string>& card_refund_id);
// The same on the caller's open transaction, in nobody's name: a payout the card service made
// is recorded by the polling pass too, once it has found it. `id` is the payment's, when the
// caller has given it one already.
PaymentId record_sale_refund_payment_in(db::Connection& c, const SaleRefundPayout& payout,
                                        const CreateSaleRefundPaymentDto& payment,
                                        const std::optional<std::string>& card_refund_id,
                                        const std::optional<PaymentId>& id = std::nullopt);
PaymentId add_free_refund_payment_to_cart(AppState& state, const CreateFreeRefundPaymentDto& payment);

}  // namespace pos::cart
