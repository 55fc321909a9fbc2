#include "text/czech_amount.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pos::text {
namespace {

TEST(CzechAmount, GroupsByNoBreakSpacesWithADecimalComma) {
    struct Case {
        std::int64_t minor;
        const char* unit;
        std::string expected;
    };
    const Case cases[] = {
        {0, "Kč", "0,00\u00a0Kč"},
        {5, "Kč", "0,05\u00a0Kč"},
        {-5, "Kč", "-0,05\u00a0Kč"},
        {99999, "Kč", "999,99\u00a0Kč"},
        {100000, "Kč", "1\u00a0000,00\u00a0Kč"},
        {194700, "Kč", "1\u00a0947,00\u00a0Kč"},
        {-4900000, "Kč", "-49\u00a0000,00\u00a0Kč"},
        {999999999999, "Kč", "9\u00a0999\u00a0999\u00a0999,99\u00a0Kč"},
        {12345, "EUR", "123,45\u00a0EUR"},
        {std::numeric_limits<std::int64_t>::min(), "Kč", "-92\u00a0233\u00a0720\u00a0368\u00a0547\u00a0758,08\u00a0Kč"},
    };
    for (const Case& c : cases) EXPECT_EQ(czech_amount(c.minor, c.unit), c.expected) << c.minor;
    EXPECT_EQ(czech_amount(150), "1,50\u00a0Kč");
}

}  // namespace
}  // namespace pos::text
