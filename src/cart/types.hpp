#pragma once
// Wire shapes of the register's cart: its lines, the payments reserved in it, parked carts
// and the three requests that take a payment into the active cart.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/money.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::cart {

// Cart lines, tagged by `itemType`. VOUCHER writes unitPriceGross before totalPriceGross;
// the other two the other way round.
struct CartItemProduct {
    CartItemId id;
    std::string name;  // the product's current name
    ProductId productId;
    double quantity = 0;
    double taxRate = 0;
    std::int64_t totalPriceGross = 0;
    std::int64_t unitPriceGross = 0;
};
POS_RECORD(CartItemProduct, id, name, productId, quantity, taxRate, totalPriceGross, unitPriceGross);

struct CartItemManual {
    CartItemId id;
    std::string name;  // as typed for the line
    double quantity = 0;
    double taxRate = 0;
    std::int64_t totalPriceGross = 0;
    std::int64_t unitPriceGross = 0;
};
POS_RECORD(CartItemManual, id, name, quantity, taxRate, totalPriceGross, unitPriceGross);

struct CartItemVoucher {
    CartItemId id;
    std::string name;
    ProductId productId;
    double quantity = 0;
    double taxRate = 0;
    std::int64_t unitPriceGross = 0;
    std::int64_t totalPriceGross = 0;
};
POS_RECORD(CartItemVoucher, id, name, productId, quantity, taxRate, unitPriceGross, totalPriceGross);

// Alternatives in the order of CartItemType.
struct CartItem : std::variant<CartItemProduct, CartItemManual, CartItemVoucher> {
    using variant::variant;
};
POS_VARIANT(CartItem, "itemType", "PRODUCT", "MANUAL", "VOUCHER");

// Payments reserved in a cart, tagged by `method`. VOUCHER writes voucherId right after
// amount; every other variant's own keys follow originalAmount.
struct CartPaymentCash {
    PaymentId paymentId;
    std::int64_t amount = 0;
    std::optional<PaymentId> parentPaymentId;    // the refunded receipt's payment paid back
    std::optional<std::int64_t> originalAmount;  // that payment's amount
};
POS_RECORD(CartPaymentCash, paymentId, amount, parentPaymentId, originalAmount);

struct CartPaymentCard {
    PaymentId paymentId;
    std::int64_t amount = 0;
    std::optional<PaymentId> parentPaymentId;
    std::optional<std::int64_t> originalAmount;
    TerminalStatus terminalStatus{};
    std::string externalId;  // the payment service's id
    std::optional<std::string> message;
};
POS_RECORD(CartPaymentCard, paymentId, amount, parentPaymentId, originalAmount, terminalStatus, externalId, message);

struct CartPaymentCredit {
    PaymentId paymentId;
    std::int64_t amount = 0;
    std::optional<PaymentId> parentPaymentId;
    std::optional<std::int64_t> originalAmount;
};
POS_RECORD(CartPaymentCredit, paymentId, amount, parentPaymentId, originalAmount);

struct CartPaymentQr {
    PaymentId paymentId;
    std::int64_t amount = 0;
    std::optional<PaymentId> parentPaymentId;
    std::optional<std::int64_t> originalAmount;
    std::optional<std::string> vs;
    std::optional<std::string> iban;     // a refund transfer's account; null for a sale payment
    std::optional<std::string> message;  // the message for the recipient of a refund transfer
};
POS_RECORD(CartPaymentQr, paymentId, amount, parentPaymentId, originalAmount, vs, iban, message);

struct CartPaymentVoucher {
    PaymentId paymentId;
    std::int64_t amount = 0;
    VoucherId voucherId;
    std::optional<PaymentId> parentPaymentId;
    std::optional<std::int64_t> originalAmount;
};
POS_RECORD(CartPaymentVoucher, paymentId, amount, voucherId, parentPaymentId, originalAmount);

// Alternatives in the order of PaymentMethod.
struct CartPayment
    : std::variant<CartPaymentCash, CartPaymentCard, CartPaymentCredit, CartPaymentQr, CartPaymentVoucher> {
    using variant::variant;
};
POS_VARIANT(CartPayment, "method", "CASH", "CARD", "CREDIT", "QR", "VOUCHER");

// A card request of the cart whose answer never came: the register is still finding out at the
// card service whether it made the payment (or refund). Not counted as paid until it is found.
struct CartCardAttempt {
    std::string kind;  // "PAYMENT" or "REFUND"
    std::int64_t amount = 0;
    std::string createdAt;
    // Why finding out takes long, when the service cannot be read: a Czech clause.
    std::optional<std::string> trouble;
    // The service holds the request (it answered 409, still working on it): when it is decided
    // at the latest (UTC, as stored); none once that has passed.
    std::optional<std::string> heldUntil{};
};
POS_RECORD(CartCardAttempt, kind, amount, createdAt, trouble, heldUntil);

// The active cart of the logged-in user.
struct Cart {
    CartId id;
    std::optional<IdNameRef<CustomerId>> customer;
    TransactionType transactionType{};
    std::optional<IdNameRef<SaleId>> parentSale;  // the receipt being refunded
    std::vector<CartItem> items;
    std::vector<CartPayment> payments;
    std::int64_t remainingAmountGross = 0;
    std::int64_t totalPaidGross = 0;
    std::int64_t totalPriceGross = 0;
    std::vector<CartCardAttempt> cardAttempts{};
};
POS_RECORD(Cart, id, customer, transactionType, parentSale, items, payments, remainingAmountGross, totalPaidGross,
           totalPriceGross, cardAttempts);

struct ParkedCartDto {
    CartId id;
    std::optional<IdNameRef<UserId>> owner;  // none: a cart from before carts had owners
    std::string createdAt;                   // as stored, not re-formatted
    std::int64_t itemsCount = 0;
    std::int64_t totalPrice = 0;
};
POS_RECORD(ParkedCartDto, id, owner, createdAt, itemsCount, totalPrice);

// add_cart_payment: any method; the voucher variant names the voucher.
struct CreatePaymentCash {
    Money amount;
};
POS_RECORD(CreatePaymentCash, amount);

struct CreatePaymentCard {
    Money amount;
};
POS_RECORD(CreatePaymentCard, amount);

struct CreatePaymentCredit {
    Money amount;
};
POS_RECORD(CreatePaymentCredit, amount);

struct CreatePaymentQr {
    Money amount;
};
POS_RECORD(CreatePaymentQr, amount);

struct CreatePaymentVoucher {
    Money amount;
    VoucherId voucherId;
};
POS_RECORD(CreatePaymentVoucher, amount, voucherId);

struct CreatePaymentDto
    : std::variant<CreatePaymentCash, CreatePaymentCard, CreatePaymentCredit, CreatePaymentQr, CreatePaymentVoucher> {
    using variant::variant;
};
POS_VARIANT(CreatePaymentDto, "method", "CASH", "CARD", "CREDIT", "QR", "VOUCHER");

// add_free_refund_payment_to_cart: cash, credit or a QR transfer only; CARD and VOUCHER are
// unknown variants.
struct FreeRefundPaymentCash {
    Money amount;
};
POS_RECORD(FreeRefundPaymentCash, amount);

struct FreeRefundPaymentCredit {
    Money amount;
};
POS_RECORD(FreeRefundPaymentCredit, amount);

struct FreeRefundPaymentQr {
    Money amount;
    std::optional<std::string> iban;  // the account to send the refund to
    std::optional<std::string> vs;
    std::optional<wire::LongText> message;  // for the recipient
};
POS_RECORD(FreeRefundPaymentQr, amount, iban, vs, message);

struct CreateFreeRefundPaymentDto : std::variant<FreeRefundPaymentCash, FreeRefundPaymentCredit, FreeRefundPaymentQr> {
    using variant::variant;
};
POS_VARIANT(CreateFreeRefundPaymentDto, "method", "CASH", "CREDIT", "QR");

// add_sale_refund_payment_to_cart: pays back part of a payment of the receipt being refunded.
struct CreateSaleRefundPaymentDto {
    PaymentId originalPaymentId;
    Money amount;
};
POS_RECORD(CreateSaleRefundPaymentDto, originalPaymentId, amount);

}  // namespace pos::cart
