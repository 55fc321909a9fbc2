#pragma once
// The card terminal's statements and the service calls of a card payment: the settings row,
// the cancellation of a payment, and the polling pass's selection and update.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cart/refund.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"
#include "mollie/service.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

// Row 1's two columns; a missing row is the database's row_not_found.
StoredMollieSettings load_mollie_settings(db::Pool& pool);
StoredMollieSettings load_mollie_settings(db::Connection& c);
// Sets both columns of row 1 and returns them as stored.
StoredMollieSettings store_mollie_settings(db::Connection& c, const std::optional<std::string>& api_token,
                                           const std::optional<std::string>& terminal_id);

// The creation from the request on: sends the payment to the terminal and, once the service
// has answered, records it as a PENDING card payment linked to `cart` in one transaction.
// The request is kept as an attempt before it is sent (mollie/attempts.hpp); a cart that holds
// a pending card payment, or an attempt still open, is refused before anything is sent. A
// recording that fails withdraws the new payment at the service, or reports it.
PaymentId start_terminal_payment(AppState& state, const CartId& cart, const UserId& user, std::int64_t amount,
                                 const ClearToken& token, const std::string& terminal_id,
                                 const std::string& description);
// "123.45" for 12345: crowns with two decimals, "-" before a negative amount.
std::string amount_value(std::int64_t minor);
// "Nákup v pokladně - DD.MM hh:mm" in the station's local time (UTC when it has none).
std::string purchase_description(std::time_t at);

// Withdraws at the service what a request made there (DELETE `path`) after it could not be
// recorded: a payment would stay open on the terminal, where the customer could still pay it,
// and a refund would pay the customer, in both cases with no trace in the shop. `what` names it
// in the log ("Platbu …"). Whether the service withdrew it.
bool withdraw_at_service(net::Client& client, const ClearToken& token, const std::string& path,
                         const std::string& what);
// "/payments/<id>/refunds/<refund id>".
std::string refund_path(const std::string& original_external_id, const std::string& refund_id);
// An answer whose body broke off.
inline constexpr std::string_view kBodyCut = "Odpověď platební služby Mollie nedošla celá, zkuste to znovu.";

// The cancellation of a card payment at the service and locally, with its audit entry.
void cancel_terminal_payment(AppState& state, const PaymentId& payment_id);

// What the refusal of a paid payment's cancellation says.
inline constexpr std::string_view kAlreadyPaid = "Platba již byla úspěšně zaplacena a nelze ji zrušit.";
// The service refused the cancellation and the payment may still be paid on the terminal.
inline constexpr std::string_view kCancelStillRunning = "Platba na terminálu ještě probíhá; zrušte ji na terminálu.";
inline constexpr std::string_view kCancelUnverified =
    "Stav platby se u Mollie nepodařilo ověřit; platba zůstává v účtence. Zrušte ji na terminálu, nebo to zkuste "
    "znovu.";
// One card payment of a cart waits on the terminal (or is being sent there).
inline constexpr std::string_view kCardPaymentPending =
    "V účtence již čeká platba kartou na terminálu. Počkejte na její výsledek, nebo ji zrušte.";
// A create request whose answer never came, even when repeated: the register looks the
// request up at the service itself and records what it finds, by the end of its key's time at
// the latest. The reply is this, the hour it holds (", nejpozději v 14:35") and ".".
inline constexpr std::string_view kNoAnswerToPayment =
    "Platební služba neodpověděla a platba zatím nebyla zaznamenána. Zkontrolujte terminál, zda na něm platba "
    "neprobíhá nebo neproběhla; pokladna ji u služby dohledá a zapíše do účtenky sama";
// A create request that could not connect: nothing reached the service.
inline constexpr std::string_view kPaymentUnreached =
    "Platební službu se nepodařilo zastihnout (spojení nevzniklo), platba kartou proto nevznikla a na terminálu "
    "nic neprobíhá. Zkontrolujte připojení k internetu a zkuste to znovu, nebo zvolte jinou platbu.";
inline constexpr std::string_view kRefundUnreached =
    "Platební službu se nepodařilo zastihnout (spojení nevzniklo), vratka na kartu proto nevznikla. Zkontrolujte "
    "připojení k internetu a zkuste to znovu.";
// The service answered that the card supplier is down (its documented 503): nothing was made.
inline constexpr std::string_view kPaymentSupplierDown =
    "Platební služba odpověděla, že zpracovatel plateb kartou je dočasně nedostupný: platba kartou proto nevznikla "
    "a na terminálu nic neprobíhá. Zkuste to za chvíli znovu, nebo zvolte jinou platbu.";
inline constexpr std::string_view kRefundSupplierDown =
    "Platební služba odpověděla, že zpracovatel plateb kartou je dočasně nedostupný: vratka na kartu proto "
    "nevznikla. Zkuste to za chvíli znovu, nebo vraťte částku jinou metodou.";
inline constexpr std::string_view kNoAnswerToRefund =
    "Platební služba neodpověděla a vratka zatím nebyla zaznamenána, nezadávejte ji znovu. Pokladna ji u služby "
    "dohledá a zapíše do účtenky sama";

// A payout to the card a receipt was paid with: the card service refunds that much of the
// receipt's payment, and only once it has (201 Created) is the payout recorded in the cart,
// settled, under the refund's id, with its audit entry. A recording that then fails cancels
// the refund at the service; should the service refuse that too, a CRITICAL audit entry keeps
// the refund's id and amount. No transaction is open while the service is asked.
PaymentId refund_to_card(AppState& state, const cart::SaleRefundPayout& payout,
                         const cart::CreateSaleRefundPaymentDto& payment);

// A card payout of the operator's open refund cart: the card service's ids of the receipt's
// payment and of its refund.
struct CardPayout {
    CartId cart_id;
    std::string refund_id;
    std::string original_external_id;
};
std::optional<CardPayout> find_card_payout(db::Pool& pool, const UserId& user, const PaymentId& payment_id);
// Takes the payout out of its cart, and out of the books, once the card service has cancelled
// the refund; a refusal leaves it where it is and says why.
void cancel_card_refund(AppState& state, const UserId& user, const PaymentId& payment_id, const CardPayout& payout);

inline constexpr std::string_view kNoCardService = "Platební terminál není nastaven, vraťte částku jinou metodou.";

struct PendingCardPayment {
    std::string id;
    std::string external_id;
};
// Card payments still PENDING with a service id, made within the last two hours (to the
// second: a time of the bound's second with a fraction already sorts before it).
std::vector<PendingCardPayment> select_pending_card_payments(db::Pool& pool);
// Its statement. The partial index of pending card payments is named: without statistics the
// planner cannot know that it holds a handful of rows and reads every card payment instead.
inline constexpr std::string_view kPendingCardPaymentsSql =
    "SELECT id, external_id FROM payments INDEXED BY idx_payments_pending_card "
    "WHERE method = 'CARD' AND terminal_status = 'PENDING' "
    "AND external_id IS NOT NULL AND timestamp >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 hours')";
// Sets the status, and the message when there is one, of a payment still PENDING (a
// cancellation made meanwhile stands). Whether the row changed.
bool record_terminal_status(db::Pool& pool, const std::string& id, TerminalStatus status,
                            const std::optional<std::string>& message);

}  // namespace pos::mollie
