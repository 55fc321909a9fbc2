/*
 * Plain records that carry a cash movement between the register page and the commands, each
 * followed by a POS_RECORD line naming its fields. A movement has two outgoing shapes: one with
 * bare cashier and closure ids, and one for paged lists where both become id-and-name references.
 * The creation request has no id or sequence number, so both must be assigned on this side.
 */
#pragma once
// Wire shapes of cash deposits (IN) and withdrawals (OUT).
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
#include "wire/text.hpp"

namespace pos::cash_movements {

struct CashMovement {
    CashMovementId id;
    std::string sequenceNumber;
    CashMovementType type{};
    std::int64_t amount = 0;
    std::string note;
    Time timestamp;
    UserId cashierId;
    ClosureId closureId;
};
// Names follow the declaration order, and the written JSON keeps it; reordering them changes the
// text the page receives.
POS_RECORD(CashMovement, id, sequenceNumber, type, amount, note, timestamp, cashierId, closureId);

struct CashMovementPageItem {
    CashMovementId id;
    std::string sequenceNumber;
    CashMovementType type{};
    std::int64_t amount = 0;
    std::string note;
    Time timestamp;
    IdNameRef<UserId> cashier;
    IdNameRef<ClosureId> closure;
};
POS_RECORD(CashMovementPageItem, id, sequenceNumber, type, amount, note, timestamp, cashier, closure);

struct CashMovementPage {
    std::vector<CashMovementPageItem> items;
    std::optional<std::string> nextCursor;
};
POS_RECORD(CashMovementPage, items, nextCursor);

// Both date keys must be present (null allowed); the other keys may be left out.
struct CashMovementSearchQuery {
    std::optional<std::string> query;  // document number or note
    std::optional<Time> dateFrom;
    std::optional<Time> dateTo;
    std::optional<UserId> cashier;
    std::optional<CashMovementType> movementType;
};
POS_RECORD(CashMovementSearchQuery, query, dateFrom, dateTo, cashier, movementType);

struct CreateCashMovementDto {
    CashMovementType type{};
    // Money here, a bare integer in the outgoing shapes, so storing a request involves a
    // conversion.
    Money amount;
    wire::LongText note;
    Time timestamp;
    UserId cashierId;
    ClosureId closureId;
};
POS_RECORD(CreateCashMovementDto, type, amount, note, timestamp, cashierId, closureId);

}  // namespace pos::cash_movements
