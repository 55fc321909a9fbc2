#pragma once
// An amount in Czech, as the page writes it (Intl's cs-CZ money format): thousands grouped by
// no-break spaces, a decimal comma, two decimals and a no-break space before the unit, so a
// refusal's amount reads exactly as the same amount on screen and never breaks across lines.
//
//   czech_amount(194700)          -> "1 947,00 Kč"   (U+00A0 between the groups and before Kč)
//   czech_amount(-5, "EUR")       -> "-0,05 EUR"
#include <cstdint>
#include <string>
#include <string_view>

namespace pos::text {

std::string czech_amount(std::int64_t minor, std::string_view unit = "Kč");

}  // namespace pos::text
