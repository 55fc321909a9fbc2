// The statement decoders: what each makes of well-formed text, and exactly how many U+FFFD
// replace what is not.
#include "text/decode_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pos::text {
namespace {

constexpr char32_t R = kReplacementCharacter;

TEST(DecodeUtf8, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"ASCII", "075 abc", U"075 abc"},
        {"Czech letters", "P\xC5\x99\xC3\xAD\x6C\x69\xC5\xA1", U"Příliš"},
        {"three and four bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80", U"€\U0001F600"},
        {"a lone continuation byte", "a\x80z", {U'a', R, U'z'}},
        {"two continuation bytes are two subparts", "\x80\xBF", {R, R}},
        {"an overlong lead C0", "\xC0\xAF", {R, R}},
        {"a lead above U+10FFFF", "\xF5\x80", {R, R}},
        {"a truncated three-byte sequence is one subpart", "\xE2\x82z", {R, U'z'}},
        {"a truncated four-byte sequence at the end", "\xF0\x9F\x98", {R}},
        {"an overlong E0 form: the lead, then each byte", "\xE0\x80\x80", {R, R, R}},
        {"a surrogate ED A0 80", "\xED\xA0\x80", {R, R, R}},
        {"F4 90 is above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"a new lead ends the subpart and starts again", "\xC5\xC5\x99", {R, U'ř'}},
        {"FE and FF", "\xFE\xFF", {R, R}},
        {"an empty text", "", U""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.bytes), c.expected) << c.what;
}

TEST(DecodeUtf16, PairsSurrogatesAndReplacesWhatIsLeftAlone) {
    struct Case {
        const char* what;
        std::string le;  // little-endian bytes; the big-endian case swaps each pair
        std::u32string expected;
    };
    const Case cases[] = {
        {"BMP characters", std::string("0\0\x59\x01", 4), U"0ř"},
        {"a surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), U"\U0001F600"},
        {"a lone high surrogate before a letter", std::string("\x3D\xD8\x41\x00", 4), {R, U'A'}},
        {"a lone low surrogate", std::string("\x00\xDE\x41\x00", 4), {R, U'A'}},
        {"a high surrogate at the end", std::string("\x41\x00\x3D\xD8", 4), {U'A', R}},
        {"an odd last byte", std::string("\x41\x00\x42", 3), {U'A', R}},
        {"a single byte", std::string("\x41", 1), {R}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf16le(c.le), c.expected) << c.what;
        std::string be = c.le;
        for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
        EXPECT_EQ(decode_utf16be(be), c.expected) << c.what << " (big-endian)";
    }
}

TEST(DecodeWindows1250, GivesOneCharacterPerByte) {
    // The Czech letters of the code page, with their Unicode values.
    EXPECT_EQ(decode_windows1250("\xE8\xEC\xF8\x9A\x9E\xFD\xE1\xED\xE9\xF9\xFA\x9D\xEF\xF2"), U"čěřšžýáíéůúťďň");
    EXPECT_EQ(decode_windows1250("\xC8\xCC\xD8\x8A\x8E\xDD\xC1\xCD\xC9\xD9\xDA\x8D\xCF\xD2"), U"ČĚŘŠŽÝÁÍÉŮÚŤĎŇ");
    EXPECT_EQ(decode_windows1250("\x80\x84\x93\x96\xA0\xFF"), U"€„“–\u00A0˙");
    EXPECT_EQ(decode_windows1250("abc 075"), U"abc 075");
    // The five bytes the code page leaves unassigned.
    EXPECT_EQ(decode_windows1250("\x81\x83\x88\x90\x98"), std::u32string(5, R));
    // Every byte is one character, whatever it is.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u32string decoded = decode_windows1250(all);
    ASSERT_EQ(decoded.size(), 256u);
    for (int b = 0; b < 128; ++b) EXPECT_EQ(decoded[b], char32_t(b));
}

TEST(EncodeUtf8, WritesScalarValuesAndReplacesTheRest) {
    EXPECT_EQ(encode_utf8(U"Příliš €\U0001F600"), "P\xC5\x99\xC3\xAD\x6C\x69\xC5\xA1 \xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(encode_utf8(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // Round trip through the decoder.
    const std::u32string text = U"Žluťoučký kůň \U00010348";
    EXPECT_EQ(decode_utf8(encode_utf8(text)), text);
}

}  // namespace
}  // namespace pos::text
