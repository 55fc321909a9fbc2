#include "printer/layout.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text/transliterate.hpp"
#include "text/wrap.hpp"

namespace pos::printer {
namespace {

std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(Layout, TheBuildersAtWidth42) {
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    const std::string text39(39, 'a');
    const Case cases[] = {
        {"centred 10 characters", center_text("Potraviny!", 42), spaces(15) + "Potraviny!"},
        {"39 characters get no space", center_text(text39, 42), text39},
        {"two lines centred by themselves", center_text("Prvni\n\nDruhy radek", 42),
         spaces(17) + "Prvni\n\n" + spaces(14) + "Druhy radek"},
        {"label and value", two_column_line("CELKEM:", "1250.00 Kc", 42), "CELKEM:" + spaces(23) + "1250.00 Kc"},
        {"a long label wraps; only its first line carries the value",
         two_column_line("1x Velmi dlouhy nazev polozky ktery se nevejde", "99.80 Kc", 42),
         "1x Velmi dlouhy nazev polozky" + spaces(3) + "99.80 Kc\nktery se nevejde"},
        {"a value of W characters prints alone, cut", two_column_line("Label", std::string(45, 'v'), 42),
         std::string(40, 'v')},
        {"the value keeps its Czech letters when cut", two_column_line("L", "Č" + std::string(44, 'v'), 42),
         "Č" + std::string(39, 'v')},
        {"heading", section_heading("POLOZKY", 42), dashes(3) + "[ POLOZKY ]" + dashes(26)},
        {"heading of a title that does not fit", section_heading(std::string(36, 'T'), 42), dashes(40)},
        {"heading with little room", section_heading(std::string(35, 'T'), 42), "-[ " + std::string(35, 'T') + " ]"},
        {"rule", separator_line(42), dashes(40)},
        {"leading spaces of a label stay", two_column_line("  - Hotovost:", "0.00 Kc", 42),
         "  - Hotovost:" + spaces(20) + "0.00 Kc"},
        {"width below 2 lays out nothing but the value", two_column_line("A", "B", 1), ""},
        {"a negative width counts as below 2", separator_line(-10), ""},
        {"centring at width 0 cuts into characters", center_text("ab", 0), "a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(Layout, CentringAFortyOneCharacterTextOfSeveralWords) {
    const std::string text = "Obchod s potravinami a drogerii Novakova";  // 40 characters
    const std::string text41 = text + "!";
    const auto out = center_text(text41, 42);
    const auto lines = text::wrap_text(text41, 40);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(out, spaces((40 - static_cast<int>(lines[0].size())) / 2) + lines[0] + "\n" +
                       spaces((40 - static_cast<int>(lines[1].size())) / 2) + lines[1]);
}

TEST(Layout, NumberAndTimeTexts) {
    struct Case {
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {amount_text(1250), "12.50"},
        {amount_text(-5), "-0.05"},
        {amount_text(0), "0.00"},
        {format_money_kc(-1), "-0.01 Kc"},
        {format_money_kc(100000), "1000.00 Kc"},
        {amount_text(INT64_MIN), "-92233720368547758.08"},
        {quantity_text(1.0), "1"},
        {quantity_text(2.5), "2.5"},
        {quantity_text(-1.0), "-1"},
        {quantity_text(0.333), "0.333"},
        {quantity_text(1e21), "1000000000000000000000"},
        {rate_whole_text(21.0), "21"},
        {rate_whole_text(12.5), "12"},
        {rate_whole_text(13.5), "14"},
        {rate_whole_text(12.4), "12"},
        {date_time_text(*parse_time("2026-12-14T09:05:03Z"), 0), "14.12.2026 09:05:03"},
        {date_time_text(*parse_time("2026-12-31T23:30:00Z"), 60), "01.01.2027 00:30:00"},
        {date_time_text(*parse_time("2026-01-01T00:30:00Z"), -60), "31.12.2025 23:30:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// The sale's own offset, not today's: a copy printed in winter of a summer sale shows the
// summer time.
TEST(Layout, LocalTimeIsTheOffsetInForceAtTheInstant) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Prague", 1);
    tzset();
    EXPECT_EQ(local_date_time_text(*parse_time("2026-07-01T10:00:00Z")), "01.07.2026 12:00:00");
    EXPECT_EQ(local_date_time_text(*parse_time("2026-01-15T10:00:00Z")), "15.01.2026 11:00:00");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(local_date_time_text(*parse_time("2026-07-01T10:00:00Z")), "01.07.2026 10:00:00");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Layout, CzechTextIsLaidOutWithDiacriticsAndPrintedWithout) {
    const std::string line = two_column_line("1x Žluťoučký kůň", "99.80 Kc", 42);
    EXPECT_EQ(text::char_count(line), 40u);
    const std::string printed = text::transliterate_ascii(line);
    EXPECT_EQ(printed, "1x Zlutoucky kun" + spaces(16) + "99.80 Kc");
}

}  // namespace
}  // namespace pos::printer
