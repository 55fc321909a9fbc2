#pragma once
// Kinds the command shapes need beyond the general ones of wire/.
//
// NullOrEmpty<E>: an optional enumeration of a search filter where the page sends the empty
// text for "any" as well as null or nothing. It reads null, the empty text and a missing key
// as no value; any other text must be one of E's values exactly. It writes null or the value's
// text, and the bindings see it as "E or null". It is a std::optional<E> in every other way.
#include <optional>
#include <string>

#include "wire/enum.hpp"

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

}  // namespace pos::wire
