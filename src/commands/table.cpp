// The command table: one line per command. `catalogued` takes the argument keys from the
// catalogue and checks the body's signature against it when this file compiles.
#include "commands/catalogue_entry.hpp"

#include "audit/commands.hpp"
#include "backup/commands.hpp"
#include "cash_movements/commands.hpp"
#include "categories/commands.hpp"
#include "closures/commands.hpp"
#include "fiscal_periods/commands.hpp"
#include "legal_documents/commands.hpp"
#include "products/commands.hpp"
#include "settings/commands.hpp"
#include "setup/commands.hpp"
#include "taxes/commands.hpp"
#include "users/commands.hpp"

namespace pos::commands {

std::vector<Entry> command_table() {
    return {
        catalogued<"export_audit_db">(audit::export_audit_db),
        catalogued<"export_audit_json">(audit::export_audit_json),
        catalogued<"get_hardware_info">(audit::get_hardware_info),
        catalogued<"list_audit_logs">(audit::list_audit_logs),
        catalogued<"verify_audit_log">(audit::verify_audit_log),
        catalogued<"create_backup_export">(backup::create_backup_export),
        catalogued<"list_auto_backups">(backup::list_auto_backups),
        catalogued<"restore_backup_import">(backup::restore_backup_import),
        catalogued<"trigger_auto_backup">(backup::trigger_auto_backup),
        catalogued<"add_category">(categories::add_category),
        catalogued<"delete_category">(categories::delete_category),
        catalogued<"get_categories">(categories::get_categories),
        catalogued<"update_category">(categories::update_category),
        catalogued<"add_cash_movement">(cash_movements::add_cash_movement),
        catalogued<"get_closure_cash_movements">(cash_movements::get_closure_cash_movements),
        catalogued<"search_cash_movements">(cash_movements::search_cash_movements),
        catalogued<"close_closure">(closures::close_closure),
        catalogued<"find_active_closure">(closures::find_active_closure),
        catalogued<"get_discrepancy_report">(closures::get_discrepancy_report),
        catalogued<"get_x_report_summary">(closures::get_x_report_summary),
        catalogued<"open_closure">(closures::open_closure),
        catalogued<"search_closures">(closures::search_closures),
        catalogued<"add_fiscal_period">(fiscal_periods::add_fiscal_period),
        catalogued<"close_fiscal_period">(fiscal_periods::close_fiscal_period),
        catalogued<"get_fiscal_periods">(fiscal_periods::get_fiscal_periods),
        catalogued<"add_legal_document">(legal_documents::add_legal_document),
        catalogued<"archive_legal_document">(legal_documents::archive_legal_document),
        catalogued<"get_legal_documents">(legal_documents::get_legal_documents),
        catalogued<"update_legal_document">(legal_documents::update_legal_document),
        catalogued<"add_goods">(products::add_goods),
        catalogued<"add_service">(products::add_service),
        catalogued<"add_voucher">(products::add_voucher),
        catalogued<"archive_product">(products::archive_product),
        catalogued<"find_product">(products::find_product),
        catalogued<"get_voucher_products_for_select">(products::get_voucher_products_for_select),
        catalogued<"search_products">(products::search_products),
        catalogued<"update_goods">(products::update_goods),
        catalogued<"update_service">(products::update_service),
        catalogued<"update_voucher">(products::update_voucher),
        catalogued<"get_bank_settings">(settings::get_bank_settings),
        catalogued<"get_company_settings">(settings::get_company_settings),
        catalogued<"get_printer_settings">(settings::get_printer_settings),
        catalogued<"get_sequence_settings">(settings::get_sequence_settings),
        catalogued<"update_bank_settings">(settings::update_bank_settings),
        catalogued<"update_company_settings">(settings::update_company_settings),
        catalogued<"update_printer_settings">(settings::update_printer_settings),
        catalogued<"update_sequence_settings">(settings::update_sequence_settings),
        catalogued<"get_setup_status">(setup::get_setup_status),
        catalogued<"add_tax">(taxes::add_tax),
        catalogued<"delete_tax">(taxes::delete_tax),
        catalogued<"get_taxes">(taxes::get_taxes),
        catalogued<"update_tax">(taxes::update_tax),
        catalogued<"add_user">(users::add_user),
        catalogued<"archive_user">(users::archive_user),
        catalogued<"authenticate_user">(users::authenticate_user),
        catalogued<"change_user_pin">(users::change_user_pin),
        catalogued<"get_users">(users::get_users),
        catalogued<"update_user">(users::update_user),
        catalogued<"update_user_profile">(users::update_user_profile),
    };
}

}  // namespace pos::commands
