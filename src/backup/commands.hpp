#pragma once
// The backup screen's commands (manager only).
#include <optional>
#include <string>
#include <vector>

#include "backup/types.hpp"

namespace pos {
class AppState;
}

namespace pos::backup {

BackupMetadata trigger_auto_backup(AppState& state);
std::vector<BackupMetadata> list_auto_backups(AppState& state);
void create_backup_export(AppState& state, const std::string& targetPath);
// Null, or the notice that the restored database's API tokens cannot be read here.
std::optional<std::string> restore_backup_import(AppState& state, const std::string& backupPath);
// What the chosen file holds, for the confirmation; nothing is replaced or written.
BackupSummary read_backup_summary(AppState& state, const std::string& backupPath);

// The newest document a chosen backup holds: its number and time as stored.
struct LastDocument {
    std::string number;
    std::string at;
};
// None when it holds no document. Throws AppError (Internal) when the file cannot be read.
std::optional<LastDocument> last_document_of(const std::string& backupPath);

}  // namespace pos::backup
