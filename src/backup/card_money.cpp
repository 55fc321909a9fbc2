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

void carry_trail_card_money(db::Connection& tx, const std::string& recorded) {
    // The request's key and metadata stand in for what the trail does not keep: such a request
    // is never sent again, only looked up by the service's own id. A service id another request
    // of the database holds is that request's.
    tx.exec(
        "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, original_payment_id, "
        "created_at, state, external_id, resolved_at, unrecorded, unrecorded_seen_at, unrecorded_seen_by) "
        "SELECT r.id, r.kind, r.cart_id, r.amount, r.id, json_object('payment_id', r.id), "
        "NULLIF(r.original_payment_id, ''), r.created_at, "
        "CASE r.unrecorded WHEN 'OPEN' THEN 'ORPHANED' ELSE 'DONE' END, NULLIF(r.external_id, ''), "
        "CASE WHEN r.unrecorded = 'OPEN' THEN NULL ELSE r.created_at END, r.unrecorded, r.seen_at, r.seen_by "
        "FROM (SELECT json_extract(value, '$.id') AS id, json_extract(value, '$.kind') AS kind, "
        "json_extract(value, '$.cart_id') AS cart_id, json_extract(value, '$.amount') AS amount, "
        "json_extract(value, '$.original_payment_id') AS original_payment_id, "
        "json_extract(value, '$.created_at') AS created_at, json_extract(value, '$.external_id') AS external_id, "
        "json_extract(value, '$.unrecorded') AS unrecorded, json_extract(value, '$.unrecorded_seen_at') AS seen_at, "
        "json_extract(value, '$.unrecorded_seen_by') AS seen_by FROM json_each(?1)) AS r "
        "WHERE r.id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM card_attempts c WHERE c.external_id = r.external_id "
        "AND c.id <> r.id) "
        "ON CONFLICT (id) DO UPDATE SET "
        "state = CASE WHEN unrecorded IS NULL AND state <> 'DONE' THEN excluded.state ELSE state END, "
        "external_id = COALESCE(external_id, excluded.external_id), "
        "resolved_at = COALESCE(resolved_at, excluded.resolved_at), "
        "unrecorded = COALESCE(unrecorded, excluded.unrecorded), "
        "unrecorded_seen_at = COALESCE(unrecorded_seen_at, excluded.unrecorded_seen_at), "
        "unrecorded_seen_by = COALESCE(unrecorded_seen_by, excluded.unrecorded_seen_by)",
        recorded);
}

}  // namespace pos::backup
