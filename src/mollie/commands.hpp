#pragma once
// The card terminal's commands: the service's settings, the terminal and method lists,
// starting and cancelling a card payment of the operator's cart, and the cart's payouts
// against a receipt's payment, which go back to a card through the card service.
#include <string>
#include <string_view>
#include <vector>

#include "cart/types.hpp"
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

// Card money the service made that no document holds and that is not yet dealt with, oldest
// first: what is still open at the service, and money moved that no manager has confirmed.
std::vector<UnrecordedCardMoney> get_unrecorded_card_money(AppState& state);
// A manager's word that money moved with no document has been dealt with; it is not shown
// after that. One still open at the service goes away only when the service settles it. A
// cashier, an id of no such money, one already confirmed or settled at the service are refused
// in Czech.
void confirm_unrecorded_card_money(AppState& state, const std::string& attempt_id);

inline constexpr std::string_view kConfirmIsManagers =
    "Vyřízení platby kartou bez dokladu potvrzuje vedoucí: přihlaste se jako vedoucí a potvrďte ji na úvodní "
    "obrazovce.";
inline constexpr std::string_view kUnrecordedNotFound =
    "Platba kartou bez dokladu nebyla nalezena. Načtěte stránku znovu.";
inline constexpr std::string_view kUnrecordedConfirmed =
    "Tato platba kartou bez dokladu už byla potvrzena jako vyřízená.";
inline constexpr std::string_view kUnrecordedWithdrawn =
    "Tuto platbu kartou bez dokladu platební služba zrušila, peníze se nepohnuly: není co potvrzovat.";
inline constexpr std::string_view kUnrecordedStillOpen =
    "Tato platba kartou bez dokladu je u platební služby stále otevřená: zmizí sama, jakmile ji služba zruší.";

PaymentId create_mollie_payment(AppState& state, Money amount);
void cancel_mollie_payment(AppState& state, const PaymentId& payment_id);

// The cart's payout against a payment of its receipt; one against a card payment is refunded
// by the card service before it is recorded.
PaymentId add_sale_refund_payment_to_cart(AppState& state, const cart::CreateSaleRefundPaymentDto& payment);
// Takes a payment out of the operator's cart; a card payout only once the card service has
// cancelled its refund.
void remove_cart_payment(AppState& state, const PaymentId& payment_id);

}  // namespace pos::mollie
