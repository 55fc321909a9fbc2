#include "db/value.hpp"

#include <string>

namespace pos::db {

namespace {
[[noreturn]] void mismatch(std::string_view wanted, Value::Type found) {
    throw DecodeError("mismatched types; " + std::string(wanted) + " is not compatible with SQL type " +
                      std::string(Value::type_name(found)));
}
}  // namespace

std::string_view Value::type_name(Type t) {
    switch (t) {
        case Type::Null: return "NULL";
        case Type::Integer: return "INTEGER";
        case Type::Real: return "REAL";
        case Type::Text: return "TEXT";
        case Type::Blob: return "BLOB";
    }
    return "?";
}

std::int64_t Value::as_integer() const {
    if (auto* v = std::get_if<std::int64_t>(&v_)) return *v;
    mismatch("an integer (INTEGER)", type());
}

double Value::as_real() const {
    if (auto* v = std::get_if<double>(&v_)) return *v;
    if (auto* v = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*v);
    mismatch("a float (REAL)", type());
}

const std::string& Value::as_text() const {
    if (auto* v = std::get_if<std::string>(&v_)) return *v;
    mismatch("a text (TEXT)", type());
}

const Blob& Value::as_blob() const {
    if (auto* v = std::get_if<Blob>(&v_)) return *v;
    mismatch("a blob (BLOB)", type());
}

namespace detail {
void throw_unexpected_null() { throw DecodeError("unexpected null; try decoding as an optional"); }
void throw_out_of_range() { throw DecodeError("out of range integral type conversion attempted"); }
}  // namespace detail

}  // namespace pos::db
