#pragma once
// Payment rows: every payment the register takes or gives back is one row of `payments`,
// written once by these inserts; later only its status columns change.
//
// Variable symbol of a QR payment: ten digits, the UTC date as YYMMDD, then a number from 0 to
// 9999 drawn from the secure random source, zero-padded to four digits. The unique index on the
// symbols of QR rows refuses a taken one, and the insert draws again, the date part kept.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace pos::payments {

// A QR insert draws at most this many symbols: a clash that another draw cannot remove (a day
// whose 10,000 symbols are all taken) then ends with the database's refusal.
inline constexpr int kMaxSymbolDraws = 20;

// Where the symbol's date and number come from; tests put a fixed clock and fixed draws here.
struct SymbolSource {
    std::function<Time()> now = [] { return Time::now(); };
    std::function<std::uint32_t()> draw;  // 0 to 9999; empty: the secure random source
};

// A number from 0 to 9999, uniform, from the secure random source.
std::uint32_t draw_symbol_number();
// "YYMMDD" of `at` in UTC followed by `number` in four digits.
std::string variable_symbol(const Time& at, std::uint32_t number);

// Each runs one INSERT on `c` (a pooled connection or the caller's transaction; none of them
// begins or commits) and throws the database's refusal unchanged. A time is stored at its own
// offset.
//
// CASH, CARD and CREDIT fill nothing besides id, method, amount and time; QR a fresh symbol and
// the status given (PENDING when none); VOUCHER the voucher (none is refused by the table).
void insert_payment(db::Connection& c, const PaymentId& id, PaymentMethod method, std::int64_t amount,
                    const Time& timestamp, const std::optional<VoucherId>& voucher_id,
                    std::optional<QrStatus> qr_status, const SymbolSource& source = {});

// A card payment with the card service's id and its terminal status.
void insert_card_payment(db::Connection& c, const PaymentId& id, std::int64_t amount, const Time& timestamp,
                         TerminalStatus terminal_status, const std::string& external_id);

// What a refund payment carries besides its method and amount.
struct RefundPaymentFields {
    std::optional<PaymentId> parent_payment_id = std::nullopt;     // the receipt's payment it refunds
    std::optional<VoucherId> voucher_id = std::nullopt;            // VOUCHER
    std::optional<std::string> vs = std::nullopt;                  // QR: stored as given; none draws a fresh one
    std::optional<std::string> iban = std::nullopt;                // QR
    std::optional<std::string> message = std::nullopt;             // QR
    std::optional<TerminalStatus> terminal_status = std::nullopt;  // CARD: a payout through the card service
    std::optional<std::string> external_id = std::nullopt;         // CARD
};

// A payment given back, stamped with the current UTC time; the amount is the positive amount
// given back. A QR refund is PENDING.
void insert_refund_payment(db::Connection& c, const PaymentId& id, PaymentMethod method, std::int64_t amount,
                           const RefundPaymentFields& fields, const SymbolSource& source = {});

// The customer a credit payment is charged to: the cart's, which it must have.
CustomerId require_credit_customer(const std::optional<CustomerId>& customer_id);

}  // namespace pos::payments
