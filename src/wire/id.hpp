#pragma once
// Identifier types: one distinct C++ type per kind of record, each holding the id's text.
// On the wire every identifier is a plain JSON string; any string is accepted on input, since an
// id is only ever compared with stored ids (one that matches nothing simply finds nothing).
//
//   POS_ID(SaleId);                      // in the namespace that owns it
//   SaleId id{"0190..."};                // explicit: a ProductId never passes for a SaleId
//   id.value                             // the text, for binding and comparing
#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "wire/codec.hpp"

namespace pos::wire {

template <class Tag>
struct Id {
    std::string value;

    Id() = default;
    explicit Id(std::string text) : value(std::move(text)) {}
    explicit Id(std::string_view text) : value(text) {}
    explicit Id(const char* text) : value(text) {}

    const std::string& str() const noexcept { return value; }
    bool empty() const noexcept { return value.empty(); }

    friend bool operator==(const Id&, const Id&) = default;
    friend auto operator<=>(const Id&, const Id&) = default;

    static constexpr std::string_view type_name = Tag::name;
};

template <class T>
struct IsId : std::false_type {};
template <class Tag>
struct IsId<Id<Tag>> : std::true_type {};

template <class Tag>
struct Codec<Id<Tag>> {
    static Id<Tag> read(const Json& v) {
        if (!v.is_string()) fail_type(v, "a string");
        return Id<Tag>(v.get<std::string>());
    }
    static void write(OJson& out, const Id<Tag>& v) { out = v.value; }
    static TypeInfo info() { return {Kind::Identifier, Tag::name}; }
};

}  // namespace pos::wire

template <class Tag>
struct std::hash<pos::wire::Id<Tag>> {
    std::size_t operator()(const pos::wire::Id<Tag>& id) const noexcept { return std::hash<std::string>{}(id.value); }
};

// Declares the identifier type `Name` in the current namespace.
#define POS_ID(Name)                                    \
    struct Name##Tag {                                  \
        static constexpr std::string_view name = #Name; \
    };                                                  \
    using Name = ::pos::wire::Id<Name##Tag>
