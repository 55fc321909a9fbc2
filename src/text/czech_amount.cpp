#include "text/czech_amount.hpp"

namespace pos::text {

namespace {
constexpr std::string_view kNoBreakSpace = "\u00a0";
}

std::string czech_amount(std::int64_t minor, std::string_view unit) {
    const bool negative = minor < 0;
    // Through unsigned arithmetic, so the most negative amount has a magnitude too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    const std::string whole = std::to_string(magnitude / 100);
    std::string out = negative ? "-" : "";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += kNoBreakSpace;
        out += whole[i];
    }
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    out += ',';
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
    out += kNoBreakSpace;
    out += unit;
    return out;
}

}  // namespace pos::text
