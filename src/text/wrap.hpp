#pragma once
// Width-aware wrapping of printed text. Break opportunities are those of the Unicode line
// breaking algorithm (ICU), plus one after a hyphen between two letters or digits; widths are
// display columns (East Asian wide and fullwidth characters 2, combining marks 0, others 1).
// Among all ways of breaking a paragraph the one of least cost wins (optimal fit):
//   every line                      1000
//   each column beyond the width    2500
//   every line but the last         (free columns)^2
//   a last line of one word narrower than a quarter of the width   25
// On equal cost the earlier lines take as much as they can. A word wider than the width is cut
// into pieces of at most the width; a width below 1 counts as 1, so every piece holds at least
// one character and wrapping always ends.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pos::text {

// The lines of `text` wrapped to `width` columns: one paragraph per line-feed separated piece
// (an empty piece gives one empty line), no trailing spaces, leading spaces kept.
std::vector<std::string> wrap_text(std::string_view text, int width);

// `text` with every character that would end a printed line (line feed, carriage return,
// vertical tab, form feed, NEL, the line and paragraph separators) and the tab as a space: a
// stored name or a card service's message then stays on its own line. Other control bytes are
// left to the transliteration, which drops them.
std::string one_line(std::string_view text);

// Display columns of a UTF-8 text.
int display_width(std::string_view text);

// The number of Unicode scalar values of a UTF-8 text (a byte that does not start valid UTF-8
// counts as one).
std::size_t char_count(std::string_view text);

// The first `count` scalar values of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace pos::text
