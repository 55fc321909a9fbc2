#pragma once
// The voucher commands: the managers' list and detail, the register's lookup by code, the
// changes of validity by hand and the check whether a voucher can pay an amount.
#include <cstdint>
#include <optional>
#include <string>

#include "cart/types.hpp"
#include "vouchers/types.hpp"

namespace pos {
class AppState;
}

namespace pos::vouchers {

// The list's page: ?1 product (off when NULL or ""), ?2 stored status text (off when NULL),
// ?3/?4 the cursor's time and id, ?5 rows to fetch.
extern const std::string kSearchVouchersSql;

VoucherSearch search_vouchers(AppState& state, const VoucherSearchQuery& filter,
                              const std::optional<std::string>& cursor, std::int64_t limit);
std::optional<Voucher> find_voucher_by_code(AppState& state, const std::string& code);
std::optional<AdminVoucherDetailDto> find_voucher_detail(AppState& state, const VoucherId& id);

void extend_voucher(AppState& state, const VoucherId& id, const ExtendVoucherDto& data);
void expire_voucher(AppState& state, const VoucherId& id);
// Checks only: stores nothing but the audit entry; checkout draws on the balance.
cart::CartPayment redeem_voucher(AppState& state, const VoucherId& id, std::int64_t amount);

}  // namespace pos::vouchers
