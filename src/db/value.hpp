#pragma once
// One SQLite value, and how C++ types turn into bound parameters and back out of columns.
//
// Built in: std::string, std::string_view, const char*, every integer type (range-checked on
// reading), bool (0 is false, anything else true), double/float, Blob, Value, std::nullopt /
// nullptr (NULL) and std::optional<T> of any of them (NULL <-> absent).
//
// Other types (identifiers, enumerations, times) plug in with one specialisation:
//   template <> struct pos::db::SqlType<ProductType> {
//       static std::string_view to_sql(ProductType t) { return product_type_text(t); }
//       static ProductType from_sql(const Value& v) {           // throw DecodeError on a bad value
//           return parse_product_type(v.as_text());
//       }
//   };
// `to_sql` may return anything bindable; `from_sql` throws DecodeError with the reason, and the
// row turns it into "error occurred while decoding column <column>: <reason>".
#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pos::db {

using Blob = std::vector<std::uint8_t>;

// The reason a column value could not be read into its type.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Value {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    Value() = default;
    Value(std::nullopt_t) {}
    template <std::integral I>
    Value(I v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(Blob v) : v_(std::move(v)) {}

    Type type() const noexcept { return static_cast<Type>(v_.index()); }
    bool is_null() const noexcept { return type() == Type::Null; }

    // Strict readers: a value of another storage class throws DecodeError ("mismatched types").
    std::int64_t as_integer() const;
    double as_real() const;  // INTEGER is accepted too
    const std::string& as_text() const;
    const Blob& as_blob() const;

    static std::string_view type_name(Type t);
    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> v_;
};

// Specialise for types of your own (see the file comment).
template <class T>
struct SqlType;

template <class T>
concept CustomSqlType = requires(const T& v, const Value& value) {
    SqlType<T>::to_sql(v);
    { SqlType<T>::from_sql(value) } -> std::convertible_to<T>;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
[[noreturn]] void throw_unexpected_null();
[[noreturn]] void throw_out_of_range();
}  // namespace detail

// Reads one column value into T.
template <class T>
T from_value(const Value& v) {
    if constexpr (detail::is_optional<T>::value) {
        if (v.is_null()) return std::nullopt;
        return from_value<typename T::value_type>(v);
    } else {
        if constexpr (!std::is_same_v<T, Value>) {
            if (v.is_null()) detail::throw_unexpected_null();
        }
        if constexpr (std::is_same_v<T, Value>) {
            return v;
        } else if constexpr (CustomSqlType<T>) {
            return SqlType<T>::from_sql(v);
        } else if constexpr (std::is_same_v<T, bool>) {
            return v.as_integer() != 0;
        } else if constexpr (std::is_integral_v<T>) {
            std::int64_t i = v.as_integer();
            if (!std::in_range<T>(i)) detail::throw_out_of_range();
            return static_cast<T>(i);
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(v.as_real());
        } else if constexpr (std::is_same_v<T, std::string>) {
            return v.as_text();
        } else if constexpr (std::is_same_v<T, Blob>) {
            return v.as_blob();
        } else {
            static_assert(sizeof(T) == 0, "no column reader for this type: specialise pos::db::SqlType");
        }
    }
}

}  // namespace pos::db
