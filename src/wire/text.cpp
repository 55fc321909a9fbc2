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
