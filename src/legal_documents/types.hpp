#pragma once
// Wire shapes of legal documents (the consent texts customers agree to).
#include <cstdint>
#include <string>

#include "models/ids.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::legal_documents {

struct LegalDocument {
    LegalDocumentId id;
    std::string name;
    std::int64_t retentionDays = 0;
    bool isDefault = false;  // at most one document is the default
    bool isArchived = false;
    std::string createdAt;  // as stored, not re-formatted
};
POS_RECORD(LegalDocument, id, name, retentionDays, isDefault, isArchived, createdAt);

struct LegalDocumentDto {
    wire::Name name;
    std::int64_t retentionDays = 0;
    bool isDefault = false;
};
POS_RECORD(LegalDocumentDto, name, retentionDays, isDefault);

}  // namespace pos::legal_documents
