#include "bank/store.hpp"

#include <limits>
#include <set>
#include <tuple>

#include "audit/trail.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "settings/commands.hpp"
#include "settings/iban.hpp"

namespace pos::bank {

namespace {

// The key column's text for a movement of no named account.
std::string key_account(const NewBankTransaction& t) { return t.account.value_or(std::string()); }

// 1 when the movement was stored, 0 when its key was stored already.
std::int64_t insert_one(db::Transaction& tx, const NewBankTransaction& t, const std::string& created_at) {
    return static_cast<std::int64_t>(
        tx.exec("INSERT OR IGNORE INTO bank_transactions (id, date, amount, currency, vs, ks, ss, "
                "message_for_recipient, sender_account, created_at, account) VALUES (:id, :date, :amount, :currency, "
                ":vs, :ks, :ss, :message, :sender_account, :created_at, :account)",
                db::arg(":id", t.id), db::arg(":date", t.date), db::arg(":amount", t.amount),
                db::arg(":currency", t.currency), db::arg(":vs", t.vs), db::arg(":ks", t.ks), db::arg(":ss", t.ss),
                db::arg(":message", t.message_for_recipient), db::arg(":sender_account", t.sender_account),
                db::arg(":created_at", created_at), db::arg(":account", key_account(t))));
}

// Whether a row of this id on no named account (`unnamed` true) or on a named one is this same
// movement: the same date, amount, variable symbol and counter account, what settles a QR
// payment and tells two transfers apart. Texts the other source may write differently (the
// message, the constant and specific symbols) are not compared.
bool stored_as_same(db::Transaction& tx, const NewBankTransaction& t, bool unnamed) {
    return tx.one<bool>(
        "SELECT EXISTS (SELECT 1 FROM bank_transactions WHERE id = :id AND (account = '') = :unnamed "
        "AND date = :date AND amount = :amount AND vs IS :vs AND sender_account IS :sender_account)",
        db::arg(":id", t.id), db::arg(":unnamed", unnamed), db::arg(":date", t.date), db::arg(":amount", t.amount),
        db::arg(":vs", t.vs), db::arg(":sender_account", t.sender_account));
}

// Whether a row of `other_id` on the movement's account (or on none named) is this same
// movement: the same date, amount, symbols and counter account, as one bank writes them in
// every statement.
bool stored_under(db::Transaction& tx, const std::string& other_id, const NewBankTransaction& t) {
    return tx.one<bool>(
        "SELECT EXISTS (SELECT 1 FROM bank_transactions WHERE id = :id "
        "AND (:account = '' OR account IN (:account, :written, '')) AND date = :date AND amount = :amount "
        "AND vs IS :vs AND ks IS :ks AND ss IS :ss AND (sender_account IS :sender OR sender_account IS "
        ":written_sender))",
        db::arg(":id", other_id), db::arg(":account", key_account(t)),
        db::arg(":written",
                t.as_written ? std::optional<std::string>(t.as_written->account) : std::optional<std::string>()),
        db::arg(":date", t.date), db::arg(":amount", t.amount), db::arg(":vs", t.vs), db::arg(":ks", t.ks),
        db::arg(":ss", t.ss), db::arg(":sender", t.sender_account),
        db::arg(":written_sender", t.as_written ? t.as_written->sender_account : std::optional<std::string>()));
}

// Stores one movement unless it is stored already, under its id or its other identity; true
// when it was stored as new.
bool store_one(db::Transaction& tx, const NewBankTransaction& t, const std::string& created_at) {
    // Known by its number here, by its line's content in a statement whose numbers name no
    // movement: either may have come first.
    if (t.content_id && *t.content_id != t.id && stored_under(tx, *t.content_id, t)) return false;
    // Stored by an earlier release under its document number, which its statement gives
    // other movements too: the row becomes this movement's, under its own id, when it is
    // the same movement and that id is not stored yet. Its links follow the key.
    if (t.document_number &&
        tx.exec("UPDATE bank_transactions SET id = :id, account = :account, sender_account = :sender "
                "WHERE rowid = (SELECT rowid FROM bank_transactions WHERE id = :number "
                "AND account IN (:account, :written, '') AND date = :date AND amount = :amount AND vs IS :vs "
                "AND (sender_account IS :sender OR sender_account IS :written_sender) "
                "ORDER BY account = :account DESC, account = '' LIMIT 1) "
                "AND NOT EXISTS (SELECT 1 FROM bank_transactions WHERE id = :id AND account = :account)",
                db::arg(":id", t.id), db::arg(":account", key_account(t)), db::arg(":sender", t.sender_account),
                db::arg(":number", *t.document_number),
                db::arg(":written", t.as_written ? std::optional<std::string>(t.as_written->account)
                                                 : std::optional<std::string>()),
                db::arg(":date", t.date), db::arg(":amount", t.amount), db::arg(":vs", t.vs),
                db::arg(":written_sender",
                        t.as_written ? t.as_written->sender_account : std::optional<std::string>())) == 1)
        return false;
    if (t.account) {
        // A row of this number stored before accounts were read becomes this account's
        // only when it is this very movement; any other stays as it is, and this one
        // is stored beside it.
        const bool known = tx.one<bool>("SELECT EXISTS (SELECT 1 FROM bank_transactions WHERE id = ? AND account = ?)",
                                        t.id, *t.account);
        if (known) return false;
        // Its links to QR payments follow the key (ON UPDATE CASCADE).
        if (t.as_written &&
            tx.exec("UPDATE bank_transactions SET account = :account, sender_account = :sender_account "
                    "WHERE rowid = (SELECT rowid FROM bank_transactions WHERE id = :id "
                    "AND account IN (:written, '') AND date = :date AND amount = :amount AND vs IS :vs "
                    "AND sender_account IS :written_sender ORDER BY account = '' LIMIT 1)",
                    db::arg(":account", *t.account), db::arg(":sender_account", t.sender_account), db::arg(":id", t.id),
                    db::arg(":written", t.as_written->account), db::arg(":date", t.date), db::arg(":amount", t.amount),
                    db::arg(":vs", t.vs), db::arg(":written_sender", t.as_written->sender_account)) == 1)
            return false;
        if (stored_as_same(tx, t, true)) {
            tx.exec("UPDATE bank_transactions SET account = :account WHERE id = :id AND account = ''",
                    db::arg(":account", *t.account), db::arg(":id", t.id));
            return false;
        }
    } else if (stored_as_same(tx, t, false)) {
        // Read where no account is named, this movement is one stored already with its
        // account (the same download, or a statement of the shop's account).
        return false;
    }
    return insert_one(tx, t, created_at) == 1;
}

// A QR payment's status from what its links add up to, a reversal's negated parts included:
// paid in full, in part, or nothing (pending again).
void settle_from_links(db::Transaction& tx, const std::string& payment_id) {
    tx.exec(
        "UPDATE payments SET qr_status = (SELECT CASE WHEN payments.amount <= t.total THEN 'MATCHED' "
        "WHEN t.total > 0 THEN 'PARTIALLY_MATCHED' ELSE 'PENDING' END "
        "FROM (SELECT COALESCE(SUM(amount), 0) AS total FROM bank_transaction_matches WHERE payment_id = ?1) t) "
        "WHERE id = ?1",
        payment_id);
}

}  // namespace

std::int64_t insert_bank_transactions(db::Pool& pool, std::vector<NewBankTransaction> transactions,
                                      std::vector<NewBankTransaction>* stored) {
    const std::string created_at = now_text();
    std::vector<NewBankTransaction> new_ones;
    const std::int64_t count = pool.transaction([&](db::Transaction& tx) {
        new_ones.clear();  // a retried transaction starts over
        std::int64_t inserted = 0;
        for (const NewBankTransaction& t : transactions) {
            if (store_one(tx, t, created_at)) {
                ++inserted;
                if (stored) new_ones.push_back(t);
            }
        }
        return inserted;
    });
    if (stored) *stored = std::move(new_ones);
    return count;
}

std::int64_t reversed_amount(const NewBankTransaction& reversal) {
    const std::int64_t a = reversal.amount;
    if (a >= 0) return a;
    return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
}

std::vector<StoredReversal> store_reversals(db::Pool& pool, const std::vector<NewBankTransaction>& reversals) {
    if (reversals.empty()) return {};
    const std::string created_at = now_text();
    return pool.transaction([&](db::Transaction& tx) {
        std::vector<StoredReversal> out;
        for (const NewBankTransaction& r : reversals) {
            // A reversal names no credit: it is the credit of its symbol and amount.
            if (!r.vs) continue;
            const std::int64_t amount = reversed_amount(r);
            // The latest credit booked by the reversal's day first; each credit is taken back
            // once, so two credits alike are two reversals' to take.
            using Credit = std::tuple<std::string, std::string, Date>;
            const auto credit = tx.optional<Credit>(
                "SELECT bt.id, bt.account, bt.date FROM bank_transactions bt WHERE bt.vs = :vs AND bt.amount = :amount "
                "AND (bt.account = '' OR :account IS NULL OR bt.account = :account) "
                "AND NOT EXISTS (SELECT 1 FROM bank_reversals x WHERE x.credit_id = bt.id "
                "AND x.credit_account = bt.account) "
                "ORDER BY bt.date <= :date DESC, CASE WHEN bt.date <= :date THEN bt.date END DESC, bt.date, bt.id "
                "LIMIT 1",
                db::arg(":vs", r.vs), db::arg(":amount", amount), db::arg(":account", r.account),
                db::arg(":date", r.date));
            if (!credit) continue;
            StoredReversal stored;
            stored.reversal = r;
            stored.reversal.amount = -amount;  // money leaving the account
            if (!store_one(tx, stored.reversal, created_at)) continue;
            std::tie(stored.credit_id, stored.credit_account, stored.credit_date) = *credit;
            const std::string account = key_account(stored.reversal);
            tx.exec(
                "INSERT INTO bank_reversals (reversal_id, reversal_account, credit_id, credit_account, created_at) "
                "VALUES (:id, :account, :credit, :credit_account, :created_at)",
                db::arg(":id", stored.reversal.id), db::arg(":account", account), db::arg(":credit", stored.credit_id),
                db::arg(":credit_account", stored.credit_account), db::arg(":created_at", created_at));
            using Link = std::tuple<std::string, std::int64_t>;
            for (const auto& [payment_id, part] :
                 tx.all<Link>("SELECT payment_id, amount FROM bank_transaction_matches WHERE bank_transaction_id = ? "
                              "AND bank_transaction_account = ? AND payment_id IS NOT NULL ORDER BY created_at, id",
                              stored.credit_id, stored.credit_account)) {
                tx.exec(
                    "INSERT INTO bank_transaction_matches (id, bank_transaction_id, bank_transaction_account, "
                    "payment_id, amount, created_at) VALUES (:id, :movement, :account, :payment, :amount, :created_at)",
                    db::arg(":id", new_id()), db::arg(":movement", stored.reversal.id), db::arg(":account", account),
                    db::arg(":payment", payment_id), db::arg(":amount", -part), db::arg(":created_at", now_text()));
                // A payment written off stays so; any other follows what is left of its money.
                if (tx.one<bool>("SELECT qr_status IS NOT 'WRITTEN_OFF' FROM payments WHERE id = ?", payment_id))
                    settle_from_links(tx, payment_id);
                ReversedPayment p;
                p.payment_id = payment_id;
                p.taken = part;
                p.documents = tx.all<std::string>(
                    "SELECT DISTINCT s.sequence_number FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
                    "WHERE sp.payment_id = ? ORDER BY s.sequence_number",
                    payment_id);
                std::tie(p.status, p.remaining) = tx.one<std::tuple<QrStatus, std::int64_t>>(
                    "SELECT p.qr_status, MAX(p.amount - (SELECT COALESCE(SUM(m.amount), 0) FROM "
                    "bank_transaction_matches m WHERE m.payment_id = p.id), 0) FROM payments p WHERE p.id = ?",
                    payment_id);
                stored.payments.push_back(std::move(p));
            }
            out.push_back(std::move(stored));
        }
        return out;
    });
}

std::int64_t match_bank_transactions(db::Pool& pool) {
    // Oldest payment first, so a movement that two symbols could never share goes to the payment
    // that has waited longest. The earliest date a transfer may carry is computed here once.
    // Only a sale's QR payment waits for money to come in. A QR refund is money the shop owes the
    // customer: it is stored as a QR payment of its own symbol and PENDING too, but a credit quoting
    // that symbol (a customer's typing slip, a transfer sent back) pays nothing of it. A refund is
    // a payout of a receipt's payment, one of a refund cart or sale, or no positive amount.
    using OpenPayment = std::tuple<std::string, std::string, std::optional<std::string>>;  // id, vs, earliest date
    const auto open = pool.all<OpenPayment>(
        "SELECT p.id, p.vs, date(substr(p.timestamp, 1, 10), '-3 days') FROM payments p "
        "WHERE p.method = 'QR' AND p.qr_status IN ('PENDING', 'PARTIALLY_MATCHED') AND p.vs IS NOT NULL "
        "AND p.amount > 0 AND p.parent_payment_id IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM cart_payments cp JOIN carts c ON c.id = cp.cart_id "
        "WHERE cp.payment_id = p.id AND c.transaction_type = 'REFUND') "
        "AND NOT EXISTS (SELECT 1 FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
        "WHERE sp.payment_id = p.id AND (s.transaction_type = 'REFUND' OR sp.allocated_amount < 0)) "
        "ORDER BY p.timestamp");
    if (open.empty()) return 0;
    const std::optional<std::string> own = settings::domestic_account(settings::read_bank_settings(pool).merchant_iban);

    return pool.transaction([&](db::Transaction& tx) {
        std::int64_t matched = 0;
        std::set<std::string> touched_payments;
        std::set<std::pair<std::string, std::string>> touched_movements;  // id, account
        for (const auto& [payment_id, vs, earliest] : open) {
            // A timestamp without a date in front gives no earliest date and no candidate. The
            // candidates are read inside the transaction, so a run that waited for another one
            // sees its links and leaves those movements alone. Only incoming money settles a
            // QR payment: an outgoing movement that happens to carry the same symbol (a refund
            // sent back to the customer) is never a candidate.
            if (!earliest) continue;
            using Candidate = std::tuple<std::string, std::string, std::int64_t>;
            const auto candidates = tx.all<Candidate>(
                "SELECT bt.id, bt.account, bt.amount FROM bank_transactions bt WHERE bt.vs = ?1 AND bt.date >= ?2 "
                "AND bt.amount > 0 AND (bt.account = '' OR ?3 IS NULL OR bt.account = ?3) "
                "AND NOT EXISTS (SELECT 1 FROM bank_transaction_matches m WHERE m.bank_transaction_id = bt.id "
                "AND m.bank_transaction_account = bt.account) "
                "AND NOT EXISTS (SELECT 1 FROM bank_reversals r WHERE r.credit_id = bt.id "
                "AND r.credit_account = bt.account) "
                "ORDER BY bt.date, bt.created_at",
                vs, *earliest, own);
            for (const auto& [movement_id, account, amount] : candidates) {
                tx.exec(
                    "INSERT INTO bank_transaction_matches (id, bank_transaction_id, bank_transaction_account, "
                    "payment_id, amount, created_at) VALUES (:id, :movement, :account, :payment, :amount, :created_at)",
                    db::arg(":id", new_id()), db::arg(":movement", movement_id), db::arg(":account", account),
                    db::arg(":payment", payment_id), db::arg(":amount", amount), db::arg(":created_at", now_text()));
                ++matched;
                touched_payments.insert(payment_id);
                touched_movements.emplace(movement_id, account);
            }
        }
        for (const std::string& id : touched_payments) settle_from_links(tx, id);
        for (const auto& [id, account] : touched_movements)
            tx.exec(
                "UPDATE bank_transactions SET matching_status = CASE WHEN amount <= (SELECT COALESCE(SUM(amount), 0) "
                "FROM bank_transaction_matches WHERE bank_transaction_id = ?1 AND bank_transaction_account = ?2) "
                "THEN 'MATCHED' ELSE 'PARTIALLY_MATCHED' END WHERE id = ?1 AND account = ?2 "
                "AND matching_status <> 'IGNORED'",
                id, account);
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
