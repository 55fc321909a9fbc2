#pragma once
// Gapless document numbers: shifts, cash deposits and withdrawals here; sales and refunds at
// checkout. Every series has one counter row in `sequences`, named
//   <kind's prefix>-<device code>-<fiscal period code>
// and a document's number is that name, "-", and the counter padded to four digits (longer
// counters are written in full): C-DEV1-2026-0001, IN-DEV1-2026-0012, S-DEV1-2026-12345.
// The prefixes and the device code come from row 1 of `settings`, exactly as stored.
//
// The counter is advanced on the caller's write transaction, so it commits or rolls back with
// the document it numbers: a document that is not stored leaves no gap, and two committed
// documents of one series never share a number (BEGIN IMMEDIATE serialises the writers).
//
//   auto sale = pool->transaction([&](db::Transaction& tx) {
//       std::string number = closures::next_sequence_number(tx, closures::DocumentKind::Sale, closure_id);
//       tx.exec("INSERT INTO sales (id, sequence_number, ...) VALUES (?, ?, ...)", id, number, ...);
//       ...
//   });
//
// Call it after the transaction has begun and before the insert of the document. While the
// numbering notice stands (the numbers could not be vouched for) it refuses with the notice's
// reason, and a counter past settings::kMaxDocumentNumber is refused in Czech, never
// issued. Other failures are the database layer's: a missing settings row, an unknown fiscal period or shift gives
// row_not_found(); the caller's transaction is then rolled back and the counter is untouched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/ids.hpp"

namespace pos::db {
class Connection;
class Transaction;
}  // namespace pos::db

namespace pos::closures {

// The documents numbered through the shift they belong to (its fiscal period's code is used,
// whatever the shift's or the period's status).
enum class DocumentKind { CashIn, CashOut, Sale, Refund };

// A shift's number: the series of `closure_prefix` and the code of `period`.
std::string next_sequence_number(db::Transaction& tx, const FiscalPeriodId& period);

// A deposit's, withdrawal's, sale's or refund's number: the series of the kind's prefix and
// the code of the fiscal period of `closure`.
std::string next_sequence_number(db::Transaction& tx, DocumentKind kind, const ClosureId& closure);

// What every numbering and the shift's close say while the numbering notice stands, each for its
// own reason: the register cannot tell whether the series go on past the last number printed.
// A restore whose copy's newest documents the trail does not hold:
inline constexpr std::string_view kNumbersUnchecked =
    "Doklad teď nelze vystavit: po obnově zálohy nejsou čísla dokladů ověřena a hrozilo by, že se "
    "číslo už vydaného dokladu použije znovu. Vedoucí musí nejprve zkontrolovat čísla dokladů "
    "v Nastavení → Číselné řady (případně řady zvýšit) a kontrolu potvrdit.";
// A trail that could not be read (kept aside as damaged, at a start, while running or at a
// restore): the numbers it recorded are known to no file the register can read.
inline constexpr std::string_view kNumbersUncheckedTrailUnreadable =
    "Doklad teď nelze vystavit: auditní log se nepodařilo přečíst, a čísla dokladů proto nejsou ověřena; "
    "hrozilo by, že se číslo už vydaného dokladu použije znovu. Vedoucí musí nejprve zkontrolovat čísla "
    "dokladů v Nastavení → Číselné řady (případně řady zvýšit) a kontrolu potvrdit.";

// The refusal of the numbering notice that stands, by its reason; none while none stands. On the
// caller's connection of pos.db.
std::optional<std::string_view> numbers_unchecked_refusal(db::Connection& c);

// Refuses (Validation, the text of numbers_unchecked_refusal) while the numbering notice stands,
// on the caller's transaction: every numbering runs it first, and so does the shift's close.
void refuse_while_numbers_unchecked(db::Transaction& tx);

// "<key>-<value padded to at least four digits>".
std::string sequence_number_text(std::string_view sequence_key, std::int64_t value);

}  // namespace pos::closures
