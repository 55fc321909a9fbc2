#pragma once
// Records and variant records, declared once; the declaration drives JSON writing, strict
// reading and the description the bindings generator walks (wire::type_info<T>()).
//
// A record: a plain struct, then POS_RECORD in the same namespace (it is found by
// argument-dependent lookup) listing the fields in wire order. A field is either the member
// alone (its name is the key) or (member, "key"). The C++ type says the kind: std::optional<T>
// is "T or null", std::vector<T> a list, std::int64_t an integer, double a float,
// std::int32_t/std::uint64_t the two narrow integers, std::string text, bool, pos::Time and
// pos::Date (models/time.hpp), the identifier types (models/ids.hpp), the enumerations
// (models/enums.hpp), other records and variants, wire::Json for a value passed through as is,
// wire::Name and wire::LongText for text with a most length (wire/text.hpp).
//
//   struct Tax {
//       TaxId id;
//       std::string name;
//       double rate;
//   };
//   POS_RECORD(Tax, id, name, rate);
//
//   struct AuditVerificationResult { bool valid; std::int64_t checked; };
//   POS_RECORD(AuditVerificationResult, (valid, "is_valid"), (checked, "checked_entries"));
//
// Writing: "{", the fields in declaration order, "}"; null fields are written as null, never
// left out. Reading: the value must be an object; members are matched by exact key, undeclared
// members are ignored, a missing key reads as null for a nullable field (except a nullable
// time, whose key must be present) and fails with "missing field `key`" otherwise.
//
// A variant record: a struct deriving from std::variant of records, then POS_VARIANT naming the
// tag key and the tag value of each alternative in the variant's order.
//
//   struct ProductService { ProductId id; bool isArchived; };
//   POS_RECORD(ProductService, id, isArchived);
//   struct Product : std::variant<ProductGoods, ProductService, ProductVoucher> {
//       using variant::variant;
//   };
//   POS_VARIANT(Product, "type", "GOODS", "SERVICE", "VOUCHER");
//
// Writing puts the tag first ({"type":"SERVICE","id":"…","isArchived":false}), then the
// alternative's fields. Reading needs the tag (anywhere among the members) and a tag value that
// names an alternative; the other members are read as that alternative's record.
//
// A class template declares the hook by hand (see models/id_name_ref.hpp):
//   template <class IdT>
//   constexpr auto pos_wire_record(wire::TypeTag<IdNameRef<IdT>>) {
//       return wire::make_record("IdNameRef", wire::field("id", &IdNameRef<IdT>::id),
//                                wire::field("name", &IdNameRef<IdT>::name));
//   }
//
// Use std::visit / std::get_if on a variant record as on any std::variant; wire::tag_of(v)
// gives the tag value of the alternative it holds.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "wire/codec.hpp"
#include "wire/enum.hpp"
#include "wire/id.hpp"
#include "wire/pp.hpp"
#include "wire/text.hpp"

namespace pos::wire {

// ---- records --------------------------------------------------------------------------------

template <class S, class M>
struct Field {
    std::string_view key;
    M S::*member;
    using type = M;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view key, M S::*member) {
    return {key, member};
}

template <class... F>
struct RecordDesc {
    std::string_view name;
    std::tuple<F...> fields;
};

template <class... F>
constexpr RecordDesc<F...> make_record(std::string_view name, F... fields) {
    return {name, {fields...}};
}

template <class T>
concept Record = std::is_class_v<T> && requires {
    pos_wire_record(TypeTag<T>{});
};

template <Record T>
constexpr auto record_desc() {
    return pos_wire_record(TypeTag<T>{});
}

template <Record T>
constexpr std::string_view record_name() {
    return record_desc<T>().name;
}

// Calls f(key, member pointer) for every field in declaration order.
template <Record T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fld) { (f(fld.key, fld.member), ...); }, record_desc<T>().fields);
}

// How many fields the record declares.
template <Record T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<decltype(record_desc<T>().fields)>;
}

[[noreturn]] void fail_missing_field(std::string_view key);
// An array whose length is not the record's field count.
[[noreturn]] void fail_array_length(std::size_t found, std::string_view record, std::size_t fields);

// Set to true for a record that is also read from a JSON array holding its fields in
// declaration order (an object is still read by key).
template <class T>
inline constexpr bool reads_from_array = false;

// The keys of a record, in declaration order.
template <Record T>
constexpr auto record_keys() {
    return std::apply([](const auto&... fld) { return std::array<std::string_view, sizeof...(fld)>{fld.key...}; },
                      record_desc<T>().fields);
}

template <Record T>
constexpr bool keys_unique() {
    constexpr auto keys = record_keys<T>();
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j]) return false;
    return true;
}

template <Record T>
struct Codec<T, void> {
    static_assert(keys_unique<T>(), "a record declares each key once");

    static T read(const Json& v) {
        if constexpr (reads_from_array<T>) {
            if (v.is_array()) return read_array(v);
        }
        if (!v.is_object()) fail_type(v, "struct " + std::string(record_name<T>()));
        T out{};
        read_fields(v, out);
        return out;
    }
    static T read_array(const Json& array) {
        constexpr std::size_t count = record_keys<T>().size();
        if (array.size() != count) fail_array_length(array.size(), record_name<T>(), count);
        T out{};
        std::size_t i = 0;
        for_each_field<T>([&](std::string_view key, auto member) {
            using M = std::remove_cvref_t<decltype(out.*member)>;
            out.*member = read_field<M>(array[i++], key);
        });
        return out;
    }
    // Reads the declared fields from an object already known to be one.
    static void read_fields(const Json& object, T& out) {
        for_each_field<T>([&](std::string_view key, auto member) {
            using M = std::remove_cvref_t<decltype(out.*member)>;
            auto it = object.find(key);
            if (it == object.end()) {
                if constexpr (may_be_missing<M>) out.*member = M{};
                else fail_missing_field(key);
            } else {
                out.*member = read_field<M>(*it, key);
            }
        });
    }
    static void write(OJson& out, const T& v) {
        out = OJson::object();
        // The object keeps its members in a vector, whose key is const: growing it copies every
        // member written so far.
        out.get_ref<OJson::object_t&>().reserve(field_count<T>());
        write_fields(out, v);
    }
    // Appends the fields to an object (after a variant's tag).
    static void write_fields(OJson& object, const T& v) {
        for_each_field<T>([&](std::string_view key, auto member) {
            using M = std::remove_cvref_t<decltype(v.*member)>;
            Codec<M>::write(object[std::string(key)], v.*member);
        });
    }
    static TypeInfo info() {
        TypeInfo t{Kind::Record, record_name<T>()};
        for_each_field<T>([&](std::string_view key, auto member) {
            using M = std::remove_cvref_t<decltype(std::declval<const T&>().*member)>;
            t.fields.push_back({key, &type_info<M>, !may_be_missing<M>});
        });
        return t;
    }
};

// ---- variant records ------------------------------------------------------------------------

template <std::size_t N>
struct VariantDesc {
    std::string_view name;
    std::string_view tag_key;
    std::array<std::string_view, N> tags;
};

template <class... S>
constexpr VariantDesc<sizeof...(S)> make_variant(std::string_view name, std::string_view tag_key, S... tags) {
    return {name, tag_key, {std::string_view(tags)...}};
}

template <class... A>
std::variant<A...> variant_base_of(const std::variant<A...>&);
template <class T>
using VariantBase = decltype(variant_base_of(std::declval<const T&>()));

template <class T>
concept VariantRecord = std::is_class_v<T> && requires {
    pos_wire_variant(TypeTag<T>{});
};

template <VariantRecord T>
constexpr auto variant_desc() {
    return pos_wire_variant(TypeTag<T>{});
}

template <VariantRecord T>
constexpr std::string_view tag_of(const T& v) {
    return variant_desc<T>().tags[v.index()];
}

template <class Base, std::size_t... I>
constexpr bool tag_key_free(std::string_view tag_key, std::index_sequence<I...>) {
    auto free_in = [&](auto keys) {
        for (auto key : keys)
            if (key == tag_key) return false;
        return true;
    };
    return (free_in(record_keys<std::variant_alternative_t<I, Base>>()) && ...);
}

template <VariantRecord T>
struct Codec<T, void> {
    using Base = VariantBase<T>;
    static constexpr auto desc = variant_desc<T>();
    static_assert(desc.tags.size() == std::variant_size_v<Base>, "one tag value per alternative");
    static_assert(tag_key_free<Base>(desc.tag_key, std::make_index_sequence<std::variant_size_v<Base>>{}),
                  "no alternative declares a field under the tag's key");

    static T read(const Json& v) {
        if (!v.is_object()) fail_type(v, "internally tagged enum " + std::string(desc.name));
        auto tag = v.find(desc.tag_key);
        if (tag == v.end()) fail_missing_field(desc.tag_key);
        if (!tag->is_string()) fail_type(*tag, "variant identifier");
        const auto& text = tag->template get_ref<const std::string&>();
        for (std::size_t i = 0; i < desc.tags.size(); ++i)
            if (desc.tags[i] == text)
                return read_alternative(v, i, std::make_index_sequence<std::variant_size_v<Base>>{});
        throw ReadError(unknown_variant_message(text, {desc.tags.begin(), desc.tags.end()}));
    }
    static void write(OJson& out, const T& v) {
        out = OJson::object();
        std::visit(
            [&](const auto& alt) {
                using Alternative = std::remove_cvref_t<decltype(alt)>;
                out.get_ref<OJson::object_t&>().reserve(1 + field_count<Alternative>());
                out[std::string(desc.tag_key)] = std::string(desc.tags[v.index()]);
                Codec<Alternative>::write_fields(out, alt);
            },
            static_cast<const Base&>(v));
    }
    static TypeInfo info() { return info_of(std::make_index_sequence<std::variant_size_v<Base>>{}); }

private:
    template <std::size_t... I>
    static T read_alternative(const Json& v, std::size_t index, std::index_sequence<I...>) {
        T out{};
        (void)((index == I ? (read_into<I>(v, out), true) : false) || ...);
        return out;
    }
    template <std::size_t I>
    static void read_into(const Json& v, T& out) {
        using Alt = std::variant_alternative_t<I, Base>;
        static_assert(Record<Alt>, "the alternatives of a variant record are records");
        Alt alt{};
        Codec<Alt>::read_fields(v, alt);
        static_cast<Base&>(out).template emplace<I>(std::move(alt));
    }
    template <std::size_t... I>
    static TypeInfo info_of(std::index_sequence<I...>) {
        TypeInfo t{Kind::Variant, desc.name};
        t.tag_key = desc.tag_key;
        (t.alternatives.push_back({desc.tags[I], &type_info<std::variant_alternative_t<I, Base>>}), ...);
        return t;
    }
};

}  // namespace pos::wire

#define POS_RECORD(Type, ...)                                                                              \
    constexpr auto pos_wire_record(::pos::wire::TypeTag<Type>) {                                           \
        using Self = Type;                                                                                 \
        static_assert(sizeof(Self) > 0);                                                                   \
        return ::pos::wire::make_record(#Type __VA_OPT__(, POS_PP_FOR_EACH(POS_WIRE_FIELD, __VA_ARGS__))); \
    }                                                                                                      \
    static_assert(true)
#define POS_WIRE_FIELD(item) POS_PP_CAT(POS_WIRE_FIELD_, POS_PP_IS_PAREN(item))(item)
#define POS_WIRE_FIELD_0(member) ::pos::wire::field(#member, &Self::member)
#define POS_WIRE_FIELD_1(item) POS_WIRE_FIELD_KEYED item
#define POS_WIRE_FIELD_KEYED(member, key) ::pos::wire::field(key, &Self::member)

#define POS_VARIANT(Type, tag_key, ...)                                \
    constexpr auto pos_wire_variant(::pos::wire::TypeTag<Type>) {      \
        return ::pos::wire::make_variant(#Type, tag_key, __VA_ARGS__); \
    }                                                                  \
    static_assert(true)
