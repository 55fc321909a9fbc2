#include "bank/commands.hpp"

#include "audit/audit.hpp"
#include "bank/fio.hpp"
#include "bank/gpc.hpp"
#include "bank/report.hpp"
#include "bank/search.hpp"
#include "bank/store.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "db/db.hpp"
#include "models/page_cursor.hpp"
#include "settings/commands.hpp"
#include "settings/iban.hpp"
#include "state/app_state.hpp"

namespace pos::bank {

BankSyncResult import_gpc_file(AppState& state, const std::string& file_path) {
    const std::string bytes = read_statement_file(file_path);
    auto pool = state.db_pool();
    // The settings' account tells which header is the shop's, however its bank writes it.
    const auto own = settings::iban_domestic_account(settings::read_bank_settings(*pool).merchant_iban);
    GpcStatement statement = read_gpc(bytes, own);
    // "Nothing new" must mean the statement was read: a file of another format, or of a layout
    // this reader does not know, is refused rather than answered with zero movements.
    if (!statement.has_movements()) throw AppError::validation(no_movement_text(statement));
    BankSyncResult result;
    std::vector<NewBankTransaction> stored;
    result.insertedCount = insert_bank_transactions(*pool, statement.credits, &stored);
    result.matchedCount = match_or_none(*pool);
    // After the matching, so that a credit the same file reverses has settled what it settles
    // and is taken back from it. A debit's reversal by the codes of the statement's bank (whose
    // codes may be told wrong) takes nothing back: it is only warned of, as it always was.
    std::vector<NewBankTransaction> credit_reversals, other_reversals;
    for (std::size_t i = 0; i < statement.reversal_movements.size(); ++i)
        (statement.credit_reversal[i] ? credit_reversals : other_reversals).push_back(statement.reversal_movements[i]);
    const std::vector<StoredReversal> reversed = store_reversals(*pool, credit_reversals);
    result.insertedCount += static_cast<std::int64_t>(reversed.size());
    result.notices = statement_notices(statement, stored, own ? std::optional<std::string>(own->key()) : std::nullopt,
                                       static_cast<std::int64_t>(reversed.size()));
    result.warnings = reversal_warnings(reversed);
    for (std::string& w : settled_reversal_warnings(*pool, other_reversals)) result.warnings.push_back(std::move(w));
    nlohmann::json details = {
        {"filePath", file_path}, {"insertedCount", result.insertedCount}, {"matchedCount", result.matchedCount}};
    audit::log_audit(state, "BANK_GPC_IMPORTED", reversal_audit(details, reversed, result.warnings), details);
    return result;
}

BankTransactionSearchResponse search_bank_transactions(AppState& state, const BankTransactionSearchQuery& query,
                                                       const std::optional<std::string>& cursor, std::int64_t limit) {
    const std::int64_t offset = parse_offset_cursor(cursor);
    auto pool = state.db_pool();
    return search_movements(*pool, query, offset, limit);
}

BankSyncResult sync_fio_transactions(AppState& state) { return FioApi().sync(state); }

bool verify_fio_token(AppState&, const std::string& token) { return FioApi().verify(token); }

void set_bank_transaction_ignored(AppState& state, const std::string& id, const std::optional<std::string>& account,
                                  bool is_ignored) {
    auto pool = state.db_pool();
    // A refusal changed nothing and leaves no entry.
    const std::string changed = set_movement_ignored(*pool, id, account, is_ignored);
    // The account is named where the movement has one: the id alone may name two movements.
    nlohmann::json details = {{"isIgnored", is_ignored}, {"transactionId", id}};
    if (!changed.empty()) details["account"] = changed;
    audit::log_audit(state, "BANK_TRANSACTION_UPDATED", audit::Severity::Info, details);
}

}  // namespace pos::bank
