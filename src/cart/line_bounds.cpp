#include "cart/line_bounds.hpp"

#include <cmath>
#include <string>

#include "base/app_error.hpp"
#include "cart/refund_caps.hpp"
#include "models/money.hpp"
#include "text/czech_amount.hpp"

namespace pos::cart {

std::string line_total_out_of_range_text() {
    return "Cena položky musí být v rozsahu od " + text::czech_amount(-kMoneyBound) + " do " +
           text::czech_amount(kMoneyBound) + ".";
}

void check_line_quantity(CartItemType kind, double quantity, std::int64_t unit_price) {
    const double pieces = std::fabs(quantity);
    // Written so that NaN fails too.
    if (!(pieces >= kMinQuantity && pieces <= kMaxQuantity))
        throw AppError::validation(std::string(kQuantityOutOfRange));
    if (kind == CartItemType::Voucher) {
        require_whole_vouchers(quantity);
        if (pieces > kMaxVoucherPieces) throw AppError::validation(std::string(kTooManyVouchers));
    }
    // Both factors are bounded, so the product is finite and far inside a double's range.
    if (std::fabs(std::round(static_cast<double>(unit_price) * quantity)) > static_cast<double>(kMoneyBound))
        throw AppError::validation(line_total_out_of_range_text());
}

}  // namespace pos::cart
