// The command table: one line per command, with who may run it. `catalogued` takes the
// argument keys from the catalogue and checks the body's signature against it when this file
// compiles; the guard (commands/guard.hpp) has no default, so a line without one does not
// compile.
//
// A new command is one more line in its module's group:
//
//   catalogued<"find_cart">(cart::find_cart, Guard::logged_in()),
//
// Pick the guard from the rule the command's behaviour gives; Guard::none() only where no
// login is asked for. Guard::in_body() is for a check that needs the decoded arguments (the
// user a request names) or that must come after another check; the body then makes the
// check itself, and a comment on the line says why.
#include "commands/catalogue_entry.hpp"
#include "commands/guard.hpp"

#include "audit/commands.hpp"
#include "backup/commands.hpp"
#include "bank/commands.hpp"
#include "cart/commands.hpp"
#include "cart/refund.hpp"
#include "cash_movements/commands.hpp"
#include "categories/commands.hpp"
#include "closures/commands.hpp"
#include "customers/commands.hpp"
#include "fiscal_periods/commands.hpp"
#include "legal_documents/commands.hpp"
#include "mollie/commands.hpp"
#include "payments/commands.hpp"
#include "printer/commands.hpp"
#include "products/commands.hpp"
#include "sales/checkout.hpp"
#include "sales/detail.hpp"
#include "sales/search.hpp"
#include "sales/tax_report.hpp"
#include "settings/commands.hpp"
#include "setup/commands.hpp"
#include "taxes/commands.hpp"
#include "users/commands.hpp"
#include "vouchers/commands.hpp"

namespace pos::commands {

using enum users::Exception;

std::vector<Entry> command_table() {
    return {
        catalogued<"export_audit_db">(audit::export_audit_db, Guard::manager()),
        catalogued<"export_audit_json">(audit::export_audit_json, Guard::manager()),
        catalogued<"get_hardware_info">(audit::get_hardware_info, Guard::manager()),
        catalogued<"list_audit_logs">(audit::list_audit_logs, Guard::manager()),
        catalogued<"verify_audit_log">(audit::verify_audit_log, Guard::manager()),
        catalogued<"create_backup_export">(backup::create_backup_export, Guard::manager()),
        catalogued<"list_auto_backups">(backup::list_auto_backups, Guard::manager()),
        catalogued<"restore_backup_import">(backup::restore_backup_import, Guard::manager()),
        catalogued<"trigger_auto_backup">(backup::trigger_auto_backup, Guard::manager()),
        catalogued<"import_gpc_file">(bank::import_gpc_file, Guard::manager()),
        catalogued<"search_bank_transactions">(bank::search_bank_transactions, Guard::manager()),
        catalogued<"set_bank_transaction_ignored">(bank::set_bank_transaction_ignored, Guard::manager()),
        catalogued<"sync_fio_transactions">(bank::sync_fio_transactions, Guard::manager()),
        catalogued<"verify_fio_token">(bank::verify_fio_token, Guard::manager()),
        catalogued<"add_category">(categories::add_category, Guard::manager()),
        catalogued<"delete_category">(categories::delete_category, Guard::manager()),
        catalogued<"get_categories">(categories::get_categories, Guard::none()),
        catalogued<"update_category">(categories::update_category, Guard::manager()),
        catalogued<"add_cart_payment">(cart::add_cart_payment, Guard::logged_in()),
        catalogued<"add_free_refund_payment_to_cart">(cart::add_free_refund_payment_to_cart, Guard::logged_in()),
        catalogued<"add_manual_to_cart">(cart::add_manual_to_cart, Guard::logged_in()),
        catalogued<"add_product_to_cart">(cart::add_product_to_cart, Guard::logged_in()),
        catalogued<"add_refund_item_to_cart">(cart::add_refund_item_to_cart, Guard::logged_in()),
        // a payout to a card is made by the card service, which the cart cannot reach
        catalogued<"add_sale_refund_payment_to_cart">(mollie::add_sale_refund_payment_to_cart, Guard::logged_in()),
        catalogued<"add_voucher_to_cart">(cart::add_voucher_to_cart, Guard::logged_in()),
        catalogued<"cancel_refund_mode">(cart::cancel_refund_mode, Guard::logged_in()),
        catalogued<"clear_cart">(cart::clear_cart, Guard::logged_in()),
        catalogued<"find_cart">(cart::find_cart, Guard::logged_in()),
        // the list shows other staff's carts
        catalogued<"get_parked_carts">(cart::get_parked_carts, Guard::logged_in()),
        catalogued<"park_active_cart">(cart::park_active_cart, Guard::logged_in()),
        catalogued<"remove_cart_customer">(cart::remove_cart_customer, Guard::logged_in()),
        // a line of the user's own active cart only
        catalogued<"remove_cart_item">(cart::remove_cart_item, Guard::logged_in()),
        // a card payout leaves only once the card service has cancelled its refund
        catalogued<"remove_cart_payment">(mollie::remove_cart_payment, Guard::logged_in()),
        catalogued<"set_cart_customer">(cart::set_cart_customer, Guard::logged_in()),
        // a receipt's refund is for a manager or the receipt's own cashier
        catalogued<"start_refund_mode">(cart::start_refund_mode, Guard::in_body()),
        catalogued<"take_over_cart">(cart::take_over_cart, Guard::logged_in()),
        // a line of the user's own active cart only
        catalogued<"update_cart_quantity">(cart::update_cart_quantity, Guard::logged_in()),
        // the cashier the request names must be the logged-in user
        catalogued<"add_cash_movement">(cash_movements::add_cash_movement, Guard::in_body()),
        catalogued<"get_closure_cash_movements">(cash_movements::get_closure_cash_movements, Guard::none()),
        catalogued<"search_cash_movements">(cash_movements::search_cash_movements, Guard::none()),
        // the closing user the request names must be the logged-in user
        catalogued<"close_closure">(closures::close_closure, Guard::in_body()),
        catalogued<"find_active_closure">(closures::find_active_closure, Guard::none()),
        // the time bounds are refused as arguments before the manager check
        catalogued<"get_discrepancy_report">(closures::get_discrepancy_report, Guard::in_body()),
        catalogued<"get_x_report_summary">(closures::get_x_report_summary, Guard::none()),
        // the opening user the request names must be the logged-in user
        catalogued<"open_closure">(closures::open_closure, Guard::in_body()),
        catalogued<"search_closures">(closures::search_closures, Guard::manager()),
        // names, contacts, notes and credit are for a logged-in user's eyes only
        catalogued<"add_customer">(customers::add_customer, Guard::logged_in()),
        catalogued<"add_customer_note">(customers::add_customer_note, Guard::logged_in()),
        catalogued<"delete_customer_note">(customers::delete_customer_note, Guard::logged_in()),
        catalogued<"find_customer">(customers::find_customer, Guard::logged_in()),
        catalogued<"get_customer_credit_transactions">(customers::get_customer_credit_transactions, Guard::logged_in()),
        catalogued<"get_customer_notes">(customers::get_customer_notes, Guard::logged_in()),
        catalogued<"search_customers">(customers::search_customers, Guard::logged_in()),
        catalogued<"update_customer">(customers::update_customer, Guard::logged_in()),
        catalogued<"update_customer_note">(customers::update_customer_note, Guard::logged_in()),
        catalogued<"add_fiscal_period">(fiscal_periods::add_fiscal_period, Guard::manager_or(FiscalPeriod)),
        catalogued<"close_fiscal_period">(fiscal_periods::close_fiscal_period, Guard::manager()),
        catalogued<"get_fiscal_periods">(fiscal_periods::get_fiscal_periods, Guard::none()),
        catalogued<"add_legal_document">(legal_documents::add_legal_document, Guard::manager()),
        catalogued<"archive_legal_document">(legal_documents::archive_legal_document, Guard::manager()),
        catalogued<"get_legal_documents">(legal_documents::get_legal_documents, Guard::none()),
        catalogued<"update_legal_document">(legal_documents::update_legal_document, Guard::manager()),
        // withdraws a payment from a cart: only from the register of a logged-in operator
        catalogued<"cancel_mollie_payment">(mollie::cancel_mollie_payment, Guard::logged_in()),
        catalogued<"check_mollie_health">(mollie::check_mollie_health, Guard::none()),
        catalogued<"create_mollie_payment">(mollie::create_mollie_payment, Guard::logged_in()),
        catalogued<"get_mollie_settings">(mollie::get_mollie_settings, Guard::manager()),
        catalogued<"get_mollie_terminals">(mollie::get_mollie_terminals, Guard::manager()),
        catalogued<"update_mollie_settings">(mollie::update_mollie_settings, Guard::manager()),
        // it writes payments onto numbered sales
        catalogued<"add_payments">(payments::add_payments, Guard::manager()),
        // shows a payment's terminal state only, no amount and nobody's data
        catalogued<"get_payment_status">(payments::get_payment_status, Guard::none()),
        // the opening is audited in the name of the user who asked for it
        catalogued<"open_cash_drawer">(printer::open_cash_drawer, Guard::logged_in()),
        catalogued<"print_receipt">(printer::print_receipt, Guard::none()),
        catalogued<"print_x_report">(printer::print_x_report, Guard::none()),
        catalogued<"print_z_report">(printer::print_z_report, Guard::none()),
        catalogued<"test_print">(printer::test_print, Guard::manager()),
        catalogued<"add_goods">(products::add_goods, Guard::manager()),
        catalogued<"add_service">(products::add_service, Guard::manager()),
        catalogued<"add_voucher">(products::add_voucher, Guard::manager()),
        catalogued<"archive_product">(products::archive_product, Guard::manager()),
        catalogued<"find_product">(products::find_product, Guard::none()),
        catalogued<"get_voucher_products_for_select">(products::get_voucher_products_for_select, Guard::none()),
        catalogued<"search_products">(products::search_products, Guard::none()),
        catalogued<"update_goods">(products::update_goods, Guard::manager()),
        catalogued<"update_service">(products::update_service, Guard::manager()),
        catalogued<"update_voucher">(products::update_voucher, Guard::manager()),
        // The open shift is asked for before the login.
        catalogued<"checkout">(sales::checkout, Guard::in_body()),
        // Customer names, amounts and balances: for a logged-in user only.
        catalogued<"find_sale_detail">(sales::find_sale_detail, Guard::logged_in()),
        catalogued<"get_tax_report">(sales::get_tax_report, Guard::manager()),
        catalogued<"search_sales">(sales::search_sales, Guard::logged_in()),
        catalogued<"get_bank_settings">(settings::get_bank_settings, Guard::none()),
        catalogued<"get_company_settings">(settings::get_company_settings, Guard::none()),
        catalogued<"get_printer_settings">(settings::get_printer_settings, Guard::none()),
        catalogued<"get_sequence_settings">(settings::get_sequence_settings, Guard::none()),
        catalogued<"update_bank_settings">(settings::update_bank_settings, Guard::manager()),
        catalogued<"update_company_settings">(settings::update_company_settings, Guard::manager_or(FirstRun)),
        catalogued<"update_printer_settings">(settings::update_printer_settings, Guard::manager()),
        catalogued<"update_sequence_settings">(settings::update_sequence_settings, Guard::manager_or(FirstRun)),
        catalogued<"get_setup_status">(setup::get_setup_status, Guard::none()),
        catalogued<"add_tax">(taxes::add_tax, Guard::manager_or(FirstRun)),
        catalogued<"delete_tax">(taxes::delete_tax, Guard::manager()),
        catalogued<"get_taxes">(taxes::get_taxes, Guard::none()),
        catalogued<"update_tax">(taxes::update_tax, Guard::manager()),
        catalogued<"add_user">(users::add_user, Guard::manager_or(FirstRun)),
        catalogued<"archive_user">(users::archive_user, Guard::manager()),
        catalogued<"authenticate_user">(users::authenticate_user, Guard::none()),
        // only the user himself: the id is an argument
        catalogued<"change_user_pin">(users::change_user_pin, Guard::in_body()),
        catalogued<"get_users">(users::get_users, Guard::none()),
        // a manager or the user himself, who keeps his role: needs the id and the data
        catalogued<"update_user">(users::update_user, Guard::in_body()),
        // only the user himself: the id is an argument
        catalogued<"update_user_profile">(users::update_user_profile, Guard::in_body()),
        catalogued<"expire_voucher">(vouchers::expire_voucher, Guard::manager()),
        catalogued<"extend_voucher">(vouchers::extend_voucher, Guard::manager()),
        catalogued<"find_voucher_by_code">(vouchers::find_voucher_by_code, Guard::logged_in()),
        catalogued<"find_voucher_detail">(vouchers::find_voucher_detail, Guard::manager()),
        catalogued<"redeem_voucher">(vouchers::redeem_voucher, Guard::logged_in()),
        catalogued<"search_vouchers">(vouchers::search_vouchers, Guard::manager()),
    };
}

}  // namespace pos::commands
