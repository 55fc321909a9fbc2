#include "vouchers/commands.hpp"

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "models/wire_ext.hpp"
#include "state/app_state.hpp"
#include "vouchers/queries.hpp"

template <>
struct pos::db::FromRow<pos::vouchers::VoucherSearchItem> {
    static pos::vouchers::VoucherSearchItem read(const Row& r) {
        return {r.get<VoucherId>(0),          r.get<IdNameRef<ProductId>>(1), r.get<std::int64_t>(2),
                r.get<std::int64_t>(3),       r.get<VoucherStatus>(4),        r.get<Time>(5),
                r.get<std::optional<Time>>(6)};
    }
};

template <>
struct pos::db::FromRow<pos::vouchers::Voucher> {
    static pos::vouchers::Voucher read(const Row& r) {
        return {r.get<VoucherId>(0),    r.get<std::string>(1),        r.get<ProductId>(2), r.get<SaleItemId>(3),
                r.get<std::int64_t>(4), r.get<std::int64_t>(5),       r.get<double>(6),    r.get<VoucherStatus>(7),
                r.get<Time>(8),         r.get<std::optional<Time>>(9)};
    }
};

template <>
struct pos::db::FromRow<pos::vouchers::VoucherUsage> {
    static pos::vouchers::VoucherUsage read(const Row& r) {
        return {r.get<SaleId>(0),          r.get<std::string>(1),  r.get<Time>(2),
                r.get<TransactionType>(3), r.get<std::int64_t>(4), r.get<IdNameRef<UserId>>(5)};
    }
};

template <>
struct pos::db::FromRow<pos::vouchers::VoucherEvent> {
    static pos::vouchers::VoucherEvent read(const Row& r) {
        return {r.get<VoucherEventId>(0),    r.get<VoucherEventType>(1),    r.get<Time>(2),
                r.get<IdNameRef<UserId>>(3), r.get<std::optional<Time>>(4), r.get<std::optional<Time>>(5)};
    }
};

namespace pos::vouchers {

const std::string kSearchVouchersSql =
    "SELECT v.id, json_object('id', p.id, 'name', p.name), v.initial_value, v.remaining_value, " +
    std::string(kEffectiveStatusSql) +
    ", v.created_at, v.expires_at FROM vouchers v JOIN products p ON p.id = v.product_id "
    "WHERE (COALESCE(?1, '') = '' OR v.product_id = ?1) AND (?2 IS NULL OR v.status = ?2) "
    "AND (?3 IS NULL OR v.created_at < ?3 OR (v.created_at = ?3 AND v.id < ?4)) "
    "ORDER BY v.created_at DESC, v.id DESC LIMIT ?5";

namespace {

// Reads of one voucher by id or by code, with the status a reader shows.
std::string voucher_sql(std::string_view key) {
    return "SELECT v.id, v.code, v.product_id, v.issued_sale_item_id, v.initial_value, v.remaining_value, "
           "CAST(v.tax_rate AS REAL), " +
           std::string(kEffectiveStatusSql) + ", v.created_at, v.expires_at FROM vouchers v WHERE v." +
           std::string(key) + " = ?";
}
const std::string kVoucherByCodeSql = voucher_sql("code");
const std::string kVoucherByIdSql = voucher_sql("id");

const std::string kDetailSql =
    "SELECT v.id, json_object('id', p.id, 'name', p.name), v.issued_sale_item_id, v.initial_value, "
    "v.remaining_value, " +
    std::string(kEffectiveStatusSql) +
    ", v.created_at, v.expires_at FROM vouchers v JOIN products p ON p.id = v.product_id WHERE v.id = ?";

UserId acting_user(const AppState& state) { return UserId(state.current_user_id()); }

}  // namespace

VoucherSearch search_vouchers(AppState& state, const VoucherSearchQuery& filter,
                              const std::optional<std::string>& cursor, std::int64_t limit) {
    VoucherSearch page;
    const auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    const PageCursor at = parse_keyset_cursor(cursor);
    const std::optional<VoucherStatus> status = filter.status;
    auto pool = state.db_pool();
    page.items =
        pool->all<VoucherSearchItem>(kSearchVouchersSql, filter.productId, status, at.time_text(), at.id, *fetch);
    page.nextCursor = take_page(
        page.items, limit, [](const VoucherSearchItem& row) { return keyset_cursor(row.createdAt, row.id.value); });
    return page;
}

std::optional<Voucher> find_voucher_by_code(AppState& state, const std::string& code) {
    // Codes are issued in capitals (the alphabet is ASCII); a code typed in lower case is the
    // same code.
    std::string issued = code;
    for (char& c : issued)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto pool = state.db_pool();
    return pool->optional<Voucher>(kVoucherByCodeSql, issued);
}

std::optional<AdminVoucherDetailDto> find_voucher_detail(AppState& state, const VoucherId& id) {
    auto pool = state.db_pool();
    const auto row = pool->optional(kDetailSql, id);
    if (!row) return std::nullopt;
    const db::Row& r = *row;
    AdminVoucherDetailDto detail{r.get<VoucherId>(0),
                                 r.get<IdNameRef<ProductId>>(1),
                                 r.get<SaleItemId>(2),
                                 r.get<std::int64_t>(3),
                                 r.get<std::int64_t>(4),
                                 r.get<VoucherStatus>(5),
                                 r.get<Time>(6),
                                 r.get<std::optional<Time>>(7),
                                 {},
                                 {}};
    detail.usages = pool->all<VoucherUsage>(
        "SELECT s.id, s.sequence_number, s.timestamp, s.transaction_type, sp.allocated_amount, "
        "json_object('id', u.id, 'name', u.name) "
        "FROM payments p JOIN sale_payments sp ON p.id = sp.payment_id JOIN sales s ON sp.sale_id = s.id "
        "JOIN users u ON s.cashier_id = u.id WHERE p.voucher_id = ? ORDER BY s.timestamp DESC",
        id);
    detail.events = pool->all<VoucherEvent>(
        "SELECT e.id, e.event_type, e.timestamp, json_object('id', u.id, 'name', u.name), e.old_expires_at, "
        "e.new_expires_at FROM voucher_events e JOIN users u ON u.id = e.user_id WHERE e.voucher_id = ? "
        "ORDER BY e.timestamp DESC",
        id);
    return detail;
}

void extend_voucher(AppState& state, const VoucherId& id, const ExtendVoucherDto& data) {
    const UserId user = acting_user(state);
    // Stored in UTC: the shown status compares the stored text with the UTC clock.
    std::optional<Time> new_expiry;
    if (data.newExpiresAt) new_expiry = data.newExpiresAt->utc();
    auto pool = state.db_pool();
    pool->transaction([&](db::Transaction& tx) {
        const VoucherEventId event(new_id());
        const Time now = Time::now();
        const auto old_expiry = tx.one<std::optional<Time>>("SELECT expires_at FROM vouchers WHERE id = ?", id);
        tx.exec(
            "UPDATE vouchers SET expires_at = ?, status = 'ACTIVE' WHERE id = ? AND status IN ('ACTIVE', 'EXPIRED')",
            new_expiry, id);
        tx.exec(
            "INSERT INTO voucher_events (id, voucher_id, event_type, user_id, timestamp, old_expires_at, "
            "new_expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            event, id, VoucherEventType::Extended, user, now, old_expiry, new_expiry);
    });
    const std::string expiry = new_expiry ? wire::dump(wire::write(NineNumberTime(*new_expiry))) : std::string("null");
    audit::log_audit_text(state, "VOUCHER_EXTENDED", audit::Severity::Warn,
                          R"({"newExpiresAt":)" + expiry + R"(,"voucherId":)" + nlohmann::json(id.value).dump() + "}");
}

void expire_voucher(AppState& state, const VoucherId& id) {
    const UserId user = acting_user(state);
    auto pool = state.db_pool();
    pool->transaction([&](db::Transaction& tx) {
        const VoucherEventId event(new_id());
        const Time now = Time::now();
        tx.exec("UPDATE vouchers SET status = ? WHERE id = ? AND status = ?", VoucherStatus::Expired, id,
                VoucherStatus::Active);
        // A voucher that does not exist fails here, on the event's foreign key.
        tx.exec("INSERT INTO voucher_events (id, voucher_id, event_type, user_id, timestamp) VALUES (?, ?, ?, ?, ?)",
                event, id, VoucherEventType::Expired, user, now);
    });
    audit::log_audit(state, "VOUCHER_EXPIRED", audit::Severity::Warn, {{"voucherId", id.value}});
}

cart::CartPayment redeem_voucher(AppState& state, const VoucherId& id, std::int64_t amount) {
    auto pool = state.db_pool();
    const Voucher voucher = pool->one<Voucher>(kVoucherByIdSql, id);
    if (amount < 1) throw AppError::validation("Částka k uplatnění musí být kladná.");
    if (voucher.status != VoucherStatus::Active)
        throw AppError::validation("Tento poukaz nelze použít (Stav: " + std::string(wire::enum_text(voucher.status)) +
                                   ")");
    if (voucher.expiresAt && *voucher.expiresAt < Time::now()) throw AppError::validation("Platnost poukazu vypršela.");
    if (amount > voucher.remainingValue)
        throw AppError::validation("Požadovaná částka překračuje zůstatek na poukazu.");
    audit::log_audit(state, "VOUCHER_REDEEMED", audit::Severity::Info,
                     {{"amount", amount}, {"voucherId", voucher.id.value}});
    return cart::CartPaymentVoucher{PaymentId(new_id()), amount, voucher.id, std::nullopt, std::nullopt};
}

}  // namespace pos::vouchers
