#include "bank/search.hpp"

#include <ctime>

#include "base/app_error.hpp"
#include "db/db.hpp"
#include "db/unicode_lower.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "settings/commands.hpp"
#include "settings/iban.hpp"
#include "text/trim.hpp"
#include "wire/codec.hpp"

namespace pos::bank {

namespace {

// A movement's matches as the database assembled them; text that does not read as the list
// gives no matches rather than failing the page.
std::vector<BankTransactionMatchItem> matches_of(const std::string& json_text) {
    std::vector<BankTransactionMatchItem> out;
    try {
        out = wire::read<std::vector<BankTransactionMatchItem>>(wire::parse(json_text));
    } catch (const wire::ReadError&) {
        return {};
    }
    std::erase_if(out, [](const BankTransactionMatchItem& m) { return !m.paymentId; });
    return out;
}

// A status filter finds the movements the list shows in that status, which is not always the
// stored one: another account's unmatched movement waits for nothing the shop could match, so
// it is no movement to match; a movement wholly matched to a QR payment that is paid only in
// part shows as partly matched, as the sale does. The list's badge reads the same rule from the
// item's own-account flag and its matches' payment status. A reversal, and a credit it took
// back, are neither to match nor matched: no status filter finds them.
//
// Every filter is a bound value that is null when absent. matched_amount sums the match rows
// alone: joined with sale_payments, a payment allocated to two sales would count twice (it
// does show twice among the matches). The id orders movements stored in the same instant.
constexpr std::string_view kSearchSql =
    "SELECT bt.id, bt.date, bt.amount, bt.currency, bt.vs, bt.ks, bt.ss, bt.sender_account, "
    "bt.message_for_recipient, "
    "(SELECT COALESCE(SUM(m.amount), 0) FROM bank_transaction_matches m WHERE m.bank_transaction_id = bt.id "
    "AND m.bank_transaction_account = bt.account), "
    "bt.matching_status, "
    "(SELECT json_group_array(json_object('paymentId', x.payment_id, 'saleId', x.sale_id, "
    "'saleSequenceNumber', x.sequence_number, 'amount', x.amount, 'paymentStatus', x.qr_status)) FROM "
    "(SELECT m.payment_id, sp.sale_id, s.sequence_number, m.amount, p.qr_status FROM bank_transaction_matches m "
    "LEFT JOIN payments p ON p.id = m.payment_id "
    "LEFT JOIN sale_payments sp ON sp.payment_id = m.payment_id LEFT JOIN sales s ON s.id = sp.sale_id "
    "WHERE m.bank_transaction_id = bt.id AND m.bank_transaction_account = bt.account "
    "ORDER BY m.created_at, m.id, s.sequence_number) x), "
    "NULLIF(bt.account, ''), (bt.account = '' OR :own IS NULL OR bt.account = :own) AS own_account, "
    "rv.credit_id, rc.reversal_id "
    "FROM bank_transactions bt "
    "LEFT JOIN bank_reversals rv ON rv.reversal_id = bt.id AND rv.reversal_account = bt.account "
    "LEFT JOIN bank_reversals rc ON rc.credit_id = bt.id AND rc.credit_account = bt.account "
    "WHERE (:pattern IS NULL OR unicode_lower(bt.vs) LIKE :pattern OR unicode_lower(bt.sender_account) LIKE :pattern "
    "OR unicode_lower(bt.message_for_recipient) LIKE :pattern) "
    "AND (:date_from IS NULL OR bt.date >= :date_from) AND (:date_to IS NULL OR bt.date <= :date_to) "
    "AND (:status IS NULL OR (CASE WHEN rv.credit_id IS NOT NULL OR rc.reversal_id IS NOT NULL THEN NULL "
    "WHEN bt.matching_status = 'UNMATCHED' AND NOT own_account THEN NULL "
    "WHEN bt.matching_status = 'MATCHED' AND EXISTS (SELECT 1 FROM bank_transaction_matches m "
    "JOIN payments p ON p.id = m.payment_id WHERE m.bank_transaction_id = bt.id "
    "AND m.bank_transaction_account = bt.account AND p.qr_status = 'PARTIALLY_MATCHED') THEN 'PARTIALLY_MATCHED' "
    "ELSE bt.matching_status END) = :status) "
    "ORDER BY bt.date DESC, bt.created_at DESC, bt.id DESC, bt.account DESC LIMIT :rows OFFSET :offset";

}  // namespace

}  // namespace pos::bank

template <>
struct pos::db::FromRow<pos::bank::BankTransactionItem> {
    static pos::bank::BankTransactionItem read(const Row& r) {
        using S = std::optional<std::string>;
        return {r.get<std::string>(0),
                r.get<Date>(1),
                r.get<std::int64_t>(2),
                r.get<std::string>(3),
                r.get<S>(4),
                r.get<S>(5),
                r.get<S>(6),
                r.get<S>(7),
                r.get<S>(8),
                r.get<std::int64_t>(9),
                r.get<BankTransactionMatchStatus>(10),
                pos::bank::matches_of(r.get<std::string>(11)),
                r.get<S>(12),
                r.get<bool>(13),
                r.get<S>(14),
                r.get<S>(15)};
    }
};

namespace pos::bank {

Date local_date(const Time& time) {
    const std::time_t seconds = static_cast<std::time_t>(time.unix_seconds());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return Date{std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                            std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                            std::chrono::day{static_cast<unsigned>(local.tm_mday)}}};
}

BankTransactionSearchResponse search_movements(db::Pool& pool, const BankTransactionSearchQuery& query,
                                               std::int64_t offset, std::int64_t limit) {
    BankTransactionSearchResponse page;
    const auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    std::optional<std::string> pattern;
    if (query.query) {
        const std::string_view text = text::trim_unicode_space(*query.query);
        // Lowered as the columns are (the catalogue's lowering): "výběr" meets "VÝBĚR DO BANKY".
        if (!text.empty()) pattern = "%" + db::unicode_lower(text) + "%";
    }
    std::optional<Date> from, to;
    if (query.dateFrom) from = local_date(*query.dateFrom);
    if (query.dateTo) to = local_date(*query.dateTo);
    const std::optional<std::string> own = settings::domestic_account(settings::read_bank_settings(pool).merchant_iban);
    auto rows = pool.all<BankTransactionItem>(
        kSearchSql, db::arg(":pattern", pattern), db::arg(":date_from", from), db::arg(":date_to", to),
        db::arg(":status", query.status), db::arg(":own", own), db::arg(":rows", *fetch), db::arg(":offset", offset));
    page.nextCursor =
        take_page(rows, limit, [&](const BankTransactionItem&) { return next_offset_cursor(offset, limit); });
    page.items = std::move(rows);
    return page;
}

// Taking the mark back puts the movement into the status its matches give. "Matched amount at
// least the movement's amount" is a rule for incoming money: an outgoing movement (a negative
// amount) has nothing to settle and is never matched, so it goes back to unmatched.
std::string set_movement_ignored(db::Pool& pool, const std::string& id, const std::optional<std::string>& account,
                                 bool is_ignored) {
    return pool.transaction([&](db::Transaction& tx) {
        // Read and changed in one transaction: the movement found is the one changed.
        std::vector<std::string> accounts =
            account ? tx.all<std::string>("SELECT account FROM bank_transactions WHERE id = ? AND account = ?", id,
                                          *account)
                    : tx.all<std::string>("SELECT account FROM bank_transactions WHERE id = ? ORDER BY account", id);
        if (accounts.empty())
            throw AppError::validation("Bankovní pohyb " + id +
                                       (account && !account->empty() ? " účtu " + *account : std::string()) +
                                       " není uložen, nic nebylo změněno.");
        if (accounts.size() > 1) {
            std::string named;
            for (const std::string& a : accounts) named += (named.empty() ? "" : ", ") + (a.empty() ? "bez účtu" : a);
            throw AppError::validation("Bankovní pohyb " + id + " je uložen u více účtů (" + named +
                                       "). Uveďte účet, u jehož pohybu se má příznak změnit.");
        }
        const auto changed = tx.exec(
            "UPDATE bank_transactions SET matching_status = CASE WHEN :ignored THEN 'IGNORED' ELSE "
            "(SELECT CASE WHEN bank_transactions.amount < 0 THEN 'UNMATCHED' "
            "WHEN bank_transactions.amount <= t.total THEN 'MATCHED' "
            "WHEN t.total > 0 THEN 'PARTIALLY_MATCHED' ELSE 'UNMATCHED' END FROM "
            "(SELECT COALESCE(SUM(amount), 0) AS total FROM bank_transaction_matches "
            "WHERE bank_transaction_id = :id AND bank_transaction_account = :account) t) END "
            "WHERE id = :id AND account = :account",
            db::arg(":ignored", is_ignored), db::arg(":id", id), db::arg(":account", accounts.front()));
        if (changed != 1) throw AppError::validation("Bankovní pohyb " + id + " není uložen, nic nebylo změněno.");
        return accounts.front();
    });
}

}  // namespace pos::bank
