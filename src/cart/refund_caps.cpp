#include "cart/refund_caps.hpp"

#include <charconv>
#include <cmath>

#include "base/app_error.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"

namespace pos::cart {

namespace {

// A line of a receipt, a refund or a cart, `alias` its table, against :price, :product, :name.
#define POS_LINE_MATCHES(alias)                               \
    alias                                                     \
        ".unit_price_gross = :price AND (CASE WHEN :product " \
        "IS NULL THEN " alias ".name = :name ELSE " alias ".product_id = :product END)"

}  // namespace

std::string number_text(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(text, end);
}

std::string over_quantity_message(double sold, double refunded, double in_cart) {
    return "Nelze přidat více kusů. Na účtence: " + number_text(sold) + ", Již vráceno: " + number_text(refunded) +
           ", V košíku: " + number_text(in_cart);
}

void require_whole_vouchers(double quantity) {
    if (std::floor(quantity) != quantity) throw AppError::validation("Množství poukazu musí být celé číslo.");
}

std::optional<double> receipt_line_quantity(db::Connection& c, const SaleId& receipt, const LineKey& key) {
    return c.one<std::optional<double>>(
        "SELECT SUM(si.quantity) FROM sale_items si WHERE si.sale_id = :sale AND " POS_LINE_MATCHES("si"),
        db::arg(":sale", receipt), db::arg(":price", key.unit_price_gross), db::arg(":product", key.product_id),
        db::arg(":name", key.name));
}

double refunded_quantity(db::Connection& c, const SaleId& receipt, const LineKey& key) {
    return c.one<double>(
        "SELECT COALESCE(SUM(ABS(si.quantity)), 0.0) FROM sales s JOIN sale_items si ON si.sale_id = s.id "
        "WHERE s.parent_sale_id = :sale AND s.transaction_type = 'REFUND' AND " POS_LINE_MATCHES("si"),
        db::arg(":sale", receipt), db::arg(":price", key.unit_price_gross), db::arg(":product", key.product_id),
        db::arg(":name", key.name));
}

double cart_quantity(db::Connection& c, const CartId& cart_id, const LineKey& key,
                     const std::optional<CartItemId>& except) {
    return c.one<double>(
        "SELECT COALESCE(SUM(ci.quantity), 0.0) FROM cart_items ci "
        "WHERE ci.cart_id = :cart AND ci.id IS NOT :except AND " POS_LINE_MATCHES("ci"),
        db::arg(":cart", cart_id), db::arg(":except", except), db::arg(":price", key.unit_price_gross),
        db::arg(":product", key.product_id), db::arg(":name", key.name));
}

std::int64_t refunded_amount(db::Connection& c, const PaymentId& receipt_payment) {
    // EXISTS, not a join: a payout counts once however it is allocated. A card payout the card
    // service made that belongs to no cart and no sale (its cart discarded before discarding
    // refused it) counts too: that money has gone back to the card.
    return c.one<std::int64_t>(
        "SELECT COALESCE(SUM(p.amount), 0) FROM payments p WHERE p.parent_payment_id = ?1 "
        "AND (EXISTS (SELECT 1 FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
        "WHERE sp.payment_id = p.id AND s.transaction_type = 'REFUND') "
        "OR (p.method = 'CARD' AND p.terminal_status = 'PAID' "
        "AND NOT EXISTS (SELECT 1 FROM cart_payments cp WHERE cp.payment_id = p.id) "
        "AND NOT EXISTS (SELECT 1 FROM sale_payments sp WHERE sp.payment_id = p.id)))",
        receipt_payment);
}

std::int64_t cart_amount(db::Connection& c, const CartId& cart_id, const PaymentId& receipt_payment) {
    return c.one<std::int64_t>(
        "SELECT COALESCE(SUM(p.amount), 0) FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
        "WHERE cp.cart_id = ?1 AND p.parent_payment_id = ?2",
        cart_id, receipt_payment);
}

#undef POS_LINE_MATCHES

}  // namespace pos::cart
