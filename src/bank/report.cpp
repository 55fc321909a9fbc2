/*
 * Turns the outcome of a bank statement import into Czech sentences for people and into a JSON
 * record for the audit log. The parsed statement and the stored movements go through small helpers
 * for plurals, lists, amounts and dates, and come out as finished notices. Warnings about reversed
 * payments come by two routes: one searches the database for the credit a reversal undoes, the
 * other words results that already carry the affected payments. Warnings have to be built before
 * the audit details, which take them as input and also decide the severity. Nothing is kept
 * between calls, and the database is only read.
 */
#include "bank/report.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "text/czech_amount.hpp"
#include "wire/enum.hpp"

namespace pos::bank {

namespace {

// Czech counts: 1 platba, 2–4 platby, 5 plateb (and 0 as 5).
std::string counted(std::int64_t n, const char* one, const char* few, const char* many) {
    // Only exactly 2 to 4 take the middle form, so 22 gets the last one, as 0 and 5 do.
    const char* word = n == 1 ? one : (n >= 2 && n <= 4) ? few : many;
    return std::to_string(n) + " " + word;
}

// The last separator replaces the usual one before the final item: a, b, c with ", " and " a "
// give "a, b a c". Two items get only the last separator, one item gets none, and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* between, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? last : between;
        out += parts[i];
    }
    return out;
}

// The unread lines by number, each with why where it was a movement that could not be read;
// a long list is cut after the first ten.
std::string line_numbers(const std::vector<UnreadLine>& lines) {
    constexpr std::size_t shown = 10;
    // One reason anywhere switches the whole list to the long form, where each entry repeats its
    // own "řádek" and semicolons separate them, since reasons may hold commas. Without reasons the
    // label stands once in front: "řádky 3, 7".
    const bool reasons = std::any_of(lines.begin(), lines.end(), [](const UnreadLine& l) { return !l.reason.empty(); });
    std::string out = reasons ? "" : lines.size() == 1 ? "řádek " : "řádky ";
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
        if (reasons) {
            if (i > 0) out += "; ";
            out += "řádek " + std::to_string(lines[i].number);
            if (!lines[i].reason.empty()) out += ": " + lines[i].reason;
        } else {
            if (i > 0) out += ", ";
            out += std::to_string(lines[i].number);
        }
    }
    if (lines.size() > shown) out += reasons ? "; a další" : " a další";
    return out;
}

}  // namespace

std::string amount_text(std::int64_t minor, const std::string& currency) {
    // Both branches are made string_view so the conditional has one type and the currency is not
    // copied. Codes other than CZK are passed on as they are.
    return text::czech_amount(minor, currency == "CZK" ? std::string_view("Kč") : std::string_view(currency));
}

std::string czech_date(const Date& date) {
    return std::to_string(static_cast<unsigned>(date.ymd.day())) + ". " +
           std::to_string(static_cast<unsigned>(date.ymd.month())) + ". " +
           std::to_string(static_cast<int>(date.ymd.year()));
}

// An empty result means both values were read. The text has no capital or full stop because it is
// set inside a longer sentence.
std::string unread_reason(bool amount_read, bool date_read) {
    if (!amount_read && !date_read) return "částku ani datum nelze přečíst";
    if (!amount_read) return "částku nelze přečíst";
    if (!date_read) return "datum nelze přečíst";
    return {};
}

// The reason lands mid-sentence before a comma, so it must not be empty: id 17 with an unread
// amount gives "Pohyb 17: částku nelze přečíst, pohyb nebyl uložen."
std::string unread_movement_notice(const std::string& id, const std::string& reason) {
    return "Pohyb " + id + ": " + reason + ", pohyb nebyl uložen.";
}

std::string no_movement_text(const GpcStatement& statement) {
    std::string text = "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno.";
    if (!statement.unreadable_lines.empty()) text += " Nečitelné: " + line_numbers(statement.unreadable_lines) + ".";
    text += " Zkontrolujte, že jde o výpis ve formátu GPC (ABO).";
    return text;
}

// Gives at most three notices, in fixed order: skipped movements, unread lines, movements on other
// accounts. Without an own account there is nothing to compare with, so the third is left out.
std::vector<std::string> statement_notices(const GpcStatement& statement, const std::vector<NewBankTransaction>& stored,
                                           const std::optional<std::string>& own, std::int64_t stored_reversals) {
    std::vector<std::string> out;
    std::vector<std::string> skipped;
    if (statement.outgoing > 0)
        skipped.push_back(counted(statement.outgoing, "odchozí platba", "odchozí platby", "odchozích plateb"));
    // Reversals that were stored are not reported as skipped: 3 in the statement with 1 stored
    // gives "2 storna".
    if (const std::int64_t reversals = statement.reversals - stored_reversals; reversals > 0)
        skipped.push_back(counted(reversals, "storno", "storna", "storen"));
    if (!skipped.empty()) out.push_back("Přeskočeno: " + joined(skipped, ", ", " a ") + ".");
    if (const auto unread = static_cast<std::int64_t>(statement.unreadable_lines.size()); unread > 0)
        out.push_back(counted(unread, "řádek", "řádky", "řádků") + " nešlo přečíst a " +
                      (unread == 1 ? "nebyl naimportován" : "nebyly naimportovány") + " (" +
                      line_numbers(statement.unreadable_lines) + ").");
    if (own) {
        std::int64_t others = 0;
        std::set<std::string> accounts;
        for (const NewBankTransaction& t : stored) {
            // A movement that names no account is not counted as foreign.
            if (!t.account || *t.account == *own) continue;
            ++others;
            const auto text = statement.account_texts.find(*t.account);
            // The set names each account once, in sorted order, while others counts movements.
            // Three movements on one account therefore use the singular "účtu" with the plural
            // "pohyby". An account with no display text appears under its raw value.
            accounts.insert(text == statement.account_texts.end() ? *t.account : text->second);
        }
        if (others > 0)
            out.push_back(counted(others, "pohyb", "pohyby", "pohybů") + (accounts.size() == 1 ? " účtu " : " účtů ") +
                          joined(std::vector<std::string>(accounts.begin(), accounts.end()), ", ", " a ") +
                          (accounts.size() == 1 ? ", který není účtem obchodu v nastavení: "
                                                : ", které nejsou účtem obchodu v nastavení: ") +
                          (others == 1 ? "uložen" : "uloženy") + ", QR platby ale nehradí.");
    }
    return out;
}

std::vector<std::string> settled_reversal_warnings(db::Pool& pool, const std::vector<NewBankTransaction>& reversals) {
    std::vector<std::string> out;
    // Each reversal takes back one credit: two credits alike (a receipt paid in two equal parts)
    // are two reversals' to take, and one reversal is one warning.
    std::set<std::pair<std::string, std::string>> taken;  // id, account
    for (const NewBankTransaction& r : reversals) {
        // Without a symbol there is nothing to look the credit up by.
        if (!r.vs) continue;
        const std::int64_t amount = reversed_amount(r);
        // The credit the reversal takes back: the same symbol and amount on the same account,
        // the latest booked by the reversal's day first, and the documents of the QR payments
        // it settled.
        using Settled = std::tuple<std::string, std::string, Date, std::string, std::optional<std::string>>;
        // Credits up to the reversal's day come first, newest to oldest, then later ones from the
        // earliest; the id breaks ties. For a reversal on the 10th, credits of the 3rd, 8th, 12th
        // and 15th are tried as 8, 3, 12, 15. An account missing on either side matches any
        // account. Only credits with a match row are returned, and the document list is NULL when
        // no sale is linked.
        const auto settled = pool.all<Settled>(
            "SELECT bt.id, bt.account, bt.date, bt.currency, (SELECT group_concat(number, ', ') FROM (SELECT DISTINCT "
            "s.sequence_number AS number FROM bank_transaction_matches m JOIN sale_payments sp ON sp.payment_id = "
            "m.payment_id JOIN sales s ON s.id = sp.sale_id WHERE m.bank_transaction_id = bt.id "
            "AND m.bank_transaction_account = bt.account ORDER BY s.sequence_number)) "
            "FROM bank_transactions bt WHERE bt.vs = :vs AND bt.amount = :amount "
            "AND (bt.account = '' OR :account IS NULL OR bt.account = :account) "
            "AND EXISTS (SELECT 1 FROM bank_transaction_matches m WHERE m.bank_transaction_id = bt.id "
            "AND m.bank_transaction_account = bt.account) "
            "ORDER BY bt.date <= :date DESC, CASE WHEN bt.date <= :date THEN bt.date END DESC, bt.date, bt.id",
            db::arg(":vs", r.vs), db::arg(":amount", amount), db::arg(":account", r.account), db::arg(":date", r.date));
        // Takes the best-ranked credit that no earlier reversal in this call has claimed, so the
        // order of the input decides who gets which.
        const auto credit = std::find_if(settled.begin(), settled.end(), [&](const Settled& c) {
            return !taken.contains({std::get<0>(c), std::get<1>(c)});
        });
        if (credit == settled.end()) continue;
        const auto& [id, account, date, currency, documents] = *credit;
        taken.emplace(id, account);
        out.push_back("Storno příchozí platby " + amount_text(amount, currency) + " s VS " + *r.vs + " ze dne " +
                      czech_date(date) + ": tato platba uhradila QR platbu" +
                      (documents ? " dokladu " + *documents : std::string()) +
                      ". Peníze se vrátily plátci, úhradu zkontrolujte.");
    }
    return out;
}

std::vector<std::string> reversal_warnings(const std::vector<StoredReversal>& reversals) {
    std::vector<std::string> out;
    for (const StoredReversal& r : reversals) {
        // A reversal that touched no payment needs no warning.
        if (r.payments.empty()) continue;
        // Two payments may share a document; the set names it once.
        std::set<std::string> documents;
        for (const ReversedPayment& p : r.payments) documents.insert(p.documents.begin(), p.documents.end());
        const std::string& currency = r.reversal.currency;
        // The reversal's amount is negated to show the credit's: -12500 is printed as 12500 minor
        // units.
        std::string text = "Storno příchozí platby " + amount_text(-r.reversal.amount, currency) + " s VS " +
                           r.reversal.vs.value_or(std::string()) + " ze dne " + czech_date(r.credit_date) +
                           ": tato platba uhradila QR platbu";
        if (!documents.empty())
            text += " dokladu " + joined(std::vector<std::string>(documents.begin(), documents.end()), ", ", ", ");
        text += ". Peníze se vrátily plátci";
        for (const ReversedPayment& p : r.payments) {
            std::string payment = "QR platba";
            // With a single payment the opening sentence has already named its documents, so they
            // are repeated only to tell several payments apart.
            if (r.payments.size() > 1 && !p.documents.empty()) payment += " dokladu " + joined(p.documents, ", ", ", ");
            // Each clause brings its own leading comma and no full stop; the stop is added once
            // after the loop.
            switch (p.status) {
                case QrStatus::Matched: text += ", " + payment + " zůstává uhrazena jinými platbami"; break;
                case QrStatus::PartiallyMatched:
                    text += ", " + payment + " je uhrazena jen zčásti (zbývá uhradit " +
                            amount_text(p.remaining, currency) + ")";
                    break;
                case QrStatus::Pending:
                    text +=
                        ", " + payment + " už není uhrazena (zbývá uhradit " + amount_text(p.remaining, currency) + ")";
                    break;
                case QrStatus::WrittenOff: text += ", " + payment + " zůstává odepsána"; break;
            }
        }
        out.push_back(text + ".");
    }
    return out;
}

// Adds to the caller's details in place. Warnings are written even when there are no reversals,
// and neither key is added for an empty list. Severity rises to Warn once any reversal lists a
// payment.
audit::Severity reversal_audit(nlohmann::json& details, const std::vector<StoredReversal>& reversals,
                               const std::vector<std::string>& warnings) {
    if (!warnings.empty()) details["warnings"] = warnings;
    if (reversals.empty()) return audit::Severity::Info;
    nlohmann::json out = nlohmann::json::array();
    bool taken = false;
    for (const StoredReversal& r : reversals) {
        // Created as an array so that a reversal without payments is logged as [] and not null.
        nlohmann::json payments = nlohmann::json::array();
        for (const ReversedPayment& p : r.payments) {
            taken = true;
            payments.push_back({{"paymentId", p.payment_id},
                                {"qrStatus", std::string(wire::enum_stored(p.status))},
                                {"remaining", p.remaining},
                                {"taken", p.taken}});
        }
        nlohmann::json entry = {{"amount", -r.reversal.amount},
                                {"creditId", r.credit_id},
                                {"payments", std::move(payments)},
                                {"transactionId", r.reversal.id}};
        if (!r.credit_account.empty()) entry["account"] = r.credit_account;
        out.push_back(std::move(entry));
    }
    details["reversals"] = std::move(out);
    return taken ? audit::Severity::Warn : audit::Severity::Info;
}

}  // namespace pos::bank
