// The command table's lines of customers, printer (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "customers/commands.hpp"
#include "printer/commands.hpp"

namespace pos::commands {

void add_customers_commands(std::vector<Entry>& table) {
    append(table, {
                      // names, contacts, notes and credit are for a logged-in user's eyes only
                      catalogued<"add_customer">(customers::add_customer, Guard::logged_in()),
                      catalogued<"add_customer_note">(customers::add_customer_note, Guard::logged_in()),
                      catalogued<"delete_customer_note">(customers::delete_customer_note, Guard::logged_in()),
                      catalogued<"find_customer">(customers::find_customer, Guard::logged_in()),
                      catalogued<"get_customer_credit_transactions">(customers::get_customer_credit_transactions,
                                                                     Guard::logged_in()),
                      catalogued<"get_customer_notes">(customers::get_customer_notes, Guard::logged_in()),
                      catalogued<"search_customers">(customers::search_customers, Guard::logged_in()),
                      catalogued<"update_customer">(customers::update_customer, Guard::logged_in()),
                      catalogued<"update_customer_note">(customers::update_customer_note, Guard::logged_in()),
                  });
}

void add_printer_commands(std::vector<Entry>& table) {
    append(table, {
                      // the opening is audited in the name of the user who asked for it
                      catalogued<"open_cash_drawer">(printer::open_cash_drawer, Guard::logged_in()),
                      catalogued<"print_receipt">(printer::print_receipt, Guard::none()),
                      catalogued<"print_x_report">(printer::print_x_report, Guard::none()),
                      catalogued<"print_z_report">(printer::print_z_report, Guard::none()),
                      catalogued<"test_print">(printer::test_print, Guard::manager()),
                  });
}

}  // namespace pos::commands
