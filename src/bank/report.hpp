#pragma once
// The Czech sentences an import or a download ends with besides its counts: what a statement
// skipped or could not read, reversals of money that had settled a QR payment, and the days the
// bank API no longer serves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit.hpp"
#include "bank/gpc.hpp"
#include "bank/store.hpp"
#include "base/json.hpp"
#include "db/pool_fwd.hpp"
#include "models/time.hpp"

namespace pos::bank {

// "1 234,50 Kč" for 123450 minor units in CZK; other currencies by their code.
std::string amount_text(std::int64_t minor, const std::string& currency);
// "5. 3. 2025"
std::string czech_date(const Date& date);

// Why a movement the bank sent could not be read, as the statement and the download both name
// it: "částku nelze přečíst", "datum nelze přečíst" or both. Empty when both were read.
std::string unread_reason(bool amount_read, bool date_read);
// The download's sentence for a movement it left out: "Pohyb 9104: datum nelze přečíst, pohyb
// nebyl uložen."
std::string unread_movement_notice(const std::string& id, const std::string& reason);

// The refusal of a file in which no movement record could be read.
std::string no_movement_text(const GpcStatement& statement);

// What the import skipped by rule, what it could not read and which of the credits it stored
// (`stored`) were booked on an account other than the shop's own (`own`, none when the settings
// cannot tell it).
// `stored_reversals` of the statement's reversals were stored; the others are counted skipped.
std::vector<std::string> statement_notices(const GpcStatement& statement, const std::vector<NewBankTransaction>& stored,
                                           const std::optional<std::string>& own, std::int64_t stored_reversals = 0);

// One warning for every reversal of a credit whose credit, as stored, settled a QR payment.
std::vector<std::string> settled_reversal_warnings(db::Pool& pool, const std::vector<NewBankTransaction>& reversals);

// One warning for every stored reversal that took money back from a QR payment: which credit,
// which receipts, and what the payment is now ("už není uhrazena", "je uhrazena jen zčásti").
std::vector<std::string> reversal_warnings(const std::vector<StoredReversal>& reversals);

// What an import's or a download's trail entry keeps of the reversals it stored, added to its
// `details`: for each, the reversal's and the credit's ids, the amount taken back and each
// payment's status now (`reversals`), and the warnings the person was shown (`warnings`). The
// entry's severity: WARN once money was taken back from a QR payment, else INFO.
audit::Severity reversal_audit(nlohmann::json& details, const std::vector<StoredReversal>& reversals,
                               const std::vector<std::string>& warnings);

}  // namespace pos::bank
