#pragma once
// The voucher rows shared beyond the voucher commands: the insert that checkout issues a
// voucher with, its code, and the status a reader shows.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace pos::vouchers {

// The status a reader shows, for a table aliased `v`: an ACTIVE voucher whose expiry has
// passed reads EXPIRED, compared as UTC text. The stored status is not changed by it.
inline constexpr std::string_view kEffectiveStatusSql =
    "CASE WHEN v.expires_at IS NOT NULL AND v.expires_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "AND v.status = 'ACTIVE' THEN 'EXPIRED' ELSE v.status END";

inline constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Eight characters of the Crockford alphabet for the 40 top bits of `bits`, most significant
// first.
std::string voucher_code_of(std::uint64_t bits);
// A new code from 40 random bits. Codes are not checked against the stored ones: a clash
// fails the insert on the column's uniqueness.
std::string generate_voucher_code();

struct NewVoucher {
    VoucherId id;
    std::string code;
    ProductId product_id;
    SaleItemId issued_sale_item_id;
    std::int64_t value = 0;  // initial and remaining
    double tax_rate = 0;
    Time created_at;
};

// On the caller's open transaction: an ACTIVE voucher without expiry.
void insert_voucher(db::Connection& tx, const NewVoucher& voucher);

}  // namespace pos::vouchers
