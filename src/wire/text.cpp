#include "wire/text.hpp"

#include "base/app_error.hpp"

namespace pos::wire {

TextTooLong::TextTooLong(std::size_t most)
    : std::length_error("text longer than " + std::to_string(most) + " characters"), limit(most) {}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
    return n;
}

TextHasControl::TextHasControl() : std::invalid_argument("text with a control character") {}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20U || b == 0x7FU) return true;
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
        // U+0080..U+009F: C2 80..C2 9F.
        if (b == 0xC2U && next >= 0x80U && next <= 0x9FU) return true;
        // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
        if (b == 0xE2U && next == 0x80U && i + 2 < text.size()) {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xA8U || last == 0xA9U) return true;
        }
    }
    return false;
}

std::string text_has_control_message(std::string_view key) {
    return "Pole „" + std::string(key) + "“ nesmí obsahovat konce řádků ani jiné řídicí znaky.";
}

void refuse_control(std::string_view key) { throw AppError::validation(text_has_control_message(key)); }

std::string text_too_long_message(std::string_view key, std::size_t limit) {
    // Thousands apart with a space, as Czech writes them.
    std::string digits = std::to_string(limit);
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), " ");
    return "Pole „" + std::string(key) + "“ smí mít nejvýše " + digits + " znaků.";
}

void refuse_too_long(std::string_view key, std::size_t limit) {
    throw AppError::validation(text_too_long_message(key, limit));
}

}  // namespace pos::wire
