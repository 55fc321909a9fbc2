#include "cash_movements/commands.hpp"

#include "audit/audit.hpp"
#include "audit/document_entries.hpp"
#include "base/app_error.hpp"
#include "closures/queries.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "models/time_sql.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"

namespace pos::cash_movements {

namespace {

// The columns of a CashMovementPageItem, with the cashier and the shift as references.
constexpr std::string_view kItemSelect =
    "SELECT m.id, m.sequence_number, m.type, m.amount, m.note, m.timestamp, "
    "json_object('id', u.id, 'name', u.name) AS cashier, "
    "json_object('id', c.id, 'name', c.sequence_number) AS closure "
    "FROM cash_movements m "
    "JOIN users u ON u.id = m.cashier_id "
    "JOIN closures c ON c.id = m.closure_id ";

const std::string& search_sql() {
    static const std::string sql =
        std::string(kItemSelect) +
        "WHERE (:pattern IS NULL OR unicode_lower(m.sequence_number) LIKE :pattern OR unicode_lower(m.note) LIKE "
        ":pattern) "
        "AND (:date_from IS NULL OR " +
        instant_at_or_after_sql("m.timestamp", ":date_from") +
        ") "
        "AND (:date_to IS NULL OR " +
        instant_at_or_before_sql("m.timestamp", ":date_to") +
        ") "
        "AND (:cashier IS NULL OR m.cashier_id = :cashier) "
        "AND (:type IS NULL OR m.type = :type) "
        "AND (:after_time IS NULL OR m.timestamp < :after_time OR (m.timestamp = :after_time AND m.id < :after_id)) "
        "ORDER BY m.timestamp DESC, m.id DESC LIMIT :rows";
    return sql;
}

const std::string& of_closure_sql() {
    static const std::string sql = std::string(kItemSelect) + "WHERE m.closure_id = ? ORDER BY m.timestamp DESC";
    return sql;
}

constexpr std::string_view kInsertSql =
    "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, closure_id) "
    "VALUES (:id, :sequence_number, :type, :amount, :note, :timestamp, :cashier_id, :closure_id)";

std::string withdrawal_too_large(std::int64_t amount, std::int64_t in_drawer) {
    return "Výběr " + text::czech_amount(amount) + " je vyšší než očekávaná hotovost v pokladně (" +
           text::czech_amount(in_drawer) + ").";
}

// A deposit of nothing or less would lower the expected cash as a withdrawal does, past the
// withdrawal's own cap; a withdrawal of nothing or less would raise it.
void refuse_amount_not_positive(const CreateCashMovementDto& data) {
    if (data.amount.minor > 0) return;
    throw AppError::validation(std::string(data.type == CashMovementType::In ? "Vklad" : "Výběr") +
                               " musí být větší než " + text::czech_amount(0) + ", zadáno " +
                               text::czech_amount(data.amount.minor) + ".");
}

CashMovementPageItem item_from_row(const db::Row& r) {
    return {r.get<CashMovementId>("id"),         r.get<std::string>("sequence_number"),
            r.get<CashMovementType>("type"),     r.get<std::int64_t>("amount"),
            r.get<std::string>("note"),          r.get<Time>("timestamp"),
            r.get<IdNameRef<UserId>>("cashier"), r.get<IdNameRef<ClosureId>>("closure")};
}

}  // namespace

CashMovement add_cash_movement(AppState& state, const CreateCashMovementDto& data) {
    state.ensure_current_user(data.cashierId.value);
    refuse_amount_not_positive(data);
    auto pool = state.db_pool();
    CashMovement movement = pool->transaction([&](db::Transaction& tx) {
        // A movement changes its shift's expected cash: a closed shift's count is final.
        auto status = tx.optional<ClosureStatus>("SELECT status FROM closures WHERE id = ?", data.closureId);
        if (!status) throw db::row_not_found();
        if (*status != ClosureStatus::Open) throw AppError::validation(kClosureNotOpen);
        // Checked on this transaction, so no sale or other withdrawal can slip in between.
        if (data.type == CashMovementType::Out) {
            const std::int64_t in_drawer = closures::shift_expected_cash(tx, data.closureId);
            if (data.amount.minor > in_drawer)
                throw AppError::validation(withdrawal_too_large(data.amount.minor, in_drawer));
        }
        CashMovement m;
        m.sequenceNumber = closures::next_sequence_number(
            tx, data.type == CashMovementType::In ? closures::DocumentKind::CashIn : closures::DocumentKind::CashOut,
            data.closureId);
        m.id = CashMovementId(new_id());
        m.type = data.type;
        m.amount = data.amount.minor;
        m.note = data.note;
        m.timestamp = data.timestamp;
        m.cashierId = data.cashierId;
        m.closureId = data.closureId;
        tx.exec(kInsertSql, db::arg(":id", m.id), db::arg(":sequence_number", m.sequenceNumber),
                db::arg(":type", m.type), db::arg(":amount", m.amount), db::arg(":note", m.note),
                db::arg(":timestamp", m.timestamp), db::arg(":cashier_id", m.cashierId),
                db::arg(":closure_id", m.closureId));
        return m;
    });
    audit::log_audit(state, "CASH_MOVEMENT_ADDED", audit::Severity::Warn,
                     audit::cash_movement_details(movement.amount, movement.id.value, movement.note,
                                                  movement.sequenceNumber, wire::enum_stored(movement.type)));
    return movement;
}

CashMovementPage search_cash_movements(AppState& state, const CashMovementSearchQuery& filter,
                                       const std::optional<std::string>& cursor, std::int64_t limit) {
    CashMovementPage page;
    auto pool = state.db_pool();
    auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    PageCursor after = parse_keyset_cursor(cursor);
    std::optional<std::string> cashier;
    if (filter.cashier && !filter.cashier->empty()) cashier = filter.cashier->value;
    std::optional<std::string_view> type;
    if (filter.movementType) type = wire::enum_stored(*filter.movementType);
    auto rows =
        pool->query(search_sql(), db::arg(":pattern", closures::search_pattern(filter.query)),
                    db::arg(":date_from", filter.dateFrom), db::arg(":date_to", filter.dateTo),
                    db::arg(":cashier", cashier), db::arg(":type", type), db::arg(":after_time", after.time_text()),
                    db::arg(":after_id", after.id), db::arg(":rows", *fetch));
    std::vector<std::string> cursors;
    for (const db::Row& r : rows) {
        page.items.push_back(item_from_row(r));
        // The cursor repeats the stored sort text (offset included, not the UTC instant), so the
        // next page's text comparison resumes exactly here.
        auto stored = parse_time(r.get<std::string>("timestamp"));
        cursors.push_back((stored ? stored->text() : page.items.back().timestamp.utc().text()) + "|" +
                          page.items.back().id.value);
    }
    page.nextCursor =
        take_page(page.items, limit, [&](const CashMovementPageItem&) { return cursors[page.items.size() - 1]; });
    return page;
}

std::vector<CashMovementPageItem> get_closure_cash_movements(AppState& state, const ClosureId& closure_id) {
    auto pool = state.db_pool();
    std::vector<CashMovementPageItem> items;
    for (const db::Row& r : pool->query(of_closure_sql(), closure_id)) items.push_back(item_from_row(r));
    return items;
}

}  // namespace pos::cash_movements
