/*
 * Compares what a refund cart is about to give back with what its receipt still allows, first by
 * goods, then by money. Cart lines are summed per receipt line and set against the quantity sold
 * less earlier refunds; payouts are summed per original payment and set against the amount
 * allocated to the receipt. The first excess throws, so goods errors come before payment errors.
 */
#include "sales/refund_caps.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "base/app_error.hpp"
#include "cart/refund_caps.hpp"
#include "db/db.hpp"
#include "models/enums.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"

namespace pos::sales {

void check_refund_caps(db::Connection& tx, const CartId& cart_id) {
    const auto header = tx.optional<std::tuple<TransactionType, std::optional<SaleId>>>(
        "SELECT transaction_type, parent_sale_id FROM carts WHERE id = ?", cart_id);
    if (!header || std::get<0>(*header) != TransactionType::Refund || !std::get<1>(*header)) return;
    const SaleId& receipt = *std::get<1>(*header);

    // Lines that match one receipt line are counted together, as the add counts them.
    using Key = std::tuple<std::optional<std::string>, std::string, std::int64_t>;
    // The key includes the unit price, so the same product at two prices is counted against two
    // separate caps.
    std::map<Key, double> in_cart;
    for (const auto& [product, name, price, quantity] :
         tx.all<std::tuple<std::optional<ProductId>, std::string, std::int64_t, double>>(
             "SELECT product_id, COALESCE(name, ''), unit_price_gross, quantity FROM cart_items "
             "WHERE cart_id = ? AND unit_price_gross IS NOT NULL ORDER BY rowid",
             cart_id)) {
        // A line with a product matches by it, whatever its name.
        const Key key = product ? Key{product->value, "", price} : Key{std::nullopt, name, price};
        in_cart[key] += quantity;
    }
    for (const auto& [key, quantity] : in_cart) {
        const auto& [product, name, price] = key;
        const cart::LineKey line{product ? std::optional<ProductId>(ProductId(*product)) : std::nullopt, name, price};
        const auto sold = cart::receipt_line_quantity(tx, receipt, line);
        // With no sold quantity found on the receipt there is no cap to compare, so the line
        // passes here.
        if (!sold) continue;
        const double refunded = cart::refunded_quantity(tx, receipt, line);
        // Reaching the cap exactly is allowed: with 3 sold and 2 refunded, 1 passes and 1.25 is
        // refused.
        if (refunded + quantity > *sold)
            throw AppError::validation(cart::over_quantity_message(*sold, refunded, quantity));
    }

    // DISTINCT checks each original payment once, however many payouts name it; payouts without a
    // parent payment are left out.
    for (const auto& parent : tx.all<PaymentId>(
             "SELECT DISTINCT p.parent_payment_id FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
             "WHERE cp.cart_id = ? AND p.parent_payment_id IS NOT NULL",
             cart_id)) {
        const auto allocated = tx.optional<std::int64_t>(
            "SELECT allocated_amount FROM sale_payments WHERE sale_id = ? AND payment_id = ?", receipt, parent);
        if (!allocated) throw AppError::validation(std::string(cart::kPaymentNotOnReceipt));
        const std::int64_t taken =
            money::add(cart::refunded_amount(tx, parent), cart::cart_amount(tx, cart_id, parent));
        // With 1000 allocated and 600 already returned, a payout of 400 passes and 600 is refused.
        if (taken > *allocated) throw AppError::validation(std::string(cart::kPayoutOverCap));
    }
}

}  // namespace pos::sales
