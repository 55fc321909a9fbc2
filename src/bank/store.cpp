#include "bank/store.hpp"

#include <set>
#include <tuple>

#include "base/logging.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "settings/commands.hpp"
#include "settings/iban.hpp"

namespace pos::bank {

namespace {

// 1 when the movement was stored, 0 when it was known already.
std::int64_t insert_one(db::Transaction& tx, const NewBankTransaction& t, const std::string& id,
                        const std::string& created_at) {
    return static_cast<std::int64_t>(
        tx.exec("INSERT OR IGNORE INTO bank_transactions (id, date, amount, currency, vs, ks, ss, "
                "message_for_recipient, sender_account, created_at, account) VALUES (:id, :date, :amount, :currency, "
                ":vs, :ks, :ss, :message, :sender_account, :created_at, :account)",
                db::arg(":id", id), db::arg(":date", t.date), db::arg(":amount", t.amount),
                db::arg(":currency", t.currency), db::arg(":vs", t.vs), db::arg(":ks", t.ks), db::arg(":ss", t.ss),
                db::arg(":message", t.message_for_recipient), db::arg(":sender_account", t.sender_account),
                db::arg(":created_at", created_at), db::arg(":account", t.account)));
}

}  // namespace

std::int64_t insert_bank_transactions(db::Pool& pool, std::vector<NewBankTransaction> transactions) {
    const std::string created_at = now_text();
    return pool.transaction([&](db::Transaction& tx) {
        std::int64_t inserted = 0;
        for (const NewBankTransaction& t : transactions) {
            if (!t.account) {
                inserted += insert_one(tx, t, t.id, created_at);
                continue;
            }
            // The row stored under the bare id: none, one of no account, of this one or another.
            const auto stored =
                tx.optional<std::optional<std::string>>("SELECT account FROM bank_transactions WHERE id = ?", t.id);
            if (!stored) {
                inserted += insert_one(tx, t, t.id, created_at);
            } else if (!*stored) {
                tx.exec("UPDATE bank_transactions SET account = ?2 WHERE id = ?1 AND account IS NULL", t.id,
                        *t.account);
            } else if (**stored != *t.account) {
                inserted += insert_one(tx, t, t.id + "@" + *t.account, created_at);
            }
        }
        return inserted;
    });
}

std::int64_t match_bank_transactions(db::Pool& pool) {
    // Oldest payment first, so a movement that two symbols could never share goes to the payment
    // that has waited longest. The earliest date a transfer may carry is computed here once.
    using OpenPayment = std::tuple<std::string, std::string, std::optional<std::string>>;  // id, vs, earliest date
    const auto open = pool.all<OpenPayment>(
        "SELECT id, vs, date(substr(timestamp, 1, 10), '-3 days') FROM payments "
        "WHERE method = 'QR' AND qr_status IN ('PENDING', 'PARTIALLY_MATCHED') AND vs IS NOT NULL "
        "ORDER BY timestamp");
    if (open.empty()) return 0;
    const std::optional<std::string> own = settings::domestic_account(settings::read_bank_settings(pool).merchant_iban);

    return pool.transaction([&](db::Transaction& tx) {
        std::int64_t matched = 0;
        std::set<std::string> touched_payments;
        std::set<std::string> touched_movements;
        for (const auto& [payment_id, vs, earliest] : open) {
            // A timestamp without a date in front gives no earliest date and no candidate. The
            // candidates are read inside the transaction, so a run that waited for another one
            // sees its links and leaves those movements alone. Only incoming money settles a
            // QR payment: an outgoing movement that happens to carry the same symbol (a refund
            // sent back to the customer) is never a candidate.
            if (!earliest) continue;
            using Candidate = std::tuple<std::string, std::int64_t>;
            const auto candidates = tx.all<Candidate>(
                "SELECT bt.id, bt.amount FROM bank_transactions bt WHERE bt.vs = ?1 AND bt.date >= ?2 "
                "AND bt.amount > 0 AND (bt.account IS NULL OR ?3 IS NULL OR bt.account = ?3) "
                "AND NOT EXISTS (SELECT 1 FROM bank_transaction_matches m WHERE m.bank_transaction_id = bt.id) "
                "ORDER BY bt.date, bt.created_at",
                vs, *earliest, own);
            for (const auto& [movement_id, amount] : candidates) {
                tx.exec(
                    "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) "
                    "VALUES (:id, :movement, :payment, :amount, :created_at)",
                    db::arg(":id", new_id()), db::arg(":movement", movement_id), db::arg(":payment", payment_id),
                    db::arg(":amount", amount), db::arg(":created_at", now_text()));
                ++matched;
                touched_payments.insert(payment_id);
                touched_movements.insert(movement_id);
            }
        }
        for (const std::string& id : touched_payments)
            tx.exec(
                "UPDATE payments SET qr_status = CASE WHEN amount <= (SELECT COALESCE(SUM(amount), 0) "
                "FROM bank_transaction_matches WHERE payment_id = ?1) THEN 'MATCHED' ELSE 'PARTIALLY_MATCHED' END "
                "WHERE id = ?1",
                id);
        for (const std::string& id : touched_movements)
            tx.exec(
                "UPDATE bank_transactions SET matching_status = CASE WHEN amount <= (SELECT COALESCE(SUM(amount), 0) "
                "FROM bank_transaction_matches WHERE bank_transaction_id = ?1) THEN 'MATCHED' "
                "ELSE 'PARTIALLY_MATCHED' END WHERE id = ?1 AND matching_status <> 'IGNORED'",
                id);
        return matched;
    });
}

std::int64_t match_or_none(db::Pool& pool) {
    // The movements are stored by now; a matching that fails is tried again by the next
    // import or download, so it does not fail this one.
    try {
        return match_bank_transactions(pool);
    } catch (const AppError& e) {
        logging::warn("talmeno_pos_lib::bank", "Párování bankovních pohybů selhalo: {}", e.message());
        return 0;
    }
}

}  // namespace pos::bank
