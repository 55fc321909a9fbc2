#include "settings/numbers.hpp"

#include <fmt/format.h>

#include <optional>
#include <tuple>

#include "audit/audit.hpp"
#include "audit/trail.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/time.hpp"
#include "state/app_state.hpp"

namespace pos::settings {

namespace {

// The period whose series are shown: the open shift's (its documents are numbered there),
// else the open period that began last by now, else the newest period of all.
std::optional<std::string> current_period_code(db::Connection& c) {
    if (auto code =
            c.optional<std::string>("SELECT f.code FROM closures c JOIN fiscal_periods f ON f.id = c.fiscal_period_id "
                                    "WHERE c.status = 'OPEN' LIMIT 1"))
        return code;
    if (auto code = c.optional<std::string>(
            "SELECT code FROM fiscal_periods WHERE status = 'OPEN' AND julianday(start_date) <= julianday('now') "
            "ORDER BY julianday(start_date) DESC, id DESC LIMIT 1"))
        return code;
    return c.optional<std::string>(
        "SELECT code FROM fiscal_periods ORDER BY julianday(start_date) DESC, id DESC LIMIT 1");
}

std::optional<NumberingNotice> read_notice(db::Connection& c) {
    using NoticeRow = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string>;
    auto row =
        c.optional<NoticeRow>("SELECT reason, backup_until, trail_from, noted_at FROM numbering_notice WHERE id = 1");
    if (!row) return std::nullopt;
    auto& [reason, until, from, noted] = *row;
    return NumberingNotice{reason, until, from, noted};
}

DocumentNumbers read_numbers(db::Connection& c) {
    DocumentNumbers out;
    out.periodCode = current_period_code(c);
    if (out.periodCode) {
        using Prefixes = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
        const auto [device, sale, refund, closure, cash_in, cash_out] = c.one<Prefixes>(
            "SELECT device_id, sale_prefix, refund_prefix, closure_prefix, cash_in_prefix, cash_out_prefix "
            "FROM settings WHERE id = 1");
        const std::pair<const char*, std::string> kinds[] = {
            {"SALE", sale}, {"REFUND", refund}, {"CLOSURE", closure}, {"CASH_IN", cash_in}, {"CASH_OUT", cash_out}};
        for (const auto& [kind, prefix] : kinds) {
            DocumentNumber n;
            n.kind = kind;
            n.series = prefix + "-" + device + "-" + *out.periodCode;
            n.value = c.optional<std::int64_t>("SELECT value FROM sequences WHERE name = ?", n.series).value_or(0);
            n.lastNumber = fmt::format("{}-{:04}", n.series, n.value);
            out.items.push_back(std::move(n));
        }
    }
    out.notice = read_notice(c);
    return out;
}

}  // namespace

nlohmann::json raise_details(std::int64_t from, const std::string& series, std::int64_t to) {
    return {{"from", from}, {"sequenceNumber", fmt::format("{}-{:04}", series, to)}, {"series", series}, {"to", to}};
}

DocumentNumbers get_document_numbers(AppState& state) {
    auto pool = state.db_pool();
    auto conn = pool->acquire();
    return read_numbers(*conn);
}

std::optional<NumberingNotice> get_numbering_notice(AppState& state) {
    auto pool = state.db_pool();
    auto conn = pool->acquire();
    return read_notice(*conn);
}

DocumentNumbers raise_document_number(AppState& state, const std::string& series, std::int64_t value) {
    auto pool = state.db_pool();
    std::int64_t from = 0;
    const std::string raise_id = new_id();
    audit::NewAuditEntry entry;
    entry.action = "DOCUMENT_NUMBER_RAISED";
    entry.severity = audit::Severity::Warn;
    if (auto user = state.current_user()) {
        entry.user_id = user->id;
        entry.user_name = user->name;
    }
    DocumentNumbers after = pool->transaction([&](db::Transaction& tx) {
        const DocumentNumbers now = read_numbers(tx.connection());
        const DocumentNumber* found = nullptr;
        for (const auto& n : now.items)
            if (n.series == series) found = &n;
        if (!found) throw AppError::validation("Číselná řada " + series + " nepatří k aktuálnímu účetnímu období.");
        from = found->value;
        if (value <= from)
            throw AppError::validation(
                fmt::format("Číselnou řadu {} nelze snížit: poslední vydané číslo je {}, nové číslo musí být vyšší.",
                            series, found->lastNumber));
        if (value > kMaxDocumentNumber)
            throw AppError::validation(fmt::format("Číslo dokladu může být nejvýše {}.", kMaxDocumentNumber));
        tx.exec(
            "INSERT INTO sequences (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
            series, value);
        // The number goes into the trail as an issued one (a restore carries the series past
        // it); the entry is kept with the raise, so no crash can leave a raise without it.
        entry.details =
            raise_details(from, series, value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        tx.exec(
            "INSERT INTO number_raises_unrecorded (id, user_id, user_name, details_json, raised_at) "
            "VALUES (:id, :user_id, :user_name, :details, :raised_at)",
            db::arg(":id", raise_id), db::arg(":user_id", entry.user_id), db::arg(":user_name", entry.user_name),
            db::arg(":details", *entry.details), db::arg(":raised_at", Time::now().utc().text()));
        return read_numbers(tx.connection());
    });
    try {
        audit::append_to_trail(state, entry);
        pool->exec("DELETE FROM number_raises_unrecorded WHERE id = ?", raise_id);
    } catch (const AppError& e) {
        // The row stays; the next start writes the entry.
        logging::warn("talmeno_pos_lib::settings", "the raise of {} waits for its audit entry: {}", series,
                      e.message());
    }
    return after;
}

void confirm_document_numbers(AppState& state) {
    auto pool = state.db_pool();
    const std::uint64_t removed =
        pool->transaction([](db::Transaction& tx) { return tx.exec("DELETE FROM numbering_notice"); });
    if (removed > 0) audit::log_audit(state, "DOCUMENT_NUMBERS_CHECKED", audit::Severity::Info);
}

}  // namespace pos::settings
