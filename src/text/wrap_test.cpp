#include "text/wrap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos::text {
namespace {

using Lines = std::vector<std::string>;

TEST(Wrap, CasesOfTheBreakingRules) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        Lines expected;
    };
    const Case cases[] = {
        {"fits on one line", "Hotovost a karta", 40, {"Hotovost a karta"}},
        {"spaces at a break vanish", "aaaa   bbbb", 6, {"aaaa", "bbbb"}},
        {"no trailing spaces", "aaaa  ", 10, {"aaaa"}},
        {"leading spaces stay", "  - Hotovost:", 20, {"  - Hotovost:"}},
        {"leading spaces stay on a narrow line", "  - Hotovost:", 5, {"  -", "Hotov", "ost:"}},
        {"line feeds cut paragraphs; an empty one stays", "ab\n\ncd", 10, {"ab", "", "cd"}},
        {"an empty text is one empty line", "", 10, {""}},
        {"a word wider than the line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"width 0 cuts as width 1", "abc", 0, {"a", "b", "c"}},
        {"a negative width cuts as width 1", "ab", -5, {"a", "b"}},
        {"a hyphen between letters is a break, kept at the line end",
         "Jana Nováková-Dvořáková",
         15,
         {"Jana Nováková-", "Dvořáková"}},
        {"a hyphen between digits is a break", "123-456", 4, {"123-", "456"}},
        // The tie rule: "a bbbb c" at 6 costs 2025 both as [a][bbbb c] and as [a bbbb][c];
        // the earlier line takes as much as it can.
        {"on equal cost the first line is the longer", "a bbbb c", 6, {"a bbbb", "c"}},
        // Greedy fill leaves a lone short word last (cost 2029); optimal fit evens it (2025).
        {"optimal fit avoids a lone short last word", "a bbb cc dd", 10, {"a bbb", "cc dd"}},
        {"wide characters count two columns", "日本語 テキスト", 8, {"日本語", "テキスト"}},
        {"combining marks count nothing", "e\u0301e\u0301e\u0301 ab", 6, {"e\u0301e\u0301e\u0301 ab"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.expected) << c.name;
}

TEST(Wrap, NoLineIsWiderThanTheWidthWhenEveryWordFits) {
    const std::string words[] = {"Účtenka",   "a",   "ze",    "dne",      "příliš",
                                 "žluťoučký", "kůň", "úpěl",  "ďábelské", "ódy",
                                 "-",         "x",   "12.50", "Kč",       "Nováková-Dvořáková"};
    std::uint32_t seed = 7;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(seed % 40);
        for (int k = 0; k < count; ++k) {
            seed = seed * 1103515245u + 12345u;
            if (k > 0) text += (seed >> 8) % 5 == 0 ? "  " : " ";
            text += words[(seed >> 16) % std::size(words)];
        }
        const int width = 9 + round % 40;  // the longest word has 18 columns
        for (const auto& line : wrap_text(text, width)) {
            EXPECT_LE(display_width(line), width) << '"' << text << "\" at " << width << ": " << line;
            EXPECT_FALSE(!line.empty() && line.back() == ' ') << line;
        }
    }
}

TEST(Wrap, WidthsAndCounts) {
    EXPECT_EQ(display_width("Kůň"), 3);
    EXPECT_EQ(display_width("日本"), 4);
    EXPECT_EQ(display_width("e\u0301"), 1);
    EXPECT_EQ(char_count("Příliš"), 6u);
    EXPECT_EQ(first_chars("Příliš", 3), "Pří");
    EXPECT_EQ(first_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace pos::text
