// The command table's lines of payments, mollie (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "mollie/commands.hpp"
#include "payments/commands.hpp"

namespace pos::commands {

void add_payments_commands(std::vector<Entry>& table) {
    append(table, {
                      // it writes payments onto numbered sales
                      catalogued<"add_payments">(payments::add_payments, Guard::manager()),
                      // shows a payment's terminal state only, no amount and nobody's data
                      catalogued<"get_payment_status">(payments::get_payment_status, Guard::none()),
                  });
}

void add_mollie_commands(std::vector<Entry>& table) {
    append(table,
           {
               // withdraws a payment from a cart: only from the register of a logged-in operator
               catalogued<"cancel_mollie_payment">(mollie::cancel_mollie_payment, Guard::logged_in()),
               catalogued<"check_mollie_health">(mollie::check_mollie_health, Guard::none()),
               // a manager's word that card money with no document has been dealt with: a cashier
               // who reaches it is told in Czech who confirms it
               catalogued<"confirm_unrecorded_card_money">(mollie::confirm_unrecorded_card_money, Guard::in_body()),
               catalogued<"create_mollie_payment">(mollie::create_mollie_payment, Guard::logged_in()),
               catalogued<"get_mollie_settings">(mollie::get_mollie_settings, Guard::manager()),
               catalogued<"get_mollie_terminals">(mollie::get_mollie_terminals, Guard::manager()),
               // shown at the register as well as to the manager
               catalogued<"get_unrecorded_card_money">(mollie::get_unrecorded_card_money, Guard::logged_in()),
               catalogued<"update_mollie_settings">(mollie::update_mollie_settings, Guard::manager()),
           });
}

}  // namespace pos::commands
