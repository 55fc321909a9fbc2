#pragma once
// Enumerations with their wire and stored texts, declared once right after the enum:
//
//   enum class VoucherStatus { Active, Canceled, Expired, Redeemed };
//   POS_ENUM(VoucherStatus, (Active, "ACTIVE"), (Canceled, "CANCELED", "CANCELLED"),
//            (Expired, "EXPIRED"), (Redeemed, "REDEEMED"));
//
// Each item is (enumerator, wire text) or (enumerator, wire text, stored text) when the database
// column holds another spelling. The declaration must stand in the enum's own namespace (it is
// found by argument-dependent lookup) and gives:
//   wire::enum_text(v) / wire::enum_stored(v)          value -> text
//   wire::enum_from_text<E>(s) / enum_from_stored<E>(s) text -> std::optional<E>, exact match
//   wire::enum_name<E>()                                "VoucherStatus"
//   wire::invalid_enum_message<E>(s)                    the database reader's message for a bad text
//   a Codec: wire text exactly (case counts), any other text refused naming the allowed values.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wire/codec.hpp"
#include "wire/pp.hpp"

namespace pos::wire {

template <class E>
struct EnumValue {
    E value;
    std::string_view text;    // on the wire
    std::string_view stored;  // in the database column
};

template <class E, std::size_t N>
struct EnumDesc {
    std::string_view name;
    std::array<EnumValue<E>, N> values;
};

template <class E>
constexpr EnumValue<E> enum_value(E value, std::string_view text) {
    return {value, text, text};
}
template <class E>
constexpr EnumValue<E> enum_value(E value, std::string_view text, std::string_view stored) {
    return {value, text, stored};
}
template <class E, class... V>
constexpr EnumDesc<E, sizeof...(V)> make_enum(std::string_view name, V... values) {
    return {name, {values...}};
}

template <class E>
concept Enumeration = std::is_enum_v<E> && requires {
    pos_wire_enum(TypeTag<E>{});
};

template <Enumeration E>
constexpr auto enum_desc() {
    return pos_wire_enum(TypeTag<E>{});
}

template <Enumeration E>
constexpr std::string_view enum_name() {
    return enum_desc<E>().name;
}

template <Enumeration E>
constexpr std::string_view enum_text(E value) {
    for (const auto& v : enum_desc<E>().values)
        if (v.value == value) return v.text;
    return {};
}

template <Enumeration E>
constexpr std::string_view enum_stored(E value) {
    for (const auto& v : enum_desc<E>().values)
        if (v.value == value) return v.stored;
    return {};
}

template <Enumeration E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    for (const auto& v : enum_desc<E>().values)
        if (v.text == text) return v.value;
    return std::nullopt;
}

template <Enumeration E>
constexpr std::optional<E> enum_from_stored(std::string_view text) {
    for (const auto& v : enum_desc<E>().values)
        if (v.stored == text) return v.value;
    return std::nullopt;
}

// "invalid value \"CANCELED\" for enum VoucherStatus": a stored text that is no value.
std::string invalid_enum_message(std::string_view enum_name, std::string_view text);
template <Enumeration E>
std::string invalid_enum_message(std::string_view text) {
    return invalid_enum_message(enum_name<E>(), text);
}

// "unknown variant `x`, expected `A` or `B`" / "..., expected one of `A`, `B`, `C`"
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& allowed);

template <Enumeration E>
std::vector<std::string_view> enum_texts() {
    std::vector<std::string_view> texts;
    for (const auto& v : enum_desc<E>().values) texts.push_back(v.text);
    return texts;
}

template <Enumeration E>
struct Codec<E, void> {
    static E read(const Json& v) {
        if (!v.is_string()) fail_type(v, "enum " + std::string(enum_name<E>()));
        const auto& text = v.get_ref<const std::string&>();
        if (auto value = enum_from_text<E>(text)) return *value;
        throw ReadError(unknown_variant_message(text, enum_texts<E>()));
    }
    static void write(OJson& out, E v) { out = std::string(enum_text(v)); }
    static TypeInfo info() {
        TypeInfo t{Kind::Enumeration, enum_name<E>()};
        t.values = enum_texts<E>();
        return t;
    }
};

}  // namespace pos::wire

#define POS_ENUM(Type, ...)                                                                           \
    constexpr auto pos_wire_enum(::pos::wire::TypeTag<Type>) {                                        \
        using Self = Type;                                                                            \
        return ::pos::wire::make_enum<Self>(#Type, POS_PP_FOR_EACH(POS_WIRE_ENUM_ITEM, __VA_ARGS__)); \
    }                                                                                                 \
    static_assert(true)
#define POS_WIRE_ENUM_ITEM(item) POS_WIRE_ENUM_ITEM_ item
#define POS_WIRE_ENUM_ITEM_(enumerator, ...) ::pos::wire::enum_value(Self::enumerator, __VA_ARGS__)
