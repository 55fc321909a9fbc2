// The command table's lines of sales (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "sales/checkout.hpp"
#include "sales/detail.hpp"
#include "sales/search.hpp"
#include "sales/tax_report.hpp"

namespace pos::commands {

void add_sales_commands(std::vector<Entry>& table) {
    append(table, {
                      // The open shift is asked for before the login.
                      catalogued<"checkout">(sales::checkout, Guard::in_body()),
                      // Customer names, amounts and balances: for a logged-in user only.
                      catalogued<"find_sale_detail">(sales::find_sale_detail, Guard::logged_in()),
                      catalogued<"get_tax_report">(sales::get_tax_report, Guard::manager()),
                      catalogued<"search_sales">(sales::search_sales, Guard::logged_in()),
                  });
}

}  // namespace pos::commands
