#pragma once
// How much of a receipt has gone back already. A refund line matches a receipt line by its unit
// price and, when the line has a product, by that product, otherwise by its name; a refund
// payment names the receipt's payment it pays back. The refund commands check these caps when
// something enters a refund cart, and checkout checks them again inside its own transaction,
// where no other refund can slip in between.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "models/ids.hpp"

namespace pos::cart {

inline constexpr std::string_view kOnlyAgainstReceipt = "Lze použít pouze pro vratky k původní účtence.";
inline constexpr std::string_view kPayoutOverCap = "Částka překračuje zbývající zůstatek původní platby.";
inline constexpr std::string_view kPaymentNotOnReceipt = "Původní platba nenalezena.";
inline constexpr std::string_view kQuantityOverReceipt = "Nelze nastavit více kusů, než bylo na původní účtence.";

// What a refund line is matched by.
struct LineKey {
    std::optional<ProductId> product_id;
    std::string name;
    std::int64_t unit_price_gross = 0;
};

// The shortest text that reads back as the same number, without ".0" (2, 1.5, 21).
std::string number_text(double value);

// "Nelze přidat více kusů. Na účtence: …, Již vráceno: …, V košíku: …".
std::string over_quantity_message(double sold, double refunded, double in_cart);

// A voucher is issued per piece: 2.9 would be charged and 2 vouchers issued.
void require_whole_vouchers(double quantity);

// The pieces of the receipt's lines that match (identical lines of one receipt together), or
// none when no line matches.
std::optional<double> receipt_line_quantity(db::Connection& c, const SaleId& receipt, const LineKey& key);
// The pieces of matching lines that completed refunds of the receipt gave back.
double refunded_quantity(db::Connection& c, const SaleId& receipt, const LineKey& key);
// The pieces of matching lines in the cart, the line `except` left out.
double cart_quantity(db::Connection& c, const CartId& cart_id, const LineKey& key,
                     const std::optional<CartItemId>& except = std::nullopt);

// What completed refunds paid back against the receipt's payment, and settled card payouts of
// it that stand in no cart and no sale.
std::int64_t refunded_amount(db::Connection& c, const PaymentId& receipt_payment);
// What the cart holds against the receipt's payment.
std::int64_t cart_amount(db::Connection& c, const CartId& cart_id, const PaymentId& receipt_payment);

}  // namespace pos::cart
