// The command table's lines of cart (table.cpp puts the table together).
#include "commands/table_lines.hpp"

#include "cart/commands.hpp"
#include "cart/refund.hpp"
#include "mollie/commands.hpp"

namespace pos::commands {

void add_cart_commands(std::vector<Entry>& table) {
    append(
        table,
        {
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
        });
}

}  // namespace pos::commands
