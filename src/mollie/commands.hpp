#pragma once
// The card terminal's commands: the service's settings, the terminal and method lists, and
// starting and cancelling a card payment of the operator's cart.
#include <vector>

#include "models/ids.hpp"
#include "models/money.hpp"
#include "mollie/types.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

MollieSettings get_mollie_settings(AppState& state);
MollieSettings update_mollie_settings(AppState& state, const MollieSettings& data);

std::vector<MollieTerminal> get_mollie_terminals(AppState& state);
std::vector<MollieMethod> check_mollie_health(AppState& state);

PaymentId create_mollie_payment(AppState& state, Money amount);
void cancel_mollie_payment(AppState& state, const PaymentId& payment_id);

}  // namespace pos::mollie
