#pragma once
// White space at either end of a text, as Unicode counts it (the White_Space property: also
// no-break and ideographic spaces, line and paragraph separators).
#include <string_view>

namespace pos::text {

// `text` without its leading and trailing white space; a byte that does not start valid UTF-8
// counts as text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pos::text
