#pragma once
// How the shared wire types sit in database columns, for the row readers and parameter binding
// of db/. Include this where a query binds or reads identifiers, enumerations, times, dates or
// IdNameRef columns.
//   identifier   TEXT, the id as it stands
//   enumeration  TEXT, the stored text (VoucherStatus: CANCELLED); an unknown text fails with
//                "invalid value \"X\" for enum E"; AuditSeverity reads leniently (unknown -> INFO)
//   time         TEXT; bound as RFC 3339 at the value's own offset, read from any stored form
//                as an instant in UTC
//   date         TEXT "YYYY-MM-DD"
//   money        INTEGER, minor units
//   IdNameRef    the JSON text column built with json_object('id', ..., 'name', ...)
#include <string>

#include "db/value.hpp"
#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/money.hpp"
#include "models/time.hpp"
#include "wire/enum.hpp"
#include "wire/id.hpp"

namespace pos::db {

template <class Tag>
struct SqlType<wire::Id<Tag>> {
    static std::string_view to_sql(const wire::Id<Tag>& id) { return id.value; }
    static wire::Id<Tag> from_sql(const Value& v) { return wire::Id<Tag>(v.as_text()); }
};

template <wire::Enumeration E>
struct SqlType<E> {
    static std::string_view to_sql(E value) { return wire::enum_stored(value); }
    static E from_sql(const Value& v) {
        const std::string& text = v.as_text();
        if (auto value = wire::enum_from_stored<E>(text)) return *value;
        throw DecodeError(wire::invalid_enum_message<E>(text));
    }
};

template <>
struct SqlType<AuditSeverity> {
    static std::string_view to_sql(AuditSeverity value) { return wire::enum_stored(value); }
    static AuditSeverity from_sql(const Value& v) { return audit_severity_from_stored(v.as_text()); }
};

template <>
struct SqlType<Money> {
    static std::int64_t to_sql(Money m) { return m.minor; }
    static Money from_sql(const Value& v) { return Money{v.as_integer()}; }
};

template <>
struct SqlType<Time> {
    static std::string to_sql(const Time& t) { return t.text(); }
    static Time from_sql(const Value& v) {
        const std::string& text = v.as_text();
        if (auto t = parse_stored_time(text)) return *t;
        throw DecodeError("invalid time \"" + text + "\"");
    }
};

template <>
struct SqlType<Date> {
    static std::string to_sql(const Date& d) { return d.text(); }
    static Date from_sql(const Value& v) {
        const std::string& text = v.as_text();
        if (auto d = parse_date(text)) return *d;
        throw DecodeError("invalid date \"" + text + "\"");
    }
};

template <class IdT>
struct SqlType<IdNameRef<IdT>> {
    static std::string to_sql(const IdNameRef<IdT>& ref) { return wire::to_text(ref); }
    static IdNameRef<IdT> from_sql(const Value& v) {
        try {
            return parse_id_name_ref<IdT>(v.as_text());
        } catch (const wire::ReadError& e) {
            throw DecodeError(e.what());
        }
    }
};

}  // namespace pos::db
