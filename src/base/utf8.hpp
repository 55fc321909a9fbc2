#pragma once
// UTF-8 read as Unicode code points, for whatever needs to count or rewrite characters: one
// U+FFFD for each maximal subpart of an ill-formed sequence (the Unicode standard's
// recommended practice, as browsers decode), so that no input fails.
#include <string>
#include <string_view>

namespace pos {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

std::u32string decode_utf8(std::string_view bytes);

}  // namespace pos
