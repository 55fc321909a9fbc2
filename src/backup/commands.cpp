#include "backup/commands.hpp"

#include "audit/audit.hpp"
#include "backup/backup.hpp"
#include "backup/tokens.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "db/chosen_file.hpp"
#include "db/pool.hpp"
#include "models/card_in_flight.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"

namespace pos::backup {

BackupMetadata trigger_auto_backup(AppState& state) {
    BackupMetadata meta = run_auto_backup(state);
    audit::log_audit(state, "DATABASE_AUTO_BACKUP", audit::Severity::Info,
                     {{"filename", meta.filename}, {"sizeBytes", meta.sizeBytes}});
    return meta;
}

std::vector<BackupMetadata> list_auto_backups(AppState&) { return list_auto_backups_in(backups_dir()); }

void create_backup_export(AppState& state, const std::string& targetPath) {
    check_path_text(targetPath);
    db::check_chosen_target(targetPath, "Zálohu sem nelze uložit: ");
    vacuum_into(state.db_pool(), std::filesystem::path(targetPath));
    audit::log_audit(state, "DATABASE_BACKUP_EXPORT", audit::Severity::Info, {{"targetPath", targetPath}});
}

namespace {

// The restore's entry: the chosen path and, where the file can be read, its last document,
// by which the trail knows what the restored numbers go on from.
nlohmann::json restore_details(const std::string& backupPath) {
    nlohmann::json details = {{"backupPath", backupPath}};
    try {
        if (const auto last = last_document_of(backupPath)) {
            details["lastDocumentAt"] = last->at;
            details["lastDocumentNumber"] = last->number;
        }
    } catch (const AppError&) {
        // Refused below with the restore's own text.
    }
    return details;
}

}  // namespace

std::optional<std::string> restore_backup_import(AppState& state, const std::string& backupPath) {
    // Written before anything is replaced, so a refused restore leaves its trace too; what the
    // chosen file holds is read only, and a file that cannot be read is named by its path alone.
    audit::log_audit(state, "DATABASE_RESTORE", audit::Severity::Critical, restore_details(backupPath));
    // The restored file would know nothing of money the card service may still take or pay back,
    // nor of a refund whose money has gone back to a card.
    if (auto in_flight = card_in_flight_anywhere(*state.db_pool()->acquire()))
        throw AppError::validation("Zálohu nelze obnovit. " + in_flight->refusal_at(state.current_user_id()));
    // Nor of a card payment the customer has paid whose sale is not made yet: it would be in no
    // cart and no document.
    if (auto paid = paid_card_payment_in_a_cart(*state.db_pool()->acquire()))
        throw AppError::validation("Zálohu nelze obnovit. Platba kartou " + text::czech_amount(paid->amount) +
                                   " je zaplacená a účtenka k ní ještě nevznikla – nejprve dokončete prodej." +
                                   cart_place_sentence(paid->place, state.current_user_id()));
    restore_database(state, backupPath);
    // The restore has succeeded whatever this read meets: a failure to read it leaves the notice
    // to the settings screens, which show an unreadable token too.
    try {
        return unreadable_tokens_notice(*state.db_pool());
    } catch (const AppError& e) {
        logging::warn("talmeno_pos_lib::backup::db",
                      "Uložené API klíče obnovené databáze nelze ověřit: " + e.message());
        return std::nullopt;
    }
}

}  // namespace pos::backup
