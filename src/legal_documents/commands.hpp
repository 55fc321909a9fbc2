#pragma once
// Legal documents: the consent texts customers agree to, with at most one default (the one
// preselected for a new customer). Archived rather than deleted.
#include <vector>

#include "legal_documents/types.hpp"

namespace pos {
class AppState;
}

namespace pos::legal_documents {

std::vector<LegalDocument> get_legal_documents(AppState& state);
LegalDocument add_legal_document(AppState& state, const LegalDocumentDto& data);
LegalDocument update_legal_document(AppState& state, const LegalDocumentId& id, const LegalDocumentDto& data);
void archive_legal_document(AppState& state, const LegalDocumentId& id);

}  // namespace pos::legal_documents
