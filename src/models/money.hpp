#pragma once
// Money on the wire and in sums.
//
// Amounts are int64_t counts of minor units (haléře). An amount that a request carries is read
// as a `Money`, the one money reader: it takes a JSON integer within ±999,999,999,999 minor units
// (±9,999,999,999.99 Kč, the largest amount the Czech QR-payment format can carry) and refuses
// any other 64-bit integer with the Czech text below, so no body can store an amount whose sums
// later cannot be held. What is no 64-bit integer (a fraction, a string, 2^63) stays the argument
// error of every integer.
//
// Sums the back end makes in C++ go through `money::add` and `money::sub`, which fail the
// command instead of wrapping (the database's own SUM() fails the same way on overflow).
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "text/czech_amount.hpp"
#include "wire/codec.hpp"

namespace pos {

inline constexpr std::int64_t kMoneyBound = 999'999'999'999;

// "Částka musí být v rozsahu od -9 999 999 999,99 Kč do 9 999 999 999,99 Kč." (no-break spaces)
inline std::string money_out_of_range_text() {
    return "Částka musí být v rozsahu od " + text::czech_amount(-kMoneyBound) + " do " +
           text::czech_amount(kMoneyBound) + ".";
}
inline constexpr std::string_view kMoneySumOutOfRange = "Součet částek je mimo rozsah, který pokladna dokáže uložit.";

// An amount of a request, within ±kMoneyBound.
struct Money {
    std::int64_t minor = 0;

    friend bool operator==(Money, Money) = default;
};

// For audit details built as JSON objects.
template <class BasicJson>
void to_json(BasicJson& out, Money m) {
    out = m.minor;
}

namespace money {

inline bool in_bound(std::int64_t minor) { return minor >= -kMoneyBound && minor <= kMoneyBound; }

inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw AppError::validation(std::string(kMoneySumOutOfRange));
    return sum;
}

inline std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) throw AppError::validation(std::string(kMoneySumOutOfRange));
    return difference;
}

// A gross amount split into its VAT base and the VAT, in whole haléře. The base is
// gross × 100 / (100 + rate) rounded half away from zero, worked in integers with the rate in
// hundredths of a per cent: a division in floating point puts 14,14 Kč at 12 % (exactly
// 12,625 Kč of base) just below the half. The page splits by the same rule.
struct VatSplit {
    std::int64_t base = 0;
    std::int64_t vat = 0;

    friend bool operator==(VatSplit, VatSplit) = default;
};

inline VatSplit split_gross(std::int64_t gross, double rate_percent) {
    __extension__ using Wide = __int128;
    // A rate of -100 % or below has no base; one stored before rates were bounded is refused as
    // a sum the register cannot hold rather than divided by zero.
    if (!(rate_percent > -100.0 && rate_percent < 1e12)) throw AppError::validation(std::string(kMoneySumOutOfRange));
    const Wide den = 10000 + static_cast<Wide>(std::llround(rate_percent * 100.0));
    if (den <= 0) throw AppError::validation(std::string(kMoneySumOutOfRange));
    const Wide num = static_cast<Wide>(gross) * 10000;
    const Wide magnitude = (2 * (num < 0 ? -num : num) + den) / (2 * den);
    const auto base = static_cast<std::int64_t>(num < 0 ? -magnitude : magnitude);
    return {base, sub(gross, base)};
}

}  // namespace money

}  // namespace pos

namespace pos::wire {

template <>
struct Codec<Money> {
    static Money read(const Json& v) {
        // What is no 64-bit integer stays the argument error of every integer.
        const std::int64_t minor = detail::read_integer<std::int64_t>(v, "i64");
        if (!money::in_bound(minor)) refuse();
        return Money{minor};
    }
    static void write(OJson& out, Money v) { out = v.minor; }
    static TypeInfo info() { return {Kind::Integer}; }

private:
    // Not a ReadError: the operator reads this text as it stands, not inside an argument error.
    [[noreturn]] static void refuse() { throw AppError::validation(money_out_of_range_text()); }
};

}  // namespace pos::wire
