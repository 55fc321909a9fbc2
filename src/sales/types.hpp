#pragma once
// Wire shapes of the sale history: a receipt in full, the paged search and the VAT report.
// The receipt printer reads a sale through SaleDetail as well.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"

namespace pos::sales {

struct SaleRef {
    SaleId id;
    std::string sequenceNumber;
    TransactionType transactionType{};
};
POS_RECORD(SaleRef, id, sequenceNumber, transactionType);

// Sale lines, tagged by `itemType`, as stored at checkout. PRODUCT writes productId before
// name, VOUCHER after it. A line has no total: a reader computes it.
struct SaleItemProduct {
    SaleItemId id;
    SaleId saleId;
    ProductId productId;
    std::string name;
    double quantity = 0;  // negative in a refund
    std::int64_t unitPriceGross = 0;
    double taxRate = 0;
};
POS_RECORD(SaleItemProduct, id, saleId, productId, name, quantity, unitPriceGross, taxRate);

struct SaleItemManual {
    SaleItemId id;
    SaleId saleId;
    std::string name;
    double quantity = 0;
    std::int64_t unitPriceGross = 0;
    double taxRate = 0;
};
POS_RECORD(SaleItemManual, id, saleId, name, quantity, unitPriceGross, taxRate);

struct SaleItemVoucher {
    SaleItemId id;
    SaleId saleId;
    std::string name;
    ProductId productId;
    double quantity = 0;
    std::int64_t unitPriceGross = 0;
    double taxRate = 0;
};
POS_RECORD(SaleItemVoucher, id, saleId, name, productId, quantity, unitPriceGross, taxRate);

// Alternatives in the order of SaleItemType.
struct SaleItem : std::variant<SaleItemProduct, SaleItemManual, SaleItemVoucher> {
    using variant::variant;
};
POS_VARIANT(SaleItem, "itemType", "PRODUCT", "MANUAL", "VOUCHER");

// Payments allocated to a sale, tagged by `method`. CARD writes terminalStatus last (a cart
// payment writes it right after originalAmount). A refund's payout names the receipt payment
// it went back to, so a later refund of that receipt can tell what is left of each payment.
struct SalePaymentCash {
    PaymentId id;
    std::int64_t amount = 0;
    std::int64_t allocatedAmount = 0;  // negative in a refund
    Time timestamp;
    std::optional<PaymentId> parentPaymentId;
};
POS_RECORD(SalePaymentCash, id, amount, allocatedAmount, timestamp, parentPaymentId);

struct SalePaymentCard {
    PaymentId id;
    std::int64_t amount = 0;
    std::int64_t allocatedAmount = 0;
    Time timestamp;
    std::optional<PaymentId> parentPaymentId;
    std::string externalId;
    std::optional<std::string> message;
    TerminalStatus terminalStatus{};  // always PAID here
};
POS_RECORD(SalePaymentCard, id, amount, allocatedAmount, timestamp, parentPaymentId, externalId, message,
           terminalStatus);

struct SalePaymentCredit {
    PaymentId id;
    std::int64_t amount = 0;
    std::int64_t allocatedAmount = 0;
    Time timestamp;
    std::optional<PaymentId> parentPaymentId;
};
POS_RECORD(SalePaymentCredit, id, amount, allocatedAmount, timestamp, parentPaymentId);

struct SalePaymentQr {
    PaymentId id;
    std::int64_t amount = 0;
    std::int64_t allocatedAmount = 0;
    Time timestamp;
    std::optional<PaymentId> parentPaymentId;
    QrStatus qrStatus{};
    std::string vs;
    // What the bank took back by reversals of the credits that paid it, in minor units (0 when
    // nothing): the money the customer sent and got back.
    std::int64_t reversedAmount = 0;
};
POS_RECORD(SalePaymentQr, id, amount, allocatedAmount, timestamp, parentPaymentId, qrStatus, vs, reversedAmount);

struct SalePaymentVoucher {
    PaymentId id;
    std::int64_t amount = 0;
    std::int64_t allocatedAmount = 0;
    Time timestamp;
    std::optional<PaymentId> parentPaymentId;
    VoucherId voucherId;
};
POS_RECORD(SalePaymentVoucher, id, amount, allocatedAmount, timestamp, parentPaymentId, voucherId);

// Alternatives in the order of PaymentMethod.
struct SalePaymentDetail
    : std::variant<SalePaymentCash, SalePaymentCard, SalePaymentCredit, SalePaymentQr, SalePaymentVoucher> {
    using variant::variant;
};
POS_VARIANT(SalePaymentDetail, "method", "CASH", "CARD", "CREDIT", "QR", "VOUCHER");

struct SaleIssuedVoucher {
    std::string id;  // the voucher's id as plain text
    std::string code;
    std::string name;  // the voucher product's current name
    std::int64_t initialValue = 0;
    std::int64_t remainingValue = 0;
    double taxRate = 0;
    VoucherStatus status{};  // as stored: a lapsed active voucher still shows ACTIVE here
};
POS_RECORD(SaleIssuedVoucher, id, code, name, initialValue, remainingValue, taxRate, status);

struct SaleDetail {
    SaleId id;
    std::string sequenceNumber;
    Time timestamp;
    std::int64_t totalAmount = 0;  // negative for a refund
    TransactionType transactionType{};
    std::optional<IdNameRef<SaleId>> parentSale;
    IdNameRef<UserId> cashier;
    IdNameRef<ClosureId> closure;
    std::optional<std::string> notes;
    std::vector<SaleRef> childSales;
    std::optional<IdNameRef<CustomerId>> customer;
    std::vector<SaleItem> items;
    std::vector<SalePaymentDetail> payments;
    std::vector<SaleIssuedVoucher> issuedVouchers;
};
POS_RECORD(SaleDetail, id, sequenceNumber, timestamp, totalAmount, transactionType, parentSale, cashier, closure, notes,
           childSales, customer, items, payments, issuedVouchers);

// Both date keys must be present (null allowed); the other keys may be left out.
struct SaleSearchQuery {
    std::optional<std::string> query;  // searched in the shift's document number
    std::optional<Time> dateFrom;
    std::optional<Time> dateTo;
    std::optional<UserId> cashier;
    std::optional<CustomerId> customer;
};
POS_RECORD(SaleSearchQuery, query, dateFrom, dateTo, cashier, customer);

struct SaleSearchItem {
    SaleId id;
    std::string sequenceNumber;
    Time timestamp;
    std::int64_t totalAmount = 0;
    TransactionType transactionType{};
    IdNameRef<UserId> cashier;
    IdNameRef<ClosureId> closure;
    std::optional<IdNameRef<CustomerId>> customer;
    double totalItems = 0;
};
POS_RECORD(SaleSearchItem, id, sequenceNumber, timestamp, totalAmount, transactionType, cashier, closure, customer,
           totalItems);

struct SaleSearch {
    std::vector<SaleSearchItem> items;
    std::optional<std::string> nextCursor;
};
POS_RECORD(SaleSearch, items, nextCursor);

struct TaxReportItem {
    double taxRate = 0;
    std::int64_t grossAmount = 0;
};
POS_RECORD(TaxReportItem, taxRate, grossAmount);

}  // namespace pos::sales
