#pragma once
// Wire shapes of gift vouchers: lookup by code, the paged list, the detail with its usages and
// history, and the extension request. Shown statuses read EXPIRED for a stored ACTIVE voucher
// whose expiry has passed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "models/wire_ext.hpp"
#include "wire/record.hpp"

namespace pos::vouchers {

struct Voucher {
    VoucherId id;
    std::string code;
    ProductId productId;
    SaleItemId issuedSaleItemId;
    std::int64_t initialValue = 0;
    std::int64_t remainingValue = 0;
    double taxRate = 0;
    VoucherStatus status{};
    Time createdAt;
    std::optional<Time> expiresAt;  // null: never expires
};
POS_RECORD(Voucher, id, code, productId, issuedSaleItemId, initialValue, remainingValue, taxRate, status, createdAt,
           expiresAt);

// Either key may be left out; a status given as the empty text is no filter either. The status
// filter compares the stored status.
struct VoucherSearchQuery {
    std::optional<ProductId> productId;
    wire::NullOrEmpty<VoucherStatus> status;
};
POS_RECORD(VoucherSearchQuery, productId, status);

struct VoucherSearchItem {
    VoucherId id;
    IdNameRef<ProductId> product;
    std::int64_t initialValue = 0;
    std::int64_t remainingValue = 0;
    VoucherStatus status{};
    Time createdAt;
    std::optional<Time> expiresAt;
};
POS_RECORD(VoucherSearchItem, id, product, initialValue, remainingValue, status, createdAt, expiresAt);

struct VoucherSearch {
    std::vector<VoucherSearchItem> items;
    std::optional<std::string> nextCursor;
};
POS_RECORD(VoucherSearch, items, nextCursor);

struct VoucherUsage {
    SaleId saleId;
    std::string saleSequenceNumber;
    Time saleTimestamp;
    TransactionType transactionType{};
    std::int64_t usedAmount = 0;  // negative when paid back to
    IdNameRef<UserId> cashier;
};
POS_RECORD(VoucherUsage, saleId, saleSequenceNumber, saleTimestamp, transactionType, usedAmount, cashier);

struct VoucherEvent {
    VoucherEventId id;
    VoucherEventType eventType{};
    Time timestamp;
    IdNameRef<UserId> user;
    std::optional<Time> oldExpiresAt;
    std::optional<Time> newExpiresAt;
};
POS_RECORD(VoucherEvent, id, eventType, timestamp, user, oldExpiresAt, newExpiresAt);

struct AdminVoucherDetailDto {
    VoucherId id;
    IdNameRef<ProductId> product;
    SaleItemId issuedSaleItemId;
    std::int64_t initialValue = 0;
    std::int64_t remainingValue = 0;
    VoucherStatus status{};
    Time createdAt;
    std::optional<Time> expiresAt;
    std::vector<VoucherUsage> usages;
    std::vector<VoucherEvent> events;
};
POS_RECORD(AdminVoucherDetailDto, id, product, issuedSaleItemId, initialValue, remainingValue, status, createdAt,
           expiresAt, usages, events);

// The key must be present; null removes the expiry.
struct ExtendVoucherDto {
    std::optional<Time> newExpiresAt;
};
POS_RECORD(ExtendVoucherDto, newExpiresAt);

}  // namespace pos::vouchers
