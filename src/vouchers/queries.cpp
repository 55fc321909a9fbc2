#include "vouchers/queries.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include "crypto/digest.hpp"
#include "models/sql_types.hpp"

namespace pos::vouchers {

std::string voucher_code_of(std::uint64_t bits) {
    const std::uint64_t top = bits >> 24;
    std::string code(8, '0');
    for (int i = 0; i < 8; ++i) code[static_cast<std::size_t>(7 - i)] = kCodeAlphabet[(top >> (5 * i)) & 31U];
    return code;
}

std::string generate_voucher_code() {
#ifdef POS_TEST_SEAMS
    // A fixed code lets a test make two vouchers clash.
    if (const char* fixed = std::getenv("POS_TEST_VOUCHER_CODE"); fixed != nullptr && *fixed != '\0') return fixed;
#endif
    std::array<unsigned char, 8> random{};
    crypto::fill_random(random);
    std::uint64_t bits = 0;
    std::memcpy(&bits, random.data(), sizeof bits);
    return voucher_code_of(bits);
}

void insert_voucher(db::Connection& tx, const NewVoucher& voucher) {
    tx.exec(
        "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, tax_rate, "
        "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, 'ACTIVE', ?7)",
        voucher.id, voucher.code, voucher.product_id, voucher.issued_sale_item_id, voucher.value, voucher.tax_rate,
        voucher.created_at.text());
}

}  // namespace pos::vouchers
