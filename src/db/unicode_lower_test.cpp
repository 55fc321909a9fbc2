// The one form searched texts are compared in: normal form C and the full lower-case mapping,
// the same from C++ (the query side) and from SQL (the stored copies and the lowered columns).
#include "db/unicode_lower.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "db/db.hpp"
#include "support/temp_db.hpp"

namespace pos::db {
namespace {

// ICU itself, through UTF-16 and with no shortcut: what the fast paths must agree with.
std::string icu_reference(const std::string& text, bool lower) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString unicode = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (lower) unicode = nfc->normalize(unicode.toLower(icu::Locale::getRoot()), status);
    EXPECT_TRUE(U_SUCCESS(status)) << text;
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

const std::string kDecomposedCaj =
    "C\xcc\x8c"
    "aj";  // C + U+030C caron
const std::string kComposedCaj =
    "\xc4\x8c"
    "aj";                                                      // U+010C
const std::string kDecomposedRizek = "R\xcc\x8ci\xcc\x81zek";  // R + caron, i + acute

TEST(UnicodeNormalForm, ComposesDecomposedLettersAndKeepsTheRest) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kDecomposedCaj, kComposedCaj},
        {kComposedCaj, kComposedCaj},
        {kDecomposedRizek, "\xc5\x98\xc3\xadzek"},  // Řízek
        {"u\xcc\x8a", "\xc5\xaf"},                  // u + ring: ů
        {"\xe2\x84\xab", "\xc3\x85"},               // Angstrom sign: Å
        {"Ka\xcc\x81va \xe2\x80\x93 0,5 l", "K\xc3\xa1va \xe2\x80\x93 0,5 l"},
        {"novak@seznam.cz", "novak@seznam.cz"},
        {"q\xcc\x8c", "q\xcc\x8c"},  // nothing to compose with
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(unicode_nfc(in), out) << in;
        EXPECT_EQ(unicode_nfc(in), icu_reference(in, false)) << in;
    }
}

TEST(UnicodeNormalForm, LowersInTheNormalForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KÁVA", "káva"},
        {"ŽLUŤOUČKÝ KŮŇ", "žluťoučký kůň"},
        {"ĚŠČŘŽÝÁÍÉÚŮĎŤŇ", "ěščřžýáíéúůďťň"},
        {kDecomposedCaj,
         "\xc4\x8d"
         "aj"},  // čaj, composed
        {"VY\xcc\x81"
         "BE\xcc\x8c"
         "R DO BANKY",
         "výběr do banky"},
        {"0123", "0123"},
        {"A_%c", "a_%c"},
        {"ΟΔΟΣ", "οδος"},    // final sigma by context
        {"İ", "i\xcc\x87"},  // full mapping: i and a combining dot above
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
}

// A name is found only when the connection lowers it exactly as the query is lowered, whatever
// form either was written in.
TEST(UnicodeNormalForm, ConnectionAgreesWithTheQuerySideAndWithIcu) {
    test_support::TempDb db;
    const std::vector<std::string> values = {"Čaj černý",
                                             "ČAJ",
                                             "ŠUNKA",
                                             "Řízek",
                                             "ŽLUŤOUČKÝ KŮŇ",
                                             "KÁVA",
                                             "ABC a_c",
                                             "0123",
                                             "ΟΔΟΣ",
                                             "İstanbul",
                                             "Kelvin K",
                                             "",
                                             "bez velkých",
                                             "ΣΟΦΙΑ ΟΔΟΣ",
                                             "Ǆ ǅ ǆ",
                                             "ẞ Ω Å",
                                             "日本 ČAJ",
                                             "한국어",
                                             kDecomposedCaj,
                                             kDecomposedRizek,
                                             "E\xcc\x81\xcc\xa7"};
    auto conn = db.pool()->acquire();
    for (const auto& value : values) {
        EXPECT_EQ(conn->one<std::string>("SELECT unicode_lower(?)", value), unicode_lower(value)) << value;
        EXPECT_EQ(unicode_lower(value), icu_reference(value, true)) << value;
        EXPECT_EQ(conn->one<std::string>("SELECT unicode_nfc(?)", value), unicode_nfc(value)) << value;
    }
    EXPECT_EQ(unicode_lower(kDecomposedCaj), unicode_lower(kComposedCaj));
    EXPECT_FALSE(conn->one<std::optional<std::string>>("SELECT unicode_lower(NULL)").has_value());
    EXPECT_FALSE(conn->one<std::optional<std::string>>("SELECT unicode_nfc(NULL)").has_value());
    // A stored text that is not valid UTF-8 is still compared, never a failed search; its
    // normal form keeps the broken bytes as they are.
    EXPECT_EQ(conn->one<std::string>("SELECT unicode_lower(CAST(X'C4' || X'41' AS TEXT))"),
              "\xef\xbf\xbd"
              "a");
    EXPECT_EQ(conn->one<std::string>("SELECT hex(unicode_nfc(CAST(X'FF43CC8C' AS TEXT)))"), "FFC48C");
}

}  // namespace
}  // namespace pos::db
