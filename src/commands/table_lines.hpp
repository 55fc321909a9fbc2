#pragma once
// The command table is compiled from several files, a few modules each, so that no one file
// instantiates the argument decoders and result encoders of every command. Each file appends
// its modules' lines; command_table() (table.cpp) calls them in the table's order.
#include <initializer_list>
#include <vector>

#include "commands/catalogue_entry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/guard.hpp"

namespace pos::commands {

inline void append(std::vector<Entry>& table, std::initializer_list<Entry> lines) {
    table.insert(table.end(), lines.begin(), lines.end());
}

void add_audit_commands(std::vector<Entry>& table);
void add_backup_commands(std::vector<Entry>& table);
void add_bank_commands(std::vector<Entry>& table);
void add_categories_commands(std::vector<Entry>& table);
void add_cart_commands(std::vector<Entry>& table);
void add_cash_movements_commands(std::vector<Entry>& table);
void add_closures_commands(std::vector<Entry>& table);
void add_customers_commands(std::vector<Entry>& table);
void add_fiscal_periods_commands(std::vector<Entry>& table);
void add_legal_documents_commands(std::vector<Entry>& table);
void add_mollie_commands(std::vector<Entry>& table);
void add_payments_commands(std::vector<Entry>& table);
void add_printer_commands(std::vector<Entry>& table);
void add_products_commands(std::vector<Entry>& table);
void add_sales_commands(std::vector<Entry>& table);
void add_settings_commands(std::vector<Entry>& table);
void add_setup_commands(std::vector<Entry>& table);
void add_taxes_commands(std::vector<Entry>& table);
void add_users_commands(std::vector<Entry>& table);
void add_vouchers_commands(std::vector<Entry>& table);

}  // namespace pos::commands
