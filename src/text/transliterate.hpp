#pragma once
// Printable ASCII for the receipt printer, which is never switched to a code page. ICU's
// Any-Latin and Latin-ASCII transforms do the bulk; a few entries come first because ICU alone
// writes them differently (× as *, the euro sign kept, one hyphen for an em dash). Characters
// above U+FFFE and everything ICU leaves outside ASCII are dropped. Each character is looked up
// by itself, as in a table of the BMP, and ICU runs once per distinct character.
//
// The result never holds a control byte except the line feed: a BEL in a product name would
// open the drawer, an ESC sequence would cut the paper or change the printer's state.
#include <string>
#include <string_view>

namespace pos::text {

std::string transliterate_ascii(std::string_view text);

}  // namespace pos::text
