#pragma once
// Reading and writing values on the command wire.
//
// Every value kind has one `Codec<T>`:
//   static T read(const Json&)          throws ReadError with the reader's reason
//   static void write(OJson&, const T&) replaces the target with the value's JSON form
//   static TypeInfo info()              what the bindings generator needs to know of the kind
// std::optional<T> is the nullable form of T: null reads as absent, absent writes as null.
//
// Reading is strict: an integer is a JSON number written without fraction or exponent that
// fits its width (5.0 and 5e0 are refused), a float is any number, a bool only true/false,
// text only a string; null only where the type is optional.  Records, variants, enumerations
// and identifiers get their codecs from record.hpp, enum.hpp and id.hpp.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"

namespace pos::wire {

using Json = nlohmann::json;           // what arrives (member order does not matter on input)
using OJson = nlohmann::ordered_json;  // what is written (declaration order kept)

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- kind descriptions, walked by the bindings generator ---------------------------------

enum class Kind {
    Text,         // std::string
    Integer,      // std::int64_t
    Int32,        // std::int32_t
    Size,         // std::uint64_t
    Float,        // double
    Bool,         // bool
    Time,         // pos::Time (models/time.hpp)
    Date,         // pos::Date (models/time.hpp)
    Identifier,   // wire::Id<Tag>; `name` is the identifier type's name
    Enumeration,  // `name`, `values` (wire texts in declaration order)
    List,         // `element`
    Nullable,     // `element`
    Record,       // `name`, `fields`
    Variant,      // `name`, `tag_key`, `alternatives`
    Json,         // any JSON value, passed through
};

struct TypeInfo;
using TypeInfoRef = const TypeInfo& (*)();

struct FieldInfo {
    std::string_view key;
    TypeInfoRef type;
    // False only for a nullable field whose key may be left out (it then reads as null).
    bool key_required;
};

struct AlternativeInfo {
    std::string_view tag;  // the tag's value for this alternative
    TypeInfoRef record;    // the alternative's own record (its fields follow the tag)
};

struct TypeInfo {
    Kind kind;
    std::string_view name{};
    TypeInfoRef element = nullptr;
    std::vector<FieldInfo> fields{};
    std::string_view tag_key{};
    std::vector<AlternativeInfo> alternatives{};
    std::vector<std::string_view> values{};
};

template <class T, class Enable = void>
struct Codec;

// Names a type in the declaration hooks of records, variants and enumerations. The hooks are
// found by argument-dependent lookup in the type's own namespace; a tag (unlike a pointer) does
// not convert to a base class's tag, so a struct derived from a record is not taken for it.
template <class T>
struct TypeTag {};

template <class T>
const TypeInfo& type_info() {
    static const TypeInfo info = Codec<T>::info();
    return info;
}

// ---- entry points ---------------------------------------------------------------------------

template <class T>
T read(const Json& value) {
    return Codec<T>::read(value);
}

template <class T>
OJson write(const T& value) {
    OJson out;
    Codec<T>::write(out, value);
    return out;
}

// Compact JSON text (no blanks or line breaks); text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes rather than failing the reply.
std::string dump(const OJson& value);

template <class T>
std::string to_text(const T& value) {
    return dump(write(value));
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A nullable field whose key must still be present (a nullable time of a request). A kind opts
// in by specialising this; see models/time.hpp.
template <class T>
struct NullableNeedsKey : std::false_type {};

// Whether a record field of type T may be left out of an object (it then reads as null).
template <class T>
inline constexpr bool may_be_missing = false;
template <class T>
inline constexpr bool may_be_missing<std::optional<T>> = !NullableNeedsKey<T>::value;

// "integer `5`", "string \"x\"", ... : the unexpected value in a reason text.
std::string describe(const Json& value);
[[noreturn]] void fail_type(const Json& value, std::string_view expected);
[[noreturn]] void fail_value(const Json& value, std::string_view expected);

// Parses the page's argument text. Throws ReadError for text that is not one JSON value or that
// holds an object with a key given twice (at any depth).
Json parse(const std::string& text);

// ---- scalar kinds ---------------------------------------------------------------------------

template <>
struct Codec<std::string> {
    static std::string read(const Json& v) {
        if (!v.is_string()) fail_type(v, "a string");
        return v.get<std::string>();
    }
    static void write(OJson& out, const std::string& v) { out = v; }
    static TypeInfo info() { return {Kind::Text}; }
};

template <>
struct Codec<bool> {
    static bool read(const Json& v) {
        if (!v.is_boolean()) fail_type(v, "a boolean");
        return v.get<bool>();
    }
    static void write(OJson& out, bool v) { out = v; }
    static TypeInfo info() { return {Kind::Bool}; }
};

namespace detail {
// A JSON integer within [lo, hi]; anything with a fraction or exponent is the wrong type.
template <class I>
I read_integer(const Json& v, std::string_view expected) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) fail_value(v, expected);
        return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<I>) {
            if (s < 0) fail_value(v, expected);
        } else {
            if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) fail_value(v, expected);
        }
        return static_cast<I>(s);
    }
    fail_type(v, expected);
}
}  // namespace detail

template <>
struct Codec<std::int64_t> {
    static std::int64_t read(const Json& v) { return detail::read_integer<std::int64_t>(v, "i64"); }
    static void write(OJson& out, std::int64_t v) { out = v; }
    static TypeInfo info() { return {Kind::Integer}; }
};

template <>
struct Codec<std::int32_t> {
    static std::int32_t read(const Json& v) { return detail::read_integer<std::int32_t>(v, "i32"); }
    static void write(OJson& out, std::int32_t v) { out = v; }
    static TypeInfo info() { return {Kind::Int32}; }
};

template <>
struct Codec<std::uint64_t> {
    static std::uint64_t read(const Json& v) { return detail::read_integer<std::uint64_t>(v, "u64"); }
    static void write(OJson& out, std::uint64_t v) { out = v; }
    static TypeInfo info() { return {Kind::Size}; }
};

template <>
struct Codec<double> {
    static double read(const Json& v) {
        if (!v.is_number()) fail_type(v, "f64");
        return v.get<double>();
    }
    // The JSON library writes the shortest text that reads back, with ".0" on whole values;
    // NaN and the infinities have no JSON form and become null.
    static void write(OJson& out, double v) {
        if (std::isfinite(v)) out = v;
        else out = nullptr;
    }
    static TypeInfo info() { return {Kind::Float}; }
};

// Any JSON value, passed through as it stands.
template <>
struct Codec<OJson> {
    static OJson read(const Json& v) { return OJson::parse(v.dump()); }
    static void write(OJson& out, const OJson& v) { out = v; }
    static TypeInfo info() { return {Kind::Json}; }
};

// A JSON value assembled with its members in byte order of their names (audit details); it is
// written in that order.
template <>
struct Codec<Json> {
    static Json read(const Json& v) { return v; }
    static void write(OJson& out, const Json& v) {
        out = OJson::parse(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    static TypeInfo info() { return {Kind::Json}; }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::optional<T> read(const Json& v) {
        if (v.is_null()) return std::nullopt;
        return Codec<T>::read(v);
    }
    static void write(OJson& out, const std::optional<T>& v) {
        if (v) Codec<T>::write(out, *v);
        else out = nullptr;
    }
    static TypeInfo info() { return {Kind::Nullable, {}, &type_info<T>}; }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> read(const Json& v) {
        if (!v.is_array()) fail_type(v, "a sequence");
        std::vector<T> items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(Codec<T>::read(item));
        return items;
    }
    static void write(OJson& out, const std::vector<T>& v) {
        out = OJson::array();
        out.get_ref<OJson::array_t&>().reserve(v.size());
        for (const auto& item : v) Codec<T>::write(out.emplace_back(), item);
    }
    static TypeInfo info() { return {Kind::List, {}, &type_info<T>}; }
};

}  // namespace pos::wire
