#include "text/transliterate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "text/wrap.hpp"

namespace pos::text {
namespace {

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Transliterate, FixedEntries) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"áčďéěíňóřšťúůýž", "acdeeinorstuuyz"},
        {"ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ", "ACDEEINORSTUUYZ"},
        {"10 €", "10 EUR"},
        {"a…", "a..."},
        {"1–2", "1-2"},
        {"a—b", "a--b"},
        {"„tak“", ",,tak\""},
        {"“x”", "\"x\""},
        {"‘y’", "'y'"},
        {"20 °C", "20 degC"},
        {"Straße", "Strasse"},
        {"2 × 3", "2 x 3"},
        {"plain ASCII: 12.50 Kc", "plain ASCII: 12.50 Kc"},
        {"emoji 😀 dropped", "emoji  dropped"},
        {"line\nfeed", "line\nfeed"},
    };
    for (const auto& c : cases) EXPECT_EQ(transliterate_ascii(c.in), c.out) << c.in;
}

TEST(Transliterate, NoControlByteSurvives) {
    EXPECT_EQ(transliterate_ascii("Káva\x07\x1B"
                                  "d\x02 s mlékem\r\t\x7F"),
              "Kavad s mlekem");
    EXPECT_EQ(transliterate_ascii("a\x1B@b"), "a@b");
    EXPECT_EQ(transliterate_ascii(utf8(0x85) + "x" + utf8(0x9B)), "x");  // C1 controls
    EXPECT_EQ(transliterate_ascii("\xFF\xFEok"), "ok");                  // not UTF-8
}

TEST(Transliterate, EveryBmpCodePointGivesPrintableAsciiALineFeedOrNothing) {
    for (char32_t c = 0; c <= 0xFFFE; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
        const std::string out = transliterate_ascii(utf8(c));
        for (char b : out) {
            ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        }
        if (c == '\n') {
            EXPECT_EQ(out, "\n");
        }
    }
}

TEST(Transliterate, CzechNamesKeepTheirLength) {
    for (const std::string name : {"Žluťoučký kůň", "Příliš úpěl", "Ďáblova óda", "Řeřicha Šťovík Ňouma"}) {
        EXPECT_EQ(transliterate_ascii(name).size(), char_count(name)) << name;
    }
}

TEST(Transliterate, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) results[t] = transliterate_ascii("Příliš žluťoučký kůň €");
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "Prilis zlutoucky kun EUR");
}

}  // namespace
}  // namespace pos::text
