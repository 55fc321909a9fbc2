// The command table: one line per command, with who may run it. `catalogued` takes the
// argument keys from the catalogue and checks the body's signature against it when its file
// compiles; the guard (commands/guard.hpp) has no default, so a line without one does not
// compile.
//
// The lines are kept by module in the files table_*.cpp beside this one, a few modules a file,
// because the decoders and encoders the lines instantiate make one file of all of them the
// slowest object of the build. A new command is one more line in its module's group:
//
//   catalogued<"find_cart">(cart::find_cart, Guard::logged_in()),
//
// Pick the guard from the rule the command's behaviour gives; Guard::none() only where no
// login is asked for. Guard::in_body() is for a check that needs the decoded arguments (the
// user a request names) or that must come after another check; the body then makes the
// check itself, and a comment on the line says why.
#include "commands/catalogue.hpp"
#include "commands/table_lines.hpp"

namespace pos::commands {

std::vector<Entry> command_table() {
    std::vector<Entry> table;
    table.reserve(catalogue::kCommands.size());
    add_audit_commands(table);
    add_backup_commands(table);
    add_bank_commands(table);
    add_categories_commands(table);
    add_cart_commands(table);
    add_cash_movements_commands(table);
    add_closures_commands(table);
    add_customers_commands(table);
    add_fiscal_periods_commands(table);
    add_legal_documents_commands(table);
    add_mollie_commands(table);
    add_payments_commands(table);
    add_printer_commands(table);
    add_products_commands(table);
    add_sales_commands(table);
    add_settings_commands(table);
    add_setup_commands(table);
    add_taxes_commands(table);
    add_users_commands(table);
    add_vouchers_commands(table);
    return table;
}

}  // namespace pos::commands
