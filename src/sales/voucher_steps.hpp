#pragma once
// The voucher steps of checkout, each on the checkout's open transaction: a refund cancels the
// unused vouchers it takes back, a sold voucher line issues its vouchers, and a voucher payment
// draws on (or, in a refund, pays back onto) the voucher's balance. Refusals are the database
// layer's invalid-data error, so the whole checkout rolls back.
#include <cstdint>
#include <optional>
#include <vector>

#include "db/connection.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "sales/checkout.hpp"

namespace pos::sales {

// The unused vouchers of a receipt's VOUCHER line (?1 the receipt, ?2 the product, ?3 the unit
// price), oldest id first, at most ?4. The receipt's lines lead and each finds its vouchers by
// the line (the status is kept from the index with "+"): through the vouchers' status index,
// the statement would visit every active voucher the shop ever sold.
inline constexpr const char* kReceiptLineVouchersSql =
    "SELECT v.id FROM sale_items si CROSS JOIN vouchers v ON v.issued_sale_item_id = si.id "
    "WHERE si.sale_id = ?1 AND si.item_type = 'VOUCHER' AND si.product_id = ?2 AND si.unit_price_gross = ?3 "
    "AND +v.status = 'ACTIVE' AND v.remaining_value = v.initial_value ORDER BY v.id LIMIT ?4";

// For each VOUCHER line of the refund (negative quantity), as many unused vouchers (ACTIVE,
// nothing spent) of the receipt's matching line (same product, same unit price) as it has
// pieces, oldest id first. A refund without a receipt cannot take a voucher back.
void cancel_parent_sale_vouchers(db::Connection& tx, const std::optional<SaleId>& parent_sale_id,
                                 const std::vector<NewSaleItem>& refund_items);

// One voucher per whole piece of a sold VOUCHER line, created at the sale time.
void issue_line_vouchers(db::Connection& tx, const NewSaleItem& line, const Time& sale_time);

// `amount` is signed: at least 1 spends, 0 or below pays back.
void apply_voucher_payment(db::Connection& tx, const SaleId& sale_id, const VoucherId& voucher_id, std::int64_t amount);

}  // namespace pos::sales
