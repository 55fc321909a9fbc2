/*
 * Turns the rows waiting in bank_refund_matches_undone into warning entries of the audit trail,
 * going through them in match order and removing each from its table only after its entry is
 * appended to the separate audit database.
 */
#include "audit/upgrade_entries.hpp"

#include <optional>
#include <string>
#include <tuple>

#include "audit/trail.hpp"
#include "base/json.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"

namespace pos::audit {

std::size_t record_undone_refund_matches(db::Pool& pool, const db::PoolHandle& audit_pool) {
    // payment, movement, its account, amount, the status the refund had, the refund's document
    using Undone = std::tuple<std::string, std::string, std::string, std::string, std::int64_t,
                              std::optional<std::string>, std::optional<std::string>>;
    // Loaded in full before the loop, which deletes from the same table. For a payment that covers
    // several sales group_concat gives one text such as "12, 13"; without a matching sale it gives
    // NULL.
    const auto undone = pool.all<Undone>(
        "SELECT u.match_id, u.payment_id, u.bank_transaction_id, u.bank_transaction_account, u.amount, "
        "u.payment_status, (SELECT group_concat(s.sequence_number, ', ') FROM sale_payments sp "
        "JOIN sales s ON s.id = sp.sale_id WHERE sp.payment_id = u.payment_id) "
        "FROM bank_refund_matches_undone u ORDER BY u.match_id");
    std::size_t written = 0;
    for (const auto& [match, payment, movement, account, amount, status, document] : undone) {
        nlohmann::json details = {{"paymentId", payment}, {"transactionId", movement}};
        // An empty account, like an absent status or document below, leaves its key out instead of
        // writing an empty value.
        if (!account.empty()) details["account"] = account;
        details["amount"] = amount;
        if (status) details["previousQrStatus"] = *status;
        if (document) details["documentNumber"] = *document;
        append_audit_entry(audit_pool, NewAuditEntry{std::nullopt, std::nullopt, "BANK_REFUND_MATCH_UNDONE",
                                                     Severity::Warn, details.dump()});
        // Deleted after its entry: a stop in between writes the entry again rather than never.
        pool.exec("DELETE FROM bank_refund_matches_undone WHERE match_id = ?", match);
        ++written;
    }
    return written;
}

}  // namespace pos::audit
