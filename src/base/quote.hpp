#pragma once
#include <string>
#include <string_view>

namespace pos {

// A text in double quotes with quotes, backslashes and control characters escaped: how a
// stored or sent text stands inside an error message or a diagnostic form.
std::string debug_quoted(std::string_view text);

}  // namespace pos
