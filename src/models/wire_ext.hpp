#pragma once
// Kinds the command shapes need beyond the general ones of wire/.
//
// NullOrEmpty<E>: an optional enumeration of a search filter where the page sends the empty
// text for "any" as well as null or nothing. It reads null, the empty text and a missing key
// as no value; any other text must be one of E's values exactly. It writes null or the value's
// text, and the bindings see it as "E or null". It is a std::optional<E> in every other way.
//
// NineNumberTime: a time written as a JSON array of nine integers: year, day of the year (1 is
// 1 January), hour, minute, second, nanosecond, and the UTC offset's hours, minutes and seconds,
// the offset parts carrying its sign. The complete payment records of add_payments carry their
// time in this form, and only in it: an RFC 3339 string is refused there. It is a Time in every
// other way (bind it as `static_cast<const Time&>(t)`). The nine numbers can name times that
// RFC 3339 text cannot (a year before 0000, an offset of 24 hours or more, an offset with
// seconds); those read with `rfc3339_expressible` false, and storing one must fail.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "models/time.hpp"
#include "wire/enum.hpp"

namespace pos {

struct NineNumberTime : Time {
    NineNumberTime() = default;
    NineNumberTime(const Time& t) : Time(t) {}

    bool rfc3339_expressible = true;
};

}  // namespace pos

namespace pos::wire {

template <Enumeration E>
struct NullOrEmpty : std::optional<E> {
    using std::optional<E>::optional;
    using std::optional<E>::operator=;
};

template <Enumeration E>
inline constexpr bool may_be_missing<NullOrEmpty<E>> = true;

template <Enumeration E>
struct Codec<NullOrEmpty<E>, void> {
    static NullOrEmpty<E> read(const Json& v) {
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return {};
        return NullOrEmpty<E>(Codec<E>::read(v));
    }
    static void write(OJson& out, const NullOrEmpty<E>& v) {
        if (v) Codec<E>::write(out, *v);
        else out = nullptr;
    }
    static TypeInfo info() { return {Kind::Nullable, {}, &type_info<E>}; }
};

template <>
struct Codec<NineNumberTime> {
    static NineNumberTime read(const Json& v) {
        using namespace std::chrono;
        static constexpr std::array<const char*, 9> names = {"year",         "day of year",    "hour",
                                                             "minute",       "second",         "nanosecond",
                                                             "offset hours", "offset minutes", "offset seconds"};
        if (!v.is_array()) fail_type(v, "a date and time as nine integers");
        // Elements are read in order, so a wrong element is reported before a missing one.
        const std::int32_t y = element<std::int32_t>(v, 0, names, "i32");
        const std::uint16_t ordinal = element<std::uint16_t>(v, 1, names, "u16");
        const std::uint8_t h = element<std::uint8_t>(v, 2, names, "u8");
        const std::uint8_t mi = element<std::uint8_t>(v, 3, names, "u8");
        const std::uint8_t s = element<std::uint8_t>(v, 4, names, "u8");
        const std::uint32_t ns = element<std::uint32_t>(v, 5, names, "u32");
        const std::int8_t oh = element<std::int8_t>(v, 6, names, "i8");
        std::int8_t om = element<std::int8_t>(v, 7, names, "i8");
        std::int8_t os = element<std::int8_t>(v, 8, names, "i8");

        const bool leap = year{y}.is_leap();
        in_range(v[0], y, -9999, 9999);
        in_range(v[1], ordinal, 1, leap ? 366 : 365);
        in_range(v[2], h, 0, 23);
        in_range(v[3], mi, 0, 59);
        in_range(v[4], s, 0, 59);
        in_range(v[5], ns, 0, 999'999'999);
        in_range(v[6], oh, -25, 25);
        in_range(v[7], om, -59, 59);
        in_range(v[8], os, -59, 59);
        if (v.size() > 9)
            throw ReadError("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");

        // The smaller offset parts take the sign of the larger ones.
        if ((oh > 0 && om < 0) || (oh < 0 && om > 0)) om = static_cast<std::int8_t>(-om);
        if ((oh > 0 && os < 0) || (oh < 0 && os > 0) || (om > 0 && os < 0) || (om < 0 && os > 0))
            os = static_cast<std::int8_t>(-os);
        const int offset_seconds = oh * 3600 + om * 60 + os;

        const sys_days day = sys_days(year{y} / January / 1) + days{ordinal - 1};
        const sys_seconds local = day + hours{h} + minutes{mi} + seconds{s};
        NineNumberTime out(Time(local - seconds{offset_seconds}, ns, offset_seconds / 60));
        out.rfc3339_expressible =
            y >= 0 && offset_seconds % 60 == 0 && offset_seconds / 60 > -24 * 60 && offset_seconds / 60 < 24 * 60;
        return out;
    }

    static void write(OJson& out, const NineNumberTime& t) {
        using namespace std::chrono;
        const sys_seconds local = t.seconds() + minutes{t.offset_minutes()};
        const sys_days day = floor<days>(local);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> clock{local - day};
        const int offset = t.offset_minutes();
        out = OJson::array({static_cast<int>(ymd.year()), (day - sys_days(ymd.year() / January / 1)).count() + 1,
                            clock.hours().count(), clock.minutes().count(), clock.seconds().count(), t.nanos(),
                            offset / 60, offset % 60, 0});
    }

    static TypeInfo info() { return {Kind::List, {}, &type_info<std::int64_t>}; }

private:
    template <class I>
    static I element(const Json& v, std::size_t i, const std::array<const char*, 9>& names, std::string_view type) {
        if (i >= v.size()) throw ReadError(std::string("expected ") + names[i]);
        return detail::read_integer<I>(v[i], type);
    }
    static void in_range(const Json& element, long long value, long long lo, long long hi) {
        if (value < lo || value > hi)
            fail_value(element, "a value in the range " + std::to_string(lo) + "..=" + std::to_string(hi));
    }
};

}  // namespace pos::wire
