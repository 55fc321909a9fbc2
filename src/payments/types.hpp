#pragma once
// Wire shapes of payment records: the complete records add_payments stores, their allocation
// to sales, and the state of a card payment.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/money.hpp"
#include "models/time.hpp"
#include "models/wire_ext.hpp"
#include "wire/record.hpp"

namespace pos::payments {

// Every key of every alternative is required; the time comes as nine integers, as the callers
// of add_payments send it. Amounts are read by the money reader.
struct PaymentCash {
    PaymentId id;
    Money amount;
    NineNumberTime timestamp;
};
POS_RECORD(PaymentCash, id, amount, timestamp);

struct PaymentCard {
    PaymentId id;
    Money amount;
    NineNumberTime timestamp;
    TerminalStatus terminalStatus{};
    std::string externalId;
};
POS_RECORD(PaymentCard, id, amount, timestamp, terminalStatus, externalId);

struct PaymentCredit {
    PaymentId id;
    Money amount;
    NineNumberTime timestamp;
};
POS_RECORD(PaymentCredit, id, amount, timestamp);

struct PaymentQr {
    PaymentId id;
    Money amount;
    NineNumberTime timestamp;
    QrStatus qrStatus{};
    std::string vs;
};
POS_RECORD(PaymentQr, id, amount, timestamp, qrStatus, vs);

struct PaymentVoucher {
    PaymentId id;
    Money amount;
    NineNumberTime timestamp;
    VoucherId voucherId;
};
POS_RECORD(PaymentVoucher, id, amount, timestamp, voucherId);

// Alternatives in the order of PaymentMethod.
struct Payment : std::variant<PaymentCash, PaymentCard, PaymentCredit, PaymentQr, PaymentVoucher> {
    using variant::variant;
};
POS_VARIANT(Payment, "method", "CASH", "CARD", "CREDIT", "QR", "VOUCHER");

struct SalePayment {
    std::string saleId;  // plain text, not a SaleId
    PaymentId paymentId;
    Money allocatedAmount;
};
POS_RECORD(SalePayment, saleId, paymentId, allocatedAmount);

struct PaymentStatusResponse {
    TerminalStatus status{};
    std::optional<std::string> message;
};
POS_RECORD(PaymentStatusResponse, status, message);

}  // namespace pos::payments
