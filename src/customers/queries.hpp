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
// The same list narrowed by a search text: the trigram name index finds :phrase inside one name
// column (three characters at least, diacritics as typed); e-mail and phone are matched by
// LIKE :pattern, which folds ASCII letters only.
inline constexpr std::string_view kSearchCustomersSql =
    "SELECT id, given_name, family_name, email, phone, credit_balance FROM customers "
    "WHERE is_archived = 0 AND (rowid IN (SELECT rowid FROM customers_fts WHERE customers_fts MATCH :phrase) "
    "OR unicode_lower(email) LIKE :pattern OR unicode_lower(phone) LIKE :pattern) "
    "ORDER BY family_name, given_name, id LIMIT :rows OFFSET :offset";

// The name-index query for `text`: one phrase in double quotes, inner quotes doubled, so that
// operators, column filters, stars and brackets are plain text of the phrase.
std::string name_phrase(std::string_view text);
// The e-mail and phone pattern: the text lowered with the full Unicode mapping (the columns are
// lowered by the same one, unicode_lower), between two "%"; its own "%" and "_" stay wildcards.
std::string contact_pattern(std::string_view text);

}  // namespace pos::customers
