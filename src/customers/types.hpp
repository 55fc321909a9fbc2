#pragma once
// Wire shapes of customers, their notes and their prepaid-credit ledger.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::customers {

struct Customer {
    CustomerId id;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    bool isArchived = false;
    std::int64_t creditBalance = 0;
};
POS_RECORD(Customer, id, givenName, familyName, email, phone, isArchived, creditBalance);

struct CustomerSearchItem {
    CustomerId id;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::int64_t creditBalance = 0;
};
POS_RECORD(CustomerSearchItem, id, givenName, familyName, email, phone, creditBalance);

struct CustomerSearch {
    std::vector<CustomerSearchItem> items;
    std::optional<std::string> nextCursor;  // the next page's offset in decimal
};
POS_RECORD(CustomerSearch, items, nextCursor);

struct CreateCustomerDto {
    std::optional<wire::Name> givenName;
    std::optional<wire::Name> familyName;
    std::optional<wire::Name> email;
    std::optional<wire::Name> phone;
    LegalDocumentId legalDocumentId;  // the consent text agreed to
};
POS_RECORD(CreateCustomerDto, givenName, familyName, email, phone, legalDocumentId);
}  // namespace pos::customers
template <>
inline constexpr bool pos::wire::reads_from_array<pos::customers::CreateCustomerDto> = true;
namespace pos::customers {

// All four replace the stored values; null clears.
struct UpdateCustomerDto {
    std::optional<wire::Name> givenName;
    std::optional<wire::Name> familyName;
    std::optional<wire::Name> email;
    std::optional<wire::Name> phone;
};
POS_RECORD(UpdateCustomerDto, givenName, familyName, email, phone);
}  // namespace pos::customers
template <>
inline constexpr bool pos::wire::reads_from_array<pos::customers::UpdateCustomerDto> = true;
namespace pos::customers {

// The attention a note asks for; the page names it in lower case, as the table stores it.
enum class NoteSeverity { Info, Warning, Critical };
POS_ENUM(NoteSeverity, (Info, "info"), (Warning, "warning"), (Critical, "critical"));

struct CustomerNote {
    CustomerNoteId id;
    IdNameRef<UserId> author;
    std::string content;
    std::string severity;  // "info", "warning" or "critical": plain text, checked by the database
    Time createdAt;
    Time updatedAt;
};
POS_RECORD(CustomerNote, id, author, content, severity, createdAt, updatedAt);

struct CreditTransaction {
    CreditTransactionId id;
    std::int64_t amount = 0;  // negative when credit was used
    CreditTransactionType txType{};
    std::optional<std::string> note;
    Time createdAt;
    IdNameRef<UserId> createdBy;
};
POS_RECORD(CreditTransaction, id, amount, txType, note, createdAt, createdBy);

}  // namespace pos::customers
