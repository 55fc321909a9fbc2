#pragma once
// Wire shapes of cash shifts (closures) and their reports. The expected cash is everywhere the
// same figure: starting cash, plus deposits, minus withdrawals, plus every cash allocation of
// the shift's sales and refunds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/money.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"

namespace pos::closures {

struct Closure {
    ClosureId id;
    std::string sequenceNumber;
    ClosureStatus status{};
    Time openedAt;
    std::optional<Time> closedAt;
    UserId openedBy;
    FiscalPeriodId fiscalPeriodId;
    std::optional<UserId> closedBy;
    std::int64_t startingCash = 0;
    std::optional<std::int64_t> actualCash;
};
POS_RECORD(Closure, id, sequenceNumber, status, openedAt, closedAt, openedBy, fiscalPeriodId, closedBy, startingCash,
           actualCash);

struct ClosureDetail {
    ClosureId id;
    std::string sequenceNumber;
    ClosureStatus status{};
    Time openedAt;
    std::optional<Time> closedAt;
    IdNameRef<UserId> openedBy;
    IdNameRef<FiscalPeriodId> fiscalPeriod;
    std::optional<IdNameRef<UserId>> closedBy;
    std::int64_t startingCash = 0;
    std::optional<std::int64_t> actualCash;
};
POS_RECORD(ClosureDetail, id, sequenceNumber, status, openedAt, closedAt, openedBy, fiscalPeriod, closedBy,
           startingCash, actualCash);

struct ClosurePageItem {
    ClosureId id;
    std::string sequenceNumber;
    ClosureStatus status{};
    Time openedAt;
    std::optional<Time> closedAt;
    IdNameRef<UserId> openedBy;
    IdNameRef<FiscalPeriodId> fiscalPeriod;
    std::optional<IdNameRef<UserId>> closedBy;
    std::int64_t startingCash = 0;
    std::optional<std::int64_t> actualCash;   // the list writes 0 for an open shift
    std::optional<std::int64_t> discrepancy;  // null while open
};
POS_RECORD(ClosurePageItem, id, sequenceNumber, status, openedAt, closedAt, openedBy, fiscalPeriod, closedBy,
           startingCash, actualCash, discrepancy);

struct ClosurePage {
    std::vector<ClosurePageItem> items;
    std::optional<std::string> nextCursor;
};
POS_RECORD(ClosurePage, items, nextCursor);

// Both date keys must be present (null allowed); the other keys may be left out.
struct ClosureSearchQuery {
    std::optional<std::string> query;  // searched in the shift's document number
    std::optional<Time> dateFrom;
    std::optional<Time> dateTo;
    std::optional<UserId> cashier;  // opened or closed by
};
POS_RECORD(ClosureSearchQuery, query, dateFrom, dateTo, cashier);

struct CreateClosureDto {
    Time openedAt;
    UserId openedBy;
    FiscalPeriodId fiscalPeriodId;
    Money startingCash;
};
POS_RECORD(CreateClosureDto, openedAt, openedBy, fiscalPeriodId, startingCash);

struct CloseClosureDto {
    Time closedAt;
    UserId closedBy;
    Money actualCash;  // counted in the drawer
};
POS_RECORD(CloseClosureDto, closedAt, closedBy, actualCash);

// Keyed by the payment methods themselves, in their order; a method without allocations is 0.
struct PaymentsByMethod {
    std::int64_t cash = 0;
    std::int64_t card = 0;
    std::int64_t credit = 0;
    std::int64_t qr = 0;
    std::int64_t voucher = 0;
};
POS_RECORD(PaymentsByMethod, (cash, "CASH"), (card, "CARD"), (credit, "CREDIT"), (qr, "QR"), (voucher, "VOUCHER"));

struct XReportSummary {
    ClosureDetail closure;
    std::int64_t totalSales = 0;
    PaymentsByMethod paymentsByMethod;
    std::int64_t cashIn = 0;
    std::int64_t cashOut = 0;
    std::int64_t expectedCash = 0;
};
POS_RECORD(XReportSummary, closure, totalSales, paymentsByMethod, cashIn, cashOut, expectedCash);

struct DiscrepancyReportItem {
    ClosureId closureId;
    std::string sequenceNumber;
    Time closedAt;
    UserId cashierId;  // who opened the shift
    std::string cashierName;
    std::int64_t expectedCash = 0;
    std::int64_t actualCash = 0;
    std::int64_t discrepancy = 0;  // negative: cash missing
};
POS_RECORD(DiscrepancyReportItem, closureId, sequenceNumber, closedAt, cashierId, cashierName, expectedCash, actualCash,
           discrepancy);

}  // namespace pos::closures
