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
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "wire/codec.hpp"

namespace pos {

inline constexpr std::int64_t kMoneyBound = 999'999'999'999;

inline constexpr std::string_view kMoneyOutOfRange =
    "Částka musí být v rozsahu od -9 999 999 999,99 Kč do 9 999 999 999,99 Kč.";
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
    [[noreturn]] static void refuse() { throw AppError::validation(std::string(kMoneyOutOfRange)); }
};

}  // namespace pos::wire
