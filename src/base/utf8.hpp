#pragma once
// UTF-8 read as Unicode code points, for whatever needs to count or rewrite characters: one
// U+FFFD for each maximal subpart of an ill-formed sequence (the Unicode standard's
// recommended practice, as browsers decode), so that no input fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pos {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

std::u32string decode_utf8(std::string_view bytes);

// The code point that starts at `bytes[at]` (which must be inside `bytes`), moving `at` past
// it: U+FFFD for a maximal subpart of an ill-formed sequence, `at` then past that subpart
// alone. decode_utf8 is this, over the whole text; callers that rewrite a text as they read it
// take it a character at a time, with no copy of the whole.
inline char32_t next_code_point(std::string_view bytes, std::size_t& at) {
    const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte_at(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        // A stray continuation byte, an overlong lead (C0, C1) or a lead above U+10FFFF.
        ++at;
        return kReplacementCharacter;
    }
    // The second byte's range given the lead: the narrower ones exclude overlong forms,
    // surrogates and values above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    switch (lead) {
        case 0xE0: low = 0xA0; break;
        case 0xED: high = 0x9F; break;
        case 0xF0: low = 0x90; break;
        case 0xF4: high = 0x8F; break;
        default: break;
    }
    // Take continuation bytes while they may still complete the sequence; the first one that
    // cannot ends the maximal subpart, which becomes one U+FFFD, and is read again as the start
    // of what follows.
    std::size_t taken = 1;
    while (taken < length) {
        if (at + taken >= bytes.size()) {
            at += taken;
            return kReplacementCharacter;
        }
        const std::uint8_t b = byte_at(at + taken);
        if (b < low || b > high) {
            at += taken;
            return kReplacementCharacter;
        }
        value = (value << 6) | (b & 0x3F);
        ++taken;
        low = 0x80;
        high = 0xBF;
    }
    at += taken;
    return value;
}

}  // namespace pos
