/*
 * Filters a symbol in one pass over its characters.
 */
#include "bank/symbol.hpp"

namespace pos::bank {

std::optional<std::string> normalize_symbol(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string kept;
    for (char c : *text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Zeros are dropped until something is kept, whatever stands between them: "0-0120" keeps
        // "120".
        if (!alnum || (kept.empty() && c == '0')) continue;
        kept.push_back(c);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace pos::bank
