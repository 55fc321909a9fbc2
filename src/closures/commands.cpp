#include "closures/commands.hpp"

#include <map>
#include <tuple>

#include "audit/audit.hpp"
#include "audit/document_entries.hpp"
#include "backup/backup.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "closures/queries.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/card_attempt_state.hpp"
#include "models/card_in_flight.hpp"
#include "models/card_service_reach.hpp"
#include "models/money.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "models/time_sql.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"
#include "users/commands.hpp"

namespace pos::closures {

namespace {

constexpr std::string_view kLogTarget = "talmeno_pos_lib::closures";

// The per-shift cash figures of the lists, for the shifts of the CTE `chosen` only, so a page or
// a month costs the same however many years of sales the database holds. They are the sums the
// X report reads; `expected_cash` makes the figure from them, for every report alike.
constexpr std::string_view kMovementSums =
    "movement_sums AS ("
    "  SELECT m.closure_id, "
    "    SUM(CASE WHEN m.type = 'IN' THEN m.amount ELSE 0 END) AS cash_in, "
    "    SUM(CASE WHEN m.type = 'IN' THEN 0 ELSE m.amount END) AS cash_out "
    "  FROM cash_movements m WHERE m.closure_id IN (SELECT id FROM chosen) GROUP BY m.closure_id) ";

// A listed shift's cash sales: its allocations to cash payments, read from their copy ordered
// by shift (shift_cash_allocations), one index entry each however many years the database
// holds; a shift without any adds 0.
constexpr std::string_view kShiftCashColumns =
    "COALESCE(ms.cash_in, 0) AS cash_in, COALESCE(ms.cash_out, 0) AS cash_out, "
    "COALESCE((SELECT SUM(a.allocated_amount) "
    "  FROM shift_cash_allocations a INDEXED BY idx_shift_cash_allocations_closure "
    "  WHERE a.closure_id = c.id), 0) AS cash_sales ";

constexpr std::string_view kShiftCashJoins = "LEFT JOIN movement_sums ms ON ms.closure_id = c.id ";

std::int64_t expected_cash_of(const db::Row& r) {
    return expected_cash(r.get<std::int64_t>("starting_cash"), r.get<std::int64_t>("cash_sales"),
                         r.get<std::int64_t>("cash_in"), r.get<std::int64_t>("cash_out"));
}

// The month's shifts by the instant they closed, the end excluded as the VAT report excludes
// it, so a shift closed exactly at midnight is in one month only.
const std::string kChosenForReport = "WITH chosen AS (  SELECT id FROM closures WHERE " +
                                     instant_at_or_after_sql("closed_at", "?1") + " AND " +
                                     instant_before_sql("closed_at", "?2") + " AND status = 'CLOSED'), ";

const std::string& discrepancy_sql() {
    static const std::string sql =
        kChosenForReport + std::string(kMovementSums) +
        "SELECT c.id, c.sequence_number, c.closed_at, u.id AS cashier_id, u.name AS cashier_name, "
        "c.starting_cash, c.actual_cash, " +
        std::string(kShiftCashColumns) +
        "FROM chosen "
        "JOIN closures c ON c.id = chosen.id "
        "JOIN users u ON u.id = c.opened_by " +
        std::string(kShiftCashJoins) + "ORDER BY c.closed_at DESC";
    return sql;
}

const std::string& search_sql() {
    static const std::string sql =
        "WITH chosen AS ("
        "  SELECT c.id, c.opened_at FROM closures c "
        "  JOIN users o ON o.id = c.opened_by "
        "  JOIN fiscal_periods f ON f.id = c.fiscal_period_id "
        "  WHERE (:pattern IS NULL OR unicode_lower(c.sequence_number) LIKE :pattern) "
        "    AND (:date_from IS NULL OR " +
        instant_at_or_after_sql("c.opened_at", ":date_from") +
        ") "
        "    AND (:date_to IS NULL OR " +
        instant_at_or_before_sql("c.opened_at", ":date_to") +
        ") "
        "    AND (:cashier IS NULL OR c.opened_by = :cashier OR c.closed_by = :cashier) "
        "    AND (:after_time IS NULL OR c.opened_at < :after_time "
        "         OR (c.opened_at = :after_time AND c.id < :after_id)) "
        "  ORDER BY c.opened_at DESC, c.id DESC LIMIT :rows), " +
        std::string(kMovementSums) + "SELECT " + std::string(kClosureDetailColumns) + ", " +
        std::string(kShiftCashColumns) +
        "FROM chosen "
        "JOIN closures c ON c.id = chosen.id " +
        std::string(kClosureDetailJoins) + std::string(kShiftCashJoins) + "ORDER BY c.opened_at DESC, c.id DESC";
    return sql;
}

const std::string& close_sql() {
    // Only an open shift is closed: a closed one keeps the figures its Z report was printed with.
    static const std::string sql =
        "UPDATE closures SET closed_at = :closed_at, closed_by = :closed_by, actual_cash = :actual_cash, "
        "status = 'CLOSED' WHERE id = :id AND status = 'OPEN' RETURNING " +
        std::string(kClosureColumns);
    return sql;
}

constexpr std::string_view kOpenSql =
    "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
    "VALUES (:id, :sequence_number, 'OPEN', :opened_at, :opened_by, :fiscal_period_id, :starting_cash)";

std::optional<std::string> non_empty(const std::optional<UserId>& id) {
    if (!id || id->empty()) return std::nullopt;
    return id->value;
}

// The cursor repeats the row's sort text as stored, so the next page's text comparison
// continues exactly where this one stopped, whatever offset the time was stored with.
// (keyset_cursor writes the instant in UTC, which a text comparison with a "+01:00" row gets wrong).
std::string page_cursor_of(const db::Row& row, const Time& decoded, const std::string& id) {
    auto stored = parse_time(row.get<std::string>("opened_at"));
    return (stored ? stored->text() : decoded.utc().text()) + "|" + id;
}

// The bounds travel as text but are compared as times in the back end's own written form; a
// text that is not a time is refused as the argument it is.
Time report_bound(std::string_view key, const std::string& text) {
    std::string reason;
    auto time = parse_time(text, &reason);
    if (!time)
        throw AppError::validation("invalid args `" + std::string(key) +
                                   "` for command `get_discrepancy_report`: " + reason);
    return *time;
}

// Cash in a cart is in the drawer already but counts in the shift its sale is checked out in:
// closing now would give this drawer a shortage and the next one a surplus. The refusal says
// for each cart what the person at the register can do about it.
void refuse_while_carts_hold_cash(db::Transaction& tx, const std::string& closing_user) {
    using CartHoldingCash = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                                       std::optional<std::string>, std::int64_t>;
    auto carts = tx.all<CartHoldingCash>(kCartsHoldingCashSql);
    if (carts.empty()) return;
    std::string what;
    for (const auto& [status, name, owner_id, owner, cash] : carts) {
        if (!what.empty()) what += "; ";
        const std::string held = " (hotovost " + text::czech_amount(cash) + ")";
        if (!owner && status != "ACTIVE") {
            what += "převezměte odložený košík bez vlastníka a dokončete prodej nebo odeberte platbu" + held;
        } else if (!owner) {
            what += "aktivní košík bez vlastníka" + held;
        } else if (status != "ACTIVE") {
            what += "převezměte odložený košík ";
            what += name && !name->empty() ? "„" + *name + "“ (" + *owner + ")" : "uživatele " + *owner;
            what += " a dokončete prodej nebo odeberte platbu" + held;
        } else if (owner_id == closing_user) {
            what += "dokončete prodej ve svém košíku nebo z něj odeberte platbu" + held;
        } else {
            what += "přihlaste se jako " + *owner + " a odeberte platbu z aktivního košíku" + held;
        }
    }
    throw AppError::validation("Směnu nelze uzavřít, dokud košíky drží hotovost: " + what + ".");
}

// Card money in a cart belongs to a sale not made yet: paid, it would count in no shift's
// takings; waiting on the terminal or being looked up at the service, it may still be paid
// after the close. The refusal names each cart as staff find it and what to do there.
void refuse_while_carts_hold_card_money(db::Transaction& tx, const std::string& closing_user) {
    using CardMoney = std::tuple<std::string, std::optional<std::string>, std::optional<UserId>,
                                 std::optional<std::string>, std::string, std::int64_t>;
    // The carts lead (a handful); their payments and open attempts are reached through the
    // cart's own indexes, never through the shop's history. Beside the card money in flight, a
    // card payment the customer has paid.
    static const std::string sql =
        carts_paid_card_sql() + " UNION ALL " + carts_card_in_flight_sql() + " ORDER BY 1, 2, 4";
    auto rows = tx.all<CardMoney>(sql);
    if (rows.empty()) return;
    // While the card service cannot be read, waiting has no end in sight: the refusal says so.
    const std::optional<std::string> trouble = card_service_trouble_text();
    // A request the service holds (it still works on it) is decided by its key's time at the
    // latest: the refusal names that hour.
    std::map<std::pair<std::string, std::int64_t>, std::string> held;
    for (const auto& [kind, amount, until] : tx.all<std::tuple<std::string, std::int64_t, std::string>>(
             open_attempts_sql("a.kind, a.amount, a.held_until", "AND a.held_until IS NOT NULL")))
        if (auto clause = held_until_clause(until)) held[{kind, amount}] = *clause;
    std::string what;
    for (const auto& [status, name, owner_id, owner, kind, amount] : rows) {
        const std::string money = text::czech_amount(amount);
        std::string todo;
        if (kind == "PAID") todo = "dokončete prodej (zaplaceno kartou " + money + ")";
        else if (kind == "PENDING") todo = "dokončete nebo zrušte platbu kartou " + money + " na terminálu";
        else if (kind == "PAYOUT") todo = "dokončete vratku (vráceno na kartu " + money + ")";
        else if (kind == "REFUND") todo = "počkejte, až pokladna dohledá vratku na kartu " + money;
        else todo = "počkejte, až pokladna dohledá platbu kartou " + money;
        if (trouble && (kind == "REFUND" || kind == "PAYMENT"))
            todo += " (" + *trouble + "; dohledá ji, jakmile bude služba dostupná)";
        else if (auto h = held.find({kind, amount}); h != held.end())
            todo += " (platební služba požadavek ještě zpracovává; pokladna jej dořeší " + h->second + ")";
        const CartPlace place{status == "PARKED", name, owner_id, owner};
        if (!what.empty()) what += "; ";
        if (!owner) what += cart_place_name(place, closing_user) + ": " + todo;
        else if (place.parked) what += "převezměte " + cart_place_name(place, closing_user) + " a " + todo;
        else if (owner_id && owner_id->value == closing_user) what += "ve svém košíku " + todo;
        else what += "přihlaste se jako " + *owner + " a v aktivním košíku " + todo;
    }
    throw AppError::validation("Směnu nelze uzavřít, dokud košíky drží platby kartou: " + what + ".");
}

}  // namespace

const std::string& discrepancy_report_sql() { return discrepancy_sql(); }

Closure open_closure(AppState& state, const CreateClosureDto& data) {
    state.ensure_current_user(data.openedBy.value);
    auto pool = state.db_pool();
    Closure closure = pool->transaction([&](db::Transaction& tx) {
        Closure c;
        c.id = ClosureId(new_id());
        c.sequenceNumber = next_sequence_number(tx, data.fiscalPeriodId);
        c.status = ClosureStatus::Open;
        c.openedAt = data.openedAt;
        c.openedBy = data.openedBy;
        c.fiscalPeriodId = data.fiscalPeriodId;
        c.startingCash = data.startingCash.minor;
        // A second open shift is refused here by the unique index on the open status.
        tx.exec(kOpenSql, db::arg(":id", c.id), db::arg(":sequence_number", c.sequenceNumber),
                db::arg(":opened_at", c.openedAt), db::arg(":opened_by", c.openedBy),
                db::arg(":fiscal_period_id", c.fiscalPeriodId), db::arg(":starting_cash", c.startingCash));
        return c;
    });
    audit::log_audit(state, "CLOSURE_OPENED", audit::Severity::Info,
                     audit::closure_opened_details(closure.id.value, closure.sequenceNumber, data.startingCash.minor));
    return closure;
}

Closure close_closure(AppState& state, const ClosureId& id, const CloseClosureDto& data) {
    state.ensure_current_user(data.closedBy.value);
    auto pool = state.db_pool();
    // An active cart of an archived owner, of none, or of a user who is not the one closing (he
    // logged out with it) can be reached only once it is parked; parked here in a step of its
    // own, so it stays parked whether or not the close goes through, and the refusal below sends
    // the closer to take it over.
    users::park_unreachable_carts(state, data.closedBy);
    // One transaction with the look at the carts: a cash payment taken while the shift closes
    // waits for the commit, and then finds the shift closed.
    Closure closure = pool->transaction([&](db::Transaction& tx) {
        // The close's backup and Z report would stand on numbers nobody has vouched for.
        refuse_while_numbers_unchecked(tx);
        auto row = tx.optional<db::Row>(close_sql(), db::arg(":closed_at", data.closedAt),
                                        db::arg(":closed_by", data.closedBy), db::arg(":actual_cash", data.actualCash),
                                        db::arg(":id", id));
        if (!row) {
            if (tx.optional<std::int64_t>("SELECT 1 FROM closures WHERE id = ?", id))
                throw AppError::validation(kClosureAlreadyClosed);
            throw db::row_not_found();
        }
        refuse_while_carts_hold_cash(tx, data.closedBy.value);
        refuse_while_carts_hold_card_money(tx, data.closedBy.value);
        return closure_from_row(*row);
    });
    audit::log_audit(state, "CLOSURE_CLOSED", audit::Severity::Info,
                     {{"actualCash", data.actualCash}, {"closureId", id.value}});
    // The shift is closed and stays closed whatever happens to its backup; the operator learns
    // of a failed copy from the log and the backup screen.
    try {
        backup::run_auto_backup(state);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, "[backup] Automatická záloha po uzavření směny selhala: {}", e.message());
    }
    return closure;
}

std::optional<Closure> find_active_closure(AppState& state) {
    auto pool = state.db_pool();
    return find_open_closure(*pool);
}

std::optional<XReportSummary> get_x_report_summary(AppState& state, const ClosureId& closure_id) {
    auto pool = state.db_pool();
    return fetch_closure_report(*pool, closure_id);
}

std::vector<DiscrepancyReportItem> get_discrepancy_report(AppState& state, const std::string& from,
                                                          const std::string& to) {
    // Read as the argument decoding would, before anything else; only then the manager check.
    Time from_time = report_bound("from", from);
    Time to_time = report_bound("to", to);
    state.ensure_manager();
    auto pool = state.db_pool();
    std::vector<DiscrepancyReportItem> items;
    for (const db::Row& r : pool->query(discrepancy_sql(), from_time, to_time)) {
        const std::int64_t expected = expected_cash_of(r);
        const std::int64_t actual = r.get<std::int64_t>("actual_cash");
        items.push_back({r.get<ClosureId>("id"), r.get<std::string>("sequence_number"), r.get<Time>("closed_at"),
                         r.get<UserId>("cashier_id"), r.get<std::string>("cashier_name"), expected, actual,
                         money::sub(actual, expected)});
    }
    return items;
}

ClosurePage search_closures(AppState& state, const ClosureSearchQuery& filter, const std::optional<std::string>& cursor,
                            std::int64_t limit) {
    auto pool = state.db_pool();
    ClosurePage page;
    auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    PageCursor after = parse_keyset_cursor(cursor);
    auto rows = pool->query(search_sql(), db::arg(":pattern", search_pattern(filter.query)),
                            db::arg(":date_from", filter.dateFrom), db::arg(":date_to", filter.dateTo),
                            db::arg(":cashier", non_empty(filter.cashier)), db::arg(":after_time", after.time_text()),
                            db::arg(":after_id", after.id), db::arg(":rows", *fetch));
    std::vector<std::string> cursors;
    for (const db::Row& r : rows) {
        ClosurePageItem item;
        read_detail_columns(r, item);
        // An open shift lists 0 as its count and no discrepancy.
        const auto actual = r.get<std::optional<std::int64_t>>("actual_cash");
        item.actualCash = actual.value_or(0);
        if (actual) item.discrepancy = money::sub(*actual, expected_cash_of(r));
        cursors.push_back(page_cursor_of(r, item.openedAt, item.id.value));
        page.items.push_back(std::move(item));
    }
    page.nextCursor =
        take_page(page.items, limit, [&](const ClosurePageItem&) { return cursors[page.items.size() - 1]; });
    return page;
}

}  // namespace pos::closures
