#include "audit/card_money.hpp"

#include <sqlite3.h>

#include "audit/sqlite_stmt.hpp"
#include "audit/trail.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "db/db.hpp"

namespace pos::audit {

namespace {

constexpr std::string_view kError = "Chyba při zápisu plateb kartou bez dokladu do auditu: ";

[[noreturn]] void fail_db(sqlite3* db) {
    AppError error = AppError::internal(std::string(kError) + sqlite3_errmsg(db));
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) throw TrailDamaged(std::move(error));
    throw error;
}

std::optional<std::string> text_of(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The columns the entry fixes of its request's row; none when it names no request.
std::optional<std::pair<std::string, nlohmann::json>> facts_of(std::string_view action,
                                                               const std::optional<std::string>& details,
                                                               std::string_view timestamp,
                                                               const std::optional<std::string>& user_id) {
    bool ours = false;
    for (const char* a : kCardMoneyActions) ours = ours || action == a;
    if (!ours || !details) return std::nullopt;
    const auto j = nlohmann::json::parse(*details, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto id = text_of(j, "attemptId");
    if (!id) return std::nullopt;
    nlohmann::json facts = nlohmann::json::object();
    if (action == "MOLLIE_UNRECORDED_CONFIRMED") {
        facts["unrecorded_seen_at"] = std::string(timestamp);
        facts["unrecorded_seen_by"] = user_id ? nlohmann::json(*user_id) : nlohmann::json(nullptr);
        return std::pair{*id, std::move(facts)};
    }
    const auto unrecorded = text_of(j, "unrecorded");
    const auto amount = j.find("amount");
    if (!unrecorded || (*unrecorded != "OPEN" && *unrecorded != "TAKEN" && *unrecorded != "WITHDRAWN") ||
        amount == j.end() || !amount->is_number_integer())
        return std::nullopt;
    const bool refund = action == "MOLLIE_REFUND_UNRECORDED";
    facts["id"] = *id;
    facts["kind"] = refund ? "REFUND" : "PAYMENT";
    facts["amount"] = *amount;
    facts["cart_id"] = text_of(j, "cartId").value_or("");
    facts["created_at"] = text_of(j, "createdAt").value_or(std::string(timestamp));
    facts["external_id"] = text_of(j, refund ? "refundId" : "externalId").value_or("");
    if (refund) facts["original_payment_id"] = text_of(j, "originalPaymentId").value_or("");
    facts["unrecorded"] = *unrecorded;
    return std::pair{*id, std::move(facts)};
}

void merge_facts(sqlite3* db, const std::string& id, const nlohmann::json& facts) {
    // A confirmation patches the account of its request; alone, of a request the trail has no
    // account of, it tells nothing to carry.
    Stmt stmt(db, facts.contains("id")
                      ? "INSERT INTO audit_card_money (attempt_id, record) VALUES (?1, ?2) "
                        "ON CONFLICT (attempt_id) DO UPDATE SET record = json_patch(record, excluded.record)"
                      : "UPDATE audit_card_money SET record = json_patch(record, ?2) WHERE attempt_id = ?1");
    if (!stmt.ok()) fail_db(db);
    stmt.text(1, id);
    stmt.text(2, facts.dump());
    if (stmt.step() != SQLITE_DONE) fail_db(db);
}

}  // namespace

void ensure_card_money_table(sqlite3* db) {
    {
        Stmt stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit_card_money'");
        if (!stmt.ok()) fail_db(db);
        const int rc = stmt.step();
        if (rc == SQLITE_ROW) return;
        if (rc != SQLITE_DONE) fail_db(db);
    }
    if (sqlite3_exec(db,
                     "CREATE TABLE audit_card_money (attempt_id TEXT PRIMARY KEY, record TEXT NOT NULL) WITHOUT ROWID",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        fail_db(db);
    Stmt stmt(db,
              "SELECT action, details_json, timestamp, user_id FROM audit_logs WHERE action IN (?1, ?2, ?3) "
              "ORDER BY sequence_number");
    if (!stmt.ok()) fail_db(db);
    int i = 1;
    for (const char* a : kCardMoneyActions) stmt.text(i++, std::string_view(a));
    auto text = [&](int column) -> std::optional<std::string> {
        if (sqlite3_column_type(stmt.get(), column) == SQLITE_NULL) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), column)));
    };
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW)
        note_card_money(db, text(0).value_or(""), text(1), text(2).value_or(""), text(3));
    if (rc != SQLITE_DONE) fail_db(db);
}

void note_card_money(sqlite3* db, std::string_view action, const std::optional<std::string>& details,
                     std::string_view timestamp, const std::optional<std::string>& user_id) {
    if (auto facts = facts_of(action, details, timestamp, user_id)) merge_facts(db, facts->first, facts->second);
}

std::string recorded_card_money(db::Pool& audit_pool) {
    return audit_pool.one<std::string>("SELECT COALESCE(json_group_array(json(record)), '[]') FROM audit_card_money");
}

}  // namespace pos::audit
