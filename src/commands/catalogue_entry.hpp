#pragma once
// A table entry whose name, keys and C++ signature are checked against the catalogue when it
// is compiled:
//
//   catalogued<"add_tax">(taxes::add_tax, Guard::manager_or(FirstRun)),
//
// takes the argument keys from the catalogue and refuses to compile when the command is not in
// the catalogue, when the body takes a different number of arguments, or when a parameter or
// the result is of another kind than the catalogue says (a TaxId where a ProductId is listed,
// a value where "or null" is listed, ...).
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/dispatcher.hpp"
#include "models/id_name_ref.hpp"
#include "models/money.hpp"
#include "wire/record.hpp"

namespace pos::commands {

namespace detail {

template <std::size_t N>
struct CommandName {
    char text[N]{};
    constexpr CommandName(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsIdNameRef : std::false_type {};
template <class IdT>
struct IsIdNameRef<IdNameRef<IdT>> : std::true_type {
    using id = IdT;
};

constexpr bool names_reference(std::string_view name, std::string_view id_name) {
    constexpr std::string_view open = "IdNameRef<";
    return name.size() == open.size() + id_name.size() + 1 && name.substr(0, open.size()) == open &&
           name.substr(open.size(), id_name.size()) == id_name && name.back() == '>';
}

// Whether values of the C++ type T travel as the catalogue's kind k.
template <class T>
constexpr bool kind_matches(catalogue::Kind k) {
    using catalogue::Base;
    if constexpr (std::is_void_v<T>) {
        return k.base == Base::Nothing && !k.list && !k.nullable;
    } else if constexpr (wire::IsOptional<T>::value) {
        if (!k.nullable) return false;
        k.nullable = false;
        return kind_matches<typename T::value_type>(k);
    } else if constexpr (IsVector<T>::value) {
        if (k.nullable || !k.list) return false;
        k.list = false;
        return kind_matches<typename T::value_type>(k);
    } else {
        if (k.nullable || k.list) return false;
        if constexpr (std::is_same_v<T, std::string> || wire::IsBoundedText<T>::value) return k.base == Base::Text;
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, Money>) return k.base == Base::Integer;
        else if constexpr (std::is_same_v<T, double>) return k.base == Base::Float;
        else if constexpr (std::is_same_v<T, bool>) return k.base == Base::Bool;
        else if constexpr (wire::IsId<T>::value) return k.base == Base::Named && k.name == T::type_name;
        else if constexpr (wire::Enumeration<T>) return k.base == Base::Named && k.name == wire::enum_name<T>();
        else if constexpr (IsIdNameRef<T>::value)
            return k.base == Base::Named && names_reference(k.name, IsIdNameRef<T>::id::type_name);
        else if constexpr (wire::VariantRecord<T>)
            return k.base == Base::Named && k.name == wire::variant_desc<T>().name;
        else if constexpr (wire::Record<T>) return k.base == Base::Named && k.name == wire::record_name<T>();
        else return false;
    }
}

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(AppState&, P...)> {
    static constexpr std::size_t arity = sizeof...(P);
    static constexpr bool matches(const catalogue::Command& c) {
        if (c.arity != arity || !kind_matches<R>(c.result)) return false;
        std::size_t i = 0;
        return (kind_matches<std::decay_t<P>>(c.arg(i++).kind) && ...);
    }
};

}  // namespace detail

// Whether a body of type F (a function pointer taking the state first) fits command Name.
template <detail::CommandName Name, class F>
inline constexpr bool fits_catalogue = [] {
    constexpr std::size_t index = catalogue::index_of(Name.view());
    if constexpr (index == catalogue::npos) return false;
    else return detail::Signature<F>::matches(catalogue::kCommands[index]);
}();

template <detail::CommandName Name, class R, class... P>
Entry catalogued(R (*body)(AppState&, P...), Guard guard) {
    constexpr std::size_t index = catalogue::index_of(Name.view());
    static_assert(index != catalogue::npos, "no command of that name in the catalogue");
    constexpr const catalogue::Command& c = catalogue::kCommands[index];
    static_assert(c.arity == sizeof...(P), "the body takes another number of arguments than the catalogue lists");
    static_assert(fits_catalogue<Name, R (*)(AppState&, P...)>,
                  "a parameter or the result is not of the kind the catalogue lists");
    std::array<std::string_view, sizeof...(P)> keys{};
    for (std::size_t i = 0; i < sizeof...(P); ++i) keys[i] = c.arg(i).key;
    return command(c.name, body, guard, keys);
}

}  // namespace pos::commands
