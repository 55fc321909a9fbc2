#pragma once
// Decoders of the text encodings bank statements arrive in, to Unicode code points, so that a
// fixed-position format can count characters whatever the file's encoding. None of them fails:
// what does not decode becomes U+FFFD, the replacement character.
//   UTF-8         one U+FFFD for each maximal subpart of an ill-formed sequence (the Unicode
//                 standard's recommended practice, as browsers decode)
//   UTF-16 LE/BE  a surrogate without its partner, or an odd byte at the end, gives one U+FFFD
//   windows-1250  one character per byte; the five bytes the code page leaves unassigned
//                 (0x81, 0x83, 0x88, 0x90, 0x98) give U+FFFD
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace pos::text {

using pos::decode_utf8;
using pos::kReplacementCharacter;

std::u32string decode_utf16le(std::string_view bytes);
std::u32string decode_utf16be(std::string_view bytes);
std::u32string decode_windows1250(std::string_view bytes);

// UTF-8 of code points; a value that is no Unicode scalar value (a surrogate, above U+10FFFF)
// is written as U+FFFD.
std::string encode_utf8(std::u32string_view text);

}  // namespace pos::text
