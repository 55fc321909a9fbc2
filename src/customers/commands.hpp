/*
 * Declares what can be done with customers, their notes and their credit ledger. Every function
 * takes the AppState it works on, so nothing is kept here between calls. Functions that change
 * data also write an audit entry, while the reading ones do not.
 */
#pragma once
// Customers with their consent, the name search, notes on a customer and the credit ledger.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "customers/types.hpp"

namespace pos {
// Only references to it are used below, so the declaration is enough.
class AppState;
}

namespace pos::customers {

Customer add_customer(AppState& state, const CreateCustomerDto& data);
void update_customer(AppState& state, const CustomerId& id, const UpdateCustomerDto& data);
// Empty when no customer has this id.
std::optional<Customer> find_customer(AppState& state, const CustomerId& id);
CustomerSearch search_customers(AppState& state, const std::optional<std::string>& query,
                                const std::optional<std::string>& cursor, std::int64_t limit);

void add_customer_note(AppState& state, const CustomerId& customer_id, const wire::LongText& content,
                       NoteSeverity severity);
void update_customer_note(AppState& state, const CustomerNoteId& id, const wire::LongText& content,
                          NoteSeverity severity);
void delete_customer_note(AppState& state, const CustomerNoteId& id);
std::vector<CustomerNote> get_customer_notes(AppState& state, const CustomerId& customer_id);

std::vector<CreditTransaction> get_customer_credit_transactions(AppState& state, const CustomerId& customer_id);

}  // namespace pos::customers
