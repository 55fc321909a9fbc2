#include "audit/numbers.hpp"

#include <sqlite3.h>
#include <charconv>

#include "audit/sqlite_stmt.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "db/db.hpp"
#include "models/time.hpp"

namespace pos::audit {

namespace {

bool one_of(std::string_view action, const auto& actions) {
    for (const char* a : actions)
        if (action == a) return true;
    return false;
}

}  // namespace

std::optional<std::pair<std::string, std::int64_t>> split_number(std::string_view number) {
    const auto dash = number.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == number.size()) return std::nullopt;
    const std::string_view digits = number.substr(dash + 1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return std::pair{std::string(number.substr(0, dash)), value};
}

std::vector<std::pair<std::string, std::int64_t>> numbers_in_entry(std::string_view action,
                                                                   const std::optional<std::string>& details) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    const bool numbering = one_of(action, kNumberingActions);
    const bool counters = !numbering && one_of(action, kCountersActions);
    if ((!numbering && !counters) || !details) return out;
    const auto json = nlohmann::json::parse(*details, nullptr, false);
    if (!json.is_object()) return out;
    if (numbering) {
        auto it = json.find("sequenceNumber");
        if (it != json.end() && it->is_string())
            if (auto split = split_number(it->get<std::string>())) out.push_back(std::move(*split));
        return out;
    }
    auto it = json.find("issuedBefore");
    if (it == json.end() || !it->is_object()) return out;
    for (const auto& [series, value] : it->items())
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
            out.emplace_back(series, value.get<std::int64_t>());
    return out;
}

NumberHighs number_highs_from_entries(sqlite3* audit_db) {
    Stmt stmt(audit_db,
              "SELECT action, details_json FROM audit_logs WHERE action IN (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
              "AND details_json IS NOT NULL");
    if (!stmt.ok()) throw AppError::internal(sqlite3_errmsg(audit_db));
    int i = 1;
    for (const char* a : kNumberingActions) stmt.text(i++, std::string_view(a));
    for (const char* a : kCountersActions) stmt.text(i++, std::string_view(a));
    NumberHighs highs;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        const auto* action = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
        std::optional<std::string> details;
        if (text) details.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1)));
        for (auto& [series, value] : numbers_in_entry(action ? action : "", details)) {
            auto [it, inserted] = highs.emplace(series, value);
            if (!inserted && value > it->second) it->second = value;
        }
    }
    if (rc != SQLITE_DONE) throw AppError::internal(sqlite3_errmsg(audit_db));
    return highs;
}

std::vector<std::pair<std::string, std::int64_t>> recorded_number_highs(db::Pool& audit_pool) {
    auto rows = audit_pool.all<std::tuple<std::string, std::int64_t>>(
        "SELECT series, value FROM audit_number_highs ORDER BY series");
    std::vector<std::pair<std::string, std::int64_t>> out;
    out.reserve(rows.size());
    for (auto& [series, value] : rows) out.emplace_back(std::move(series), value);
    return out;
}

void set_numbering_notice(db::Connection& main, std::string_view reason, const std::optional<std::string>& backup_until,
                          const std::optional<std::string>& trail_from) {
    main.exec(
        "INSERT OR REPLACE INTO numbering_notice (id, reason, backup_until, trail_from, noted_at) "
        "VALUES (1, ?, ?, ?, ?)",
        reason, backup_until, trail_from, Time::now().utc().text());
}

void carry_number_high(db::Connection& main, std::string_view series, std::int64_t high) {
    main.exec(
        "INSERT INTO sequences (name, value) VALUES (?, ?) "
        "ON CONFLICT (name) DO UPDATE SET value = MAX(value, excluded.value)",
        series, high);
}

}  // namespace pos::audit
