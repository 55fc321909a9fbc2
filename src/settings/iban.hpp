#pragma once
// The shop's account as an IBAN (ISO 13616): two letters of the country, two check digits and
// the domestic account (BBAN) of up to 30 letters and digits. It is kept in its electronic form,
// upper case without spaces, which is also what a QR payment's ACC field must carry; banking
// apps refuse a code whose IBAN fails the check digits.
#include <optional>
#include <string>
#include <string_view>

namespace pos::settings {

inline constexpr std::string_view kNotAnIban =
    "Bankovní účet musí být zadán jako IBAN, například CZ65 0800 0000 1920 0014 5399.";
inline constexpr std::string_view kIbanCheckFailed =
    "IBAN není platný: nesouhlasí kontrolní číslice. Zkontrolujte, zda je opsaný správně.";

// The IBAN as it is stored: spaces dropped (no-break spaces too), letters upper-cased; none for
// none or for a text of spaces only. Throws AppError::validation in Czech for a text that is no
// IBAN (kNotAnIban), of a country the IBAN registry does not list, of another length than the
// registry gives its country, with a letter where the country's account has a digit or the
// other way round, or failing the mod-97 check (kIbanCheckFailed).
std::optional<std::string> normalize_iban(const std::optional<std::string>& text);

// The account number inside a Czech or Slovak IBAN (prefix and number, leading zeros dropped),
// as statements write the shop's own account; none for other countries and for none.
std::optional<std::string> domestic_account(const std::optional<std::string>& iban);

}  // namespace pos::settings
