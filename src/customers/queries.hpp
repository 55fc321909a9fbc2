#pragma once
// The statements of customers shared beyond their commands: the one operation that moves a
// customer's prepaid credit, and how the customer search is put together.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"

namespace pos::customers {

inline constexpr std::string_view kInsufficientCredit = "Nedostatečný zůstatek kreditu pro provedení této operace.";

// Moves the customer's balance by `amount` and writes the ledger row that records it, on the
// caller's open transaction (neither begins nor commits). The test and the change are one
// guarded UPDATE, so concurrent moves can never take a balance below zero; a move that would,
// and an unknown customer, throw db::invalid_data(kInsufficientCredit) with nothing written.
void apply_customer_credit(db::Connection& tx, const CustomerId& customer_id,
                           const std::optional<PaymentId>& payment_id, std::int64_t amount, CreditTransactionType type,
                           std::string_view note, const UserId& created_by);

// The customer list, ordered by family name, given name and id under the columns' NOCASE
// collation (ASCII letters folded only: letters with diacritics after Z, a missing name first).
// ?1 the row count, ?2 the offset.
inline constexpr std::string_view kListCustomersSql =
    "SELECT id, given_name, family_name, email, phone, credit_balance FROM customers "
    "WHERE is_archived = 0 ORDER BY family_name, given_name, id LIMIT ?1 OFFSET ?2";
// The same list narrowed by a search text. Every column is tested through an index, so a query
// reads index entries and then only the customers it found, never every customer:
// - the names through the trigram name index, :phrase inside one name column (three characters
//   at least, any letter case, diacritics as typed);
// - the e-mail address and the phone number through the contact index, which holds them in the
//   searched form (normal form C, full Unicode lower case: unicode_lower), kept by the database
//   on every write. :contacts is the lowered text as one phrase, found as a substring of either.
// "+is_archived" keeps the planner off the indexes in the list's order: walking one would test
// every customer against the found ones, where sorting the found ones costs what they number.
inline constexpr std::string_view kSearchCustomersSql =
    "SELECT id, given_name, family_name, email, phone, credit_balance FROM customers "
    "WHERE +is_archived = 0 AND rowid IN ("
    "SELECT rowid FROM customers_fts WHERE customers_fts MATCH :phrase UNION ALL "
    "SELECT rowid FROM customers_contacts_fts WHERE customers_contacts_fts MATCH :contacts) "
    "ORDER BY family_name, given_name, id LIMIT :rows OFFSET :offset";
// The same for a text no phrase can stand for: one holding "%" or "_", which stay wildcards of
// the e-mail and phone test, or one of fewer than three characters, too short for a trigram.
// :contacts is then the LIKE pattern "%" + the lowered text + "%", tested on the lowered copies
// that idx_customers_active_contacts holds in the list's order: the walk reads index entries
// alone, a customer's row only once it matched, and stops when the page is full.
inline constexpr std::string_view kSearchCustomersByPatternSql =
    "SELECT id, given_name, family_name, email, phone, credit_balance FROM customers "
    "INDEXED BY idx_customers_active_contacts WHERE is_archived = 0 AND ("
    "rowid IN (SELECT rowid FROM customers_fts WHERE customers_fts MATCH :phrase) "
    "OR email_lower LIKE :contacts OR phone_lower LIKE :contacts) "
    "ORDER BY family_name, given_name, id LIMIT :rows OFFSET :offset";

// The name-index query for `text`: one phrase in double quotes, inner quotes doubled, so that
// operators, column filters, stars and brackets are plain text of the phrase.
std::string name_phrase(std::string_view text);

// One search text as the statement that finds it and its bound texts.
struct CustomerSearchQuery {
    std::string_view sql;  // kSearchCustomersSql or kSearchCustomersByPatternSql
    std::string phrase;    // :phrase, the text in normal form C
    std::string contacts;  // :contacts, the lowered text as a phrase or as a LIKE pattern
};
// `text` is trimmed and not empty. The e-mail and phone test is LIKE "%" + the lowered text +
// "%" on the lowered columns, "%" and "_" of the text staying wildcards; both statements give
// exactly its rows.
CustomerSearchQuery customer_search_query(std::string_view text);

}  // namespace pos::customers
