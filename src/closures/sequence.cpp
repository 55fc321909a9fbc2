/*
 * Both numbering calls read the device code and a prefix from settings, then a fiscal period's
 * code, and pass all three to one helper that checks the notice, moves the counter and formats the
 * result. Every step runs on the caller's transaction, so the reads, the check and the increment
 * belong together. The settings and period reads come before the notice check, so a missing row is
 * reported even while the notice stands.
 */
#include "closures/sequence.hpp"

#include <fmt/format.h>

#include <tuple>

#include "base/app_error.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "settings/numbers.hpp"

namespace pos::closures {

namespace {

using Prefix = std::tuple<std::string, std::string>;  // device code, prefix

Prefix read_prefix(db::Transaction& tx, DocumentKind kind) {
    switch (kind) {
        case DocumentKind::CashIn:
        case DocumentKind::CashOut:
            // One statement for both movement series; the type picks the column.
            return tx.one<Prefix>(
                "SELECT device_id, CASE ?1 WHEN 'IN' THEN cash_in_prefix ELSE cash_out_prefix END "
                "FROM settings WHERE id = 1",
                kind == DocumentKind::CashIn ? "IN" : "OUT");
        case DocumentKind::Sale: return tx.one<Prefix>("SELECT device_id, sale_prefix FROM settings WHERE id = 1");
        case DocumentKind::Refund: return tx.one<Prefix>("SELECT device_id, refund_prefix FROM settings WHERE id = 1");
    }
    // The switch has no default, so a value cast in from outside the enum ends here instead of
    // numbering under a wrong prefix.
    throw db::invalid_data("unknown document kind");
}

std::string advance(db::Transaction& tx, const std::string& prefix, const std::string& device,
                    const std::string& period_code) {
    // Must stay ahead of the upsert, so that a refusal throws before the counter row is touched.
    refuse_while_numbers_unchecked(tx);
    std::string key = prefix + "-" + device + "-" + period_code;
    // The row holds the last number issued, not the next one. A new series inserts 1 and returns
    // it; a stored 41 takes the conflict branch, becomes 42 and returns 42. Doing this in one
    // statement leaves no gap between reading and writing.
    auto value = tx.one<std::int64_t>(
        "INSERT INTO sequences (name, value) VALUES (?, 1) "
        "ON CONFLICT (name) DO UPDATE SET value = value + 1 RETURNING value",
        key);
    // Refused, the caller's transaction rolls the counter back with everything else.
    if (value > settings::kMaxDocumentNumber)
        throw AppError::validation(fmt::format(
            "Číselná řada {} je vyčerpána: číslo dokladu může být nejvýše {}, další doklad v ní vystavit nelze. "
            "Vedoucí může v Nastavení → Číselné řady změnit předponu řady nebo založit nové účetní období.",
            key, settings::kMaxDocumentNumber));
    return sequence_number_text(key, value);
}

}  // namespace

std::optional<std::string_view> numbers_unchecked_refusal(db::Connection& c) {
    const auto reason = c.optional<std::string>("SELECT reason FROM numbering_notice WHERE id = 1");
    // No row means no notice stands, and numbering may go on.
    if (!reason) return std::nullopt;
    // Only a restore's own doubt speaks of a restore; any other reason is the trail's.
    return *reason == "TRAIL_SHORT" ? kNumbersUnchecked : kNumbersUncheckedTrailUnreadable;
}

void refuse_while_numbers_unchecked(db::Transaction& tx) {
    if (const auto refusal = numbers_unchecked_refusal(tx.connection()))
        throw AppError::validation(std::string(*refusal));
}

std::string sequence_number_text(std::string_view sequence_key, std::int64_t value) {
    return fmt::format("{}-{:04}", sequence_key, value);
}

std::string next_sequence_number(db::Transaction& tx, const FiscalPeriodId& period) {
    auto [device, prefix] = tx.one<Prefix>("SELECT device_id, closure_prefix FROM settings WHERE id = 1");
    auto code = tx.one<std::string>("SELECT code FROM fiscal_periods WHERE id = ?", period);
    return advance(tx, prefix, device, code);
}

std::string next_sequence_number(db::Transaction& tx, DocumentKind kind, const ClosureId& closure) {
    auto [device, prefix] = read_prefix(tx, kind);
    // The inner join gives no row for an unknown closure and also for one whose period is missing,
    // so both end in the same error from one().
    auto code = tx.one<std::string>(
        "SELECT f.code FROM closures c JOIN fiscal_periods f ON f.id = c.fiscal_period_id WHERE c.id = ?", closure);
    return advance(tx, prefix, device, code);
}

}  // namespace pos::closures
