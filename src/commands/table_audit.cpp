// The command table's lines of audit, backup, bank, categories (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "audit/commands.hpp"
#include "backup/commands.hpp"
#include "bank/commands.hpp"
#include "categories/commands.hpp"

namespace pos::commands {

void add_audit_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"export_audit_db">(audit::export_audit_db, Guard::manager()),
                      catalogued<"export_audit_json">(audit::export_audit_json, Guard::manager()),
                      catalogued<"get_hardware_info">(audit::get_hardware_info, Guard::manager()),
                      catalogued<"list_audit_logs">(audit::list_audit_logs, Guard::manager()),
                      catalogued<"verify_audit_log">(audit::verify_audit_log, Guard::manager()),
                  });
}

void add_backup_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"create_backup_export">(backup::create_backup_export, Guard::manager()),
                      catalogued<"list_auto_backups">(backup::list_auto_backups, Guard::manager()),
                      catalogued<"read_backup_summary">(backup::read_backup_summary, Guard::manager()),
                      catalogued<"restore_backup_import">(backup::restore_backup_import, Guard::manager()),
                      catalogued<"trigger_auto_backup">(backup::trigger_auto_backup, Guard::manager()),
                  });
}

void add_bank_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"import_gpc_file">(bank::import_gpc_file, Guard::manager()),
                      catalogued<"search_bank_transactions">(bank::search_bank_transactions, Guard::manager()),
                      catalogued<"set_bank_transaction_ignored">(bank::set_bank_transaction_ignored, Guard::manager()),
                      catalogued<"sync_fio_transactions">(bank::sync_fio_transactions, Guard::manager()),
                      catalogued<"verify_fio_token">(bank::verify_fio_token, Guard::manager()),
                  });
}

void add_categories_commands(std::vector<Entry>& table) {
    append(table, {
                      catalogued<"add_category">(categories::add_category, Guard::manager()),
                      catalogued<"delete_category">(categories::delete_category, Guard::manager()),
                      catalogued<"get_categories">(categories::get_categories, Guard::none()),
                      catalogued<"update_category">(categories::update_category, Guard::manager()),
                  });
}

}  // namespace pos::commands
