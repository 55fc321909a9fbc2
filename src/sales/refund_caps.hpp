#pragma once
// The caps of a refund against a receipt, checked again by checkout inside its transaction:
// between a line or payout entering the cart and the checkout, another cart (a parked one, or
// another cashier's) may have taken back the same pieces or money.
#include "db/connection.hpp"
#include "models/ids.hpp"

namespace pos::sales {

// For a REFUND cart with a parent receipt: every receipt line the cart's lines match, and every
// receipt payment its payouts name, may not give back more, with the completed refunds and this
// cart together, than the receipt sold or took. Refuses with a Validation error before the
// caller writes anything; a sale cart or a refund without receipt passes. On the caller's open
// transaction; reads only.
void check_refund_caps(db::Connection& tx, const CartId& cart_id);

}  // namespace pos::sales
