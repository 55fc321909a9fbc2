#include "payments/commands.hpp"

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"

namespace pos::payments {

namespace {

const Time& stored_time(const NineNumberTime& t) {
    // Stored as RFC 3339 text with its own offset; a year or an offset that text cannot hold
    // is no time the records could be read back with.
    if (!t.rfc3339_expressible) throw db::invalid_data("Čas platby nelze zapsat ve tvaru RFC 3339.");
    return t;
}

void insert_record(db::Connection& c, const Payment& payment) {
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            const Time& at = stored_time(p.timestamp);
            if constexpr (std::is_same_v<P, PaymentCash>)
                insert_payment(c, p.id, PaymentMethod::Cash, p.amount, at, std::nullopt, std::nullopt);
            else if constexpr (std::is_same_v<P, PaymentCredit>)
                insert_payment(c, p.id, PaymentMethod::Credit, p.amount, at, std::nullopt, std::nullopt);
            else if constexpr (std::is_same_v<P, PaymentQr>)
                // The record's symbol gives way to a drawn one, as at the register.
                insert_payment(c, p.id, PaymentMethod::Qr, p.amount, at, std::nullopt, p.qrStatus);
            else if constexpr (std::is_same_v<P, PaymentVoucher>)
                insert_payment(c, p.id, PaymentMethod::Voucher, p.amount, at, p.voucherId, std::nullopt);
            else insert_card_payment(c, p.id, p.amount, at, p.terminalStatus, p.externalId);
        },
        static_cast<const Payment::variant&>(payment));
}

}  // namespace

void add_payments(AppState& state, const std::vector<Payment>& payments,
                  const std::vector<SalePayment>& sale_payments) {
    const nlohmann::json details = {{"paymentsCount", payments.size()}, {"salePaymentsCount", sale_payments.size()}};
    auto pool = state.db_pool();
    // All records of the call or none.
    pool->transaction([&](db::Transaction& tx) {
        for (const auto& p : payments) insert_record(tx.connection(), p);
        for (const auto& a : sale_payments)
            tx.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?1, ?2, ?3)", a.saleId,
                    a.paymentId, a.allocatedAmount);
    });
    audit::log_audit(state, "PAYMENTS_ADDED", audit::Severity::Info, details);
}

PaymentStatusResponse get_payment_status(AppState& state, const PaymentId& payment_id) {
    auto pool = state.db_pool();
    auto [status, message] = pool->one<std::tuple<std::optional<TerminalStatus>, std::optional<std::string>>>(
        "SELECT terminal_status, message FROM payments WHERE id = ?", payment_id);
    if (!status) throw AppError::internal("Platba nemá stav terminálu");
    return {*status, std::move(message)};
}

}  // namespace pos::payments
