#include "sales/voucher_steps.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <tuple>

#include "cart/line_bounds.hpp"
#include "crypto/uuid.hpp"
#include "db/error.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"
#include "vouchers/queries.hpp"

namespace pos::sales {

namespace {

constexpr std::string_view kVoucherNotReturnable = "Poukaz lze vrátit jen nepoužitý a jen k účtence, která jej vydala.";

// The shortest text that reads back as the same rate, without a trailing ".0": 21, 12.5.
std::string rate_text(double rate) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, rate).ptr;
    return std::string(buf, end);
}

}  // namespace

void cancel_parent_sale_vouchers(db::Connection& tx, const std::optional<SaleId>& parent_sale_id,
                                 const std::vector<NewSaleItem>& refund_items) {
    for (const auto& line : refund_items) {
        if (line.type != SaleItemType::Voucher) continue;
        if (!parent_sale_id) throw db::invalid_data(kVoucherNotReturnable);
        // Checked before the conversion: a double past the integer's range has no integer value.
        if (!(-line.quantity <= cart::kMaxVoucherPieces)) throw db::invalid_data(cart::kTooManyVouchers);
        const auto pieces = static_cast<std::int64_t>(std::trunc(-line.quantity));
        if (pieces <= 0) continue;
        // Vouchers of one line share their creation time, so the id decides which go first.
        const auto ids =
            tx.all<VoucherId>(kReceiptLineVouchersSql, *parent_sale_id, line.product_id, line.unit_price_gross, pieces);
        if (static_cast<std::int64_t>(ids.size()) < pieces) throw db::invalid_data(kVoucherNotReturnable);
        for (const auto& id : ids) tx.exec("UPDATE vouchers SET status = 'CANCELLED' WHERE id = ?", id);
    }
}

void issue_line_vouchers(db::Connection& tx, const NewSaleItem& line, const Time& sale_time) {
    // The cart keeps a voucher line within this; a line that is not (stored before the bound)
    // is refused rather than converted out of the integer's range.
    if (!(line.quantity <= cart::kMaxVoucherPieces)) throw db::invalid_data(cart::kTooManyVouchers);
    const auto count = static_cast<std::int32_t>(std::trunc(line.quantity));
    for (std::int32_t i = 0; i < count; ++i)
        vouchers::insert_voucher(tx, {VoucherId(new_id()), vouchers::generate_voucher_code(), *line.product_id, line.id,
                                      line.unit_price_gross, line.tax_rate, sale_time});
}

void apply_voucher_payment(db::Connection& tx, const SaleId& sale_id, const VoucherId& voucher_id,
                           std::int64_t amount) {
    const auto row = tx.optional<std::tuple<std::int64_t, std::string, double>>(
        "SELECT remaining_value, status, CAST(tax_rate AS REAL) FROM vouchers WHERE id = ?", voucher_id);
    if (!row) throw db::invalid_data("Poukaz s ID " + voucher_id.value + " nebyl nalezen.");
    const auto& [remaining, status, rate] = *row;
    if (amount >= 1) {
        if (status != "ACTIVE")
            throw db::invalid_data("Poukaz nelze uplatnit, protože není aktivní (Stav: " + status + ").");
        if (remaining < amount)
            throw db::invalid_data("Nedostatečný zůstatek na poukazu. Zůstatek: " + std::to_string(remaining) +
                                   ", požadováno: " + std::to_string(amount) + ".");
    }
    tx.exec("UPDATE vouchers SET remaining_value = remaining_value - ? WHERE id = ?", amount, voucher_id);
    tx.exec("UPDATE vouchers SET status = 'REDEEMED' WHERE id = ? AND remaining_value <= 0 AND status = 'ACTIVE'",
            voucher_id);
    tx.exec("UPDATE vouchers SET status = 'ACTIVE' WHERE id = ? AND remaining_value > 0 AND status = 'REDEEMED'",
            voucher_id);
    // A single-purpose voucher's VAT was charged when it was sold: the redemption line takes the
    // amount back out of this sale's turnover at the voucher's rate.
    if (rate > 0 && amount != 0)
        tx.exec(
            "INSERT INTO sale_items (id, sale_id, item_type, name, quantity, unit_price_gross, tax_rate) "
            "VALUES (?, ?, 'MANUAL', ?, 1.0, ?, ?)",
            new_id(), sale_id, "Uplatnění SPV poukazu (" + rate_text(rate) + "%)", money::sub(0, amount), rate);
}

}  // namespace pos::sales
