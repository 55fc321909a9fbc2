#include "settings/iban.hpp"

#include "base/app_error.hpp"

namespace pos::settings {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Countries whose length is known here; for the rest the general bounds hold.
std::size_t country_length(std::string_view country) {
    if (country == "CZ" || country == "SK") return 24;
    return 0;
}

// ISO 7064 MOD 97-10 of the IBAN with its first four characters moved to the end and every
// letter written as two digits (A = 10 … Z = 35).
int mod97(std::string_view iban) {
    int rest = 0;
    auto feed = [&](char c) {
        if (is_digit(c)) {
            rest = (rest * 10 + (c - '0')) % 97;
        } else {
            rest = (rest * 100 + (c - 'A' + 10)) % 97;
        }
    };
    for (char c : iban.substr(4)) feed(c);
    for (char c : iban.substr(0, 4)) feed(c);
    return rest;
}

}  // namespace

std::optional<std::string> normalize_iban(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string iban;
    const std::string_view t = *text;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        if (t.substr(i).starts_with("\xC2\xA0")) {  // no-break space
            ++i;
            continue;
        }
        if (t.substr(i).starts_with("\xE2\x80\xAF")) {  // narrow no-break space
            i += 2;
            continue;
        }
        iban.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (iban.empty()) return std::nullopt;
    const bool shaped = iban.size() >= 15 && iban.size() <= 34 && is_upper(iban[0]) && is_upper(iban[1]) &&
                        is_digit(iban[2]) && is_digit(iban[3]);
    if (!shaped) throw AppError::validation(std::string(kNotAnIban));
    for (char c : iban)
        if (!is_digit(c) && !is_upper(c)) throw AppError::validation(std::string(kNotAnIban));
    if (const std::size_t length = country_length(std::string_view(iban).substr(0, 2));
        length != 0 && iban.size() != length)
        throw AppError::validation(std::string(kNotAnIban));
    // 00, 01 and 99 are never issued, though 01 and 98 (00 and 97, 99 and 02) weigh the same.
    const std::string_view check = std::string_view(iban).substr(2, 2);
    if (check == "00" || check == "01" || check == "99" || mod97(iban) != 1)
        throw AppError::validation(std::string(kIbanCheckFailed));
    return iban;
}

std::optional<std::string> domestic_account(const std::optional<std::string>& iban) {
    if (!iban) return std::nullopt;
    std::string compact;
    for (char c : *iban)
        if (c != ' ') compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (compact.size() != 24 || !(compact.starts_with("CZ") || compact.starts_with("SK"))) return std::nullopt;
    std::string digits;
    for (char c : std::string_view(compact).substr(8)) {
        if (!is_digit(c)) return std::nullopt;
        if (digits.empty() && c == '0') continue;
        digits.push_back(c);
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

}  // namespace pos::settings
