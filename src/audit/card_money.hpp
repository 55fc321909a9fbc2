#pragma once
// The card money the trail names that no document holds: what the card service made that the
// register could not record (a payment or a refund no cart took), and a manager's confirmation
// that he took it in hand. audit.db lives beside pos.db and outlives its loss, so a restore
// carries this money over as it carries the issued numbers: from the trail, not only from the
// two databases.
//
// The entries that name it carry in their details `attemptId` (the card request's id in
// pos.db), and the unrecorded ones also `amount`, `cartId`, `createdAt`, the service's id
// (`externalId`, or `refundId` with `originalPaymentId` for a refund) and `unrecorded` (OPEN,
// TAKEN or WITHDRAWN, as pos.db's `card_attempts.unrecorded` says it). What every such entry
// says of one request is kept beside the entries in `audit_card_money`, written in the same
// transaction as the entry, as `card_attempts` columns in one JSON object per request; a trail
// from before that table gets it, filled from its entries, the first time it is opened.
#include <optional>
#include <string>
#include <string_view>

#include "db/pool_fwd.hpp"

struct sqlite3;

namespace pos::audit {

inline constexpr const char* kCardMoneyActions[] = {"MOLLIE_PAYMENT_UNRECORDED", "MOLLIE_REFUND_UNRECORDED",
                                                    "MOLLIE_UNRECORDED_CONFIRMED"};

// On the caller's write transaction of audit.db: the table, made and filled from the entries
// when missing. Throws AppError (TrailDamaged when the file is).
void ensure_card_money_table(sqlite3* db);

// On the caller's write transaction of audit.db: what the entry says of a request's card money
// merged into its row (nothing for other actions, for entries without a request's id, or for
// details that are no JSON). Throws AppError (TrailDamaged when the file is).
void note_card_money(sqlite3* db, std::string_view action, const std::optional<std::string>& details,
                     std::string_view timestamp, const std::optional<std::string>& user_id);

// Every request's card money the trail names, as one JSON array of `card_attempts` rows.
// Throws the database's AppError when the trail cannot be read.
std::string recorded_card_money(db::Pool& audit_pool);

}  // namespace pos::audit
