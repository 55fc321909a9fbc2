#pragma once
// IdNameRef: the {id, name} reference a reply carries wherever a record names a user, customer,
// sale, shift, fiscal period or product. Queries build it in SQL as a JSON text column:
//   json_object('id', u.id, 'name', u.name)                                    -- required
//   CASE WHEN c.id IS NOT NULL THEN json_object('id', c.id, 'name', ...) ELSE NULL END  -- optional
// and the row reader turns that text back into the record with parse_id_name_ref.
#include <string>
#include <string_view>

#include "models/ids.hpp"
#include "wire/record.hpp"

namespace pos {

template <class IdT>
struct IdNameRef {
    IdT id;
    std::string name;
};

template <class IdT>
constexpr auto pos_wire_record(wire::TypeTag<IdNameRef<IdT>>) {
    return wire::make_record("IdNameRef", wire::field("id", &IdNameRef<IdT>::id),
                             wire::field("name", &IdNameRef<IdT>::name));
}

struct IdNameText {
    std::string id;
    std::string name;
};

// Reads the column text: an object with string members "id" and "name" (any order, other
// members skipped, each of the two exactly once) or an array of exactly the two strings; blank,
// tab, line feed and carriage return may surround it. Throws wire::ReadError with the JSON
// reader's message, which ends with " at line L column C"; the database layer wraps it into its
// column decoding error.
IdNameText parse_id_name_text(std::string_view text);

template <class IdT>
IdNameRef<IdT> parse_id_name_ref(std::string_view text) {
    IdNameText parsed = parse_id_name_text(text);
    return {IdT(std::move(parsed.id)), std::move(parsed.name)};
}

}  // namespace pos
