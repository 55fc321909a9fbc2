#pragma once
// Payment records outside the cart: complete records stored with their allocations to sales,
// and the card terminal's state of one payment.
#include <vector>

#include "payments/types.hpp"

namespace pos {
class AppState;
}

namespace pos::payments {

void add_payments(AppState& state, const std::vector<Payment>& payments, const std::vector<SalePayment>& sale_payments);
PaymentStatusResponse get_payment_status(AppState& state, const PaymentId& payment_id);

}  // namespace pos::payments
