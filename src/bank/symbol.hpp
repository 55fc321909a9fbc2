#pragma once
// The one rule both importers apply to variable, constant and specific symbols and to the
// counter-party account, so that a symbol matches its QR payment whatever the bank wrote
// around it.
#include <optional>
#include <string>
#include <string_view>

namespace pos::bank {

// Only the ASCII letters and digits of `text` (letters keep their case), without leading "0"
// characters; null when nothing is left, and for null.
std::optional<std::string> normalize_symbol(std::optional<std::string_view> text);

}  // namespace pos::bank
