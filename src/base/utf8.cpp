#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace pos {

namespace {

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// The range the second byte of a sequence must fall in, given its lead byte; the narrower
// ranges exclude overlong forms, surrogates and values above U+10FFFF.
struct SecondByte {
    std::uint8_t low;
    std::uint8_t high;
};
SecondByte second_byte_range(std::uint8_t lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = byte_at(bytes, i);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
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
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        // Take continuation bytes while they may still complete the sequence; the first one
        // that cannot ends the maximal subpart, which becomes one U+FFFD, and is read again as
        // the start of what follows.
        std::size_t taken = 1;
        bool complete = true;
        while (taken < length) {
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const std::uint8_t b = byte_at(bytes, i + taken);
            const SecondByte range = taken == 1 ? second_byte_range(lead) : SecondByte{0x80, 0xBF};
            if (b < range.low || b > range.high) {
                complete = false;
                break;
            }
            value = (value << 6) | (b & 0x3F);
            ++taken;
        }
        out.push_back(complete ? value : kReplacementCharacter);
        i += taken;
    }
    return out;
}

}  // namespace pos
