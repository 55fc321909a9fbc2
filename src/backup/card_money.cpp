#include "backup/card_money.hpp"

namespace pos::backup {

namespace {

// The columns of a request, the outcome and the find included; what a later schema adds for a
// request still open is of no use to one resolved.
constexpr std::string_view kColumns[] = {
    "id",
    "kind",
    "cart_id",
    "user_id",
    "amount",
    "idempotency_key",
    "metadata",
    "original_payment_id",
    "original_external_id",
    "created_at",
    "state",
    "external_id",
    "payment_id",
    "resolved_at",
    "held_at",
    "let_go_at",
    "not_made_reason",
    "unrecorded",
    "unrecorded_seen_at",
    "unrecorded_seen_by",
};

std::string column_list() {
    std::string out;
    for (const auto column : kColumns) {
        if (!out.empty()) out += ", ";
        out += column;
    }
    return out;
}

std::string read_sql() {
    std::string pairs;
    for (const auto column : kColumns) {
        if (!pairs.empty()) pairs += ", ";
        pairs += "'" + std::string(column) + "', " + std::string(column);
    }
    return "SELECT COALESCE(json_group_array(json_object(" + pairs +
           ")), '[]') FROM card_attempts WHERE unrecorded IS NOT NULL";
}

std::string carry_sql() {
    std::string values;
    for (const auto column : kColumns) {
        if (!values.empty()) values += ", ";
        values += "json_extract(value, '$." + std::string(column) + "')";
    }
    // WHERE true: an upsert after a SELECT needs it to be read as one.
    return "INSERT INTO card_attempts (" + column_list() + ") SELECT " + values +
           " FROM json_each(?1) WHERE true ON CONFLICT (id) DO UPDATE SET state = excluded.state, "
           "external_id = COALESCE(excluded.external_id, external_id), "
           "payment_id = COALESCE(excluded.payment_id, payment_id), "
           "resolved_at = COALESCE(excluded.resolved_at, resolved_at), "
           "not_made_reason = excluded.not_made_reason, unrecorded = excluded.unrecorded, "
           "unrecorded_seen_at = COALESCE(unrecorded_seen_at, excluded.unrecorded_seen_at), "
           "unrecorded_seen_by = COALESCE(unrecorded_seen_by, excluded.unrecorded_seen_by)";
}

}  // namespace

std::string unrecorded_card_money(db::Connection& replaced) { return replaced.one<std::string>(read_sql()); }

void carry_unrecorded_card_money(db::Connection& tx, const std::string& money) { tx.exec(carry_sql(), money); }

}  // namespace pos::backup
