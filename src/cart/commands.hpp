#pragma once
// The register's cart: the logged-in user's active cart with its lines, its customer and the
// payments reserved in it; clearing, parking and taking over.
#include <optional>
#include <string>
#include <vector>

#include "cart/types.hpp"
#include "models/money.hpp"
#include "wire/text.hpp"

namespace pos {
class AppState;
}

namespace pos::cart {

Cart find_cart(AppState& state);

void add_product_to_cart(AppState& state, const ProductId& product_id);
void add_voucher_to_cart(AppState& state, const ProductId& product_id, std::optional<Money> price_gross);
void add_manual_to_cart(AppState& state, const wire::LineName& name, Money unit_price_gross, const TaxId& tax_id);
void update_cart_quantity(AppState& state, const CartItemId& item_id, double quantity);
void remove_cart_item(AppState& state, const CartItemId& item_id);

void set_cart_customer(AppState& state, const CustomerId& customer_id);
void remove_cart_customer(AppState& state);

PaymentId add_cart_payment(AppState& state, const CreatePaymentDto& payment);
void remove_cart_payment(AppState& state, const PaymentId& payment_id);

void clear_cart(AppState& state);
void park_active_cart(AppState& state);
std::vector<ParkedCartDto> get_parked_carts(AppState& state);
void take_over_cart(AppState& state, const CartId& cart_id);

}  // namespace pos::cart
