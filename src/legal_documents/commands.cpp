#include "legal_documents/commands.hpp"

#include "audit/audit.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/time.hpp"
#include "state/app_state.hpp"

template <>
struct pos::db::FromRow<pos::legal_documents::LegalDocument> {
    static pos::legal_documents::LegalDocument read(const Row& r) {
        return {LegalDocumentId(r.get<std::string>(0)),
                r.get<std::string>(1),
                r.get<std::int64_t>(2),
                r.get<bool>(3),
                r.get<bool>(4),
                r.get<std::string>(5)};
    }
};

namespace pos::legal_documents {

std::vector<LegalDocument> get_legal_documents(AppState& state) {
    auto pool = state.db_pool();
    // The column's own collation (NOCASE) orders the names.
    return pool->all<LegalDocument>(
        "SELECT id, name, retention_days, is_default, is_archived, created_at FROM legal_documents ORDER BY name");
}

// A new default takes the mark from every other document. Clearing and writing share one
// transaction, so a failed write never leaves the shop without its default.
LegalDocument add_legal_document(AppState& state, const LegalDocumentDto& data) {
    auto pool = state.db_pool();
    auto document = pool->transaction([&](db::Transaction& tx) {
        if (data.isDefault) tx.exec("UPDATE legal_documents SET is_default = 0");
        return tx.one<LegalDocument>(
            "INSERT INTO legal_documents (id, name, retention_days, is_default, is_archived, created_at) "
            "VALUES (:id, :name, :retention_days, :is_default, 0, :created_at) "
            "RETURNING id, name, retention_days, is_default, is_archived, created_at",
            db::arg(":id", new_id()), db::arg(":name", data.name), db::arg(":retention_days", data.retentionDays),
            db::arg(":is_default", data.isDefault), db::arg(":created_at", now_text()));
    });
    audit::log_audit(state, "LEGAL_DOCUMENT_CREATED", audit::Severity::Info,
                     {{"documentId", document.id.value}, {"name", document.name}});
    return document;
}

LegalDocument update_legal_document(AppState& state, const LegalDocumentId& id, const LegalDocumentDto& data) {
    auto pool = state.db_pool();
    auto document = pool->transaction([&](db::Transaction& tx) {
        // The target is cleared too and set again below; an unknown id rolls the clearing back.
        if (data.isDefault) tx.exec("UPDATE legal_documents SET is_default = 0");
        return tx.one<LegalDocument>(
            "UPDATE legal_documents SET name = :name, retention_days = :retention_days, is_default = :is_default "
            "WHERE id = :id RETURNING id, name, retention_days, is_default, is_archived, created_at",
            db::arg(":name", data.name), db::arg(":retention_days", data.retentionDays),
            db::arg(":is_default", data.isDefault), db::arg(":id", id.value));
    });
    audit::log_audit(state, "LEGAL_DOCUMENT_UPDATED", audit::Severity::Info,
                     {{"documentId", document.id.value}, {"name", document.name}});
    return document;
}

void archive_legal_document(AppState& state, const LegalDocumentId& id) {
    auto pool = state.db_pool();
    // An archived document may stay the default; an unknown id changes nothing and passes.
    pool->exec("UPDATE legal_documents SET is_archived = 1 WHERE id = ?", id.value);
    audit::log_audit(state, "LEGAL_DOCUMENT_ARCHIVED", audit::Severity::Warn, {{"documentId", id.value}});
}

}  // namespace pos::legal_documents
