#pragma once
// What one cart line can hold. A quantity far outside what a shop sells, or a line total past
// the money bound, would be charged, summed and printed as nonsense (or not at all), and a
// voucher line issues one voucher per piece at checkout.
#include <cstdint>
#include <string>
#include <string_view>

#include "models/enums.hpp"

namespace pos::cart {

inline constexpr double kMinQuantity = 0.001;
inline constexpr double kMaxQuantity = 1'000'000;
inline constexpr double kMaxVoucherPieces = 1'000;

inline constexpr std::string_view kQuantityOutOfRange = "Množství musí být v rozsahu od 0,001 do 1 000 000.";
// "Cena položky musí být v rozsahu od -9 999 999 999,99 Kč do 9 999 999 999,99 Kč."
std::string line_total_out_of_range_text();
inline constexpr std::string_view kTooManyVouchers = "Poukazů lze na jednom řádku prodat nejvýše 1 000.";

// Refuses a quantity a line of `kind` at `unit_price` (minor units) must not hold.
void check_line_quantity(CartItemType kind, double quantity, std::int64_t unit_price);

}  // namespace pos::cart
