#include "payments/commands.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "db/db.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"

namespace pos::payments {

namespace {

constexpr std::string_view kSaleNotFound = "Doklad, ke kterému se má platba přiřadit, nebyl nalezen.";
constexpr std::string_view kAgainstSign =
    "Přiřazená částka musí mít znaménko dokladu: u prodeje kladné, u vratky záporné.";
constexpr std::string_view kPastTotal = "Přiřazené platby by přesáhly celkovou částku dokladu.";
constexpr std::string_view kOnePaymentOneSale =
    "Každá platba musí být celou svou částkou přiřazena právě jednomu dokladu.";
constexpr std::string_view kVoucherAtCheckout = "Platba poukazem se přijímá jen v košíku.";
constexpr std::string_view kNegativePayment = "Částka platby nesmí být záporná.";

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
                insert_payment(c, p.id, PaymentMethod::Cash, p.amount.minor, at, std::nullopt, std::nullopt);
            else if constexpr (std::is_same_v<P, PaymentCredit>)
                insert_payment(c, p.id, PaymentMethod::Credit, p.amount.minor, at, std::nullopt, std::nullopt);
            else if constexpr (std::is_same_v<P, PaymentQr>)
                // The record's symbol gives way to a drawn one, as at the register.
                insert_payment(c, p.id, PaymentMethod::Qr, p.amount.minor, at, std::nullopt, p.qrStatus);
            else if constexpr (std::is_same_v<P, PaymentVoucher>)
                insert_payment(c, p.id, PaymentMethod::Voucher, p.amount.minor, at, p.voucherId, std::nullopt);
            else insert_card_payment(c, p.id, p.amount.minor, at, p.terminalStatus, p.externalId);
        },
        static_cast<const Payment::variant&>(payment));
}

// As checkout leaves payments: each record of the call belongs to exactly one sale, in its whole
// amount (the sign is the sale's), and an allocation names a record of the same call, since a
// stored payment is a cart's or a sale's already. A voucher's balance moves only at checkout,
// so a voucher payment is taken there alone.
void check_records(const std::vector<Payment>& payments, const std::vector<SalePayment>& sale_payments) {
    std::map<std::string, std::pair<std::int64_t, int>> records;  // id -> amount, allocations
    for (const auto& p : payments) {
        if (std::holds_alternative<PaymentVoucher>(static_cast<const Payment::variant&>(p)))
            throw AppError::validation(std::string(kVoucherAtCheckout));
        std::visit(
            [&](const auto& v) {
                // A payment row holds what changed hands; a refund's sign is its allocation's.
                if (v.amount.minor < 0) throw AppError::validation(std::string(kNegativePayment));
                records[v.id.value] = {v.amount.minor, 0};
            },
            static_cast<const Payment::variant&>(p));
    }
    for (const auto& a : sale_payments) {
        auto it = records.find(a.paymentId.value);
        const std::int64_t amount = a.allocatedAmount.minor;
        if (it == records.end() || ++it->second.second > 1 ||
            (amount != it->second.first && -amount != it->second.first))
            throw AppError::validation(std::string(kOnePaymentOneSale));
    }
    for (const auto& [id, record] : records)
        if (record.second != 1) throw AppError::validation(std::string(kOnePaymentOneSale));
}

// A sale's allocations are what was paid towards it: a numbered document must not be paid past
// its total, nor have money taken off it, after the fact. Checked against what the sale holds
// already, the allocations of this call before it included.
void check_allocation(db::Connection& c, const SalePayment& a) {
    const auto sale = c.optional<std::tuple<TransactionType, std::int64_t, std::int64_t>>(
        "SELECT s.transaction_type, s.total_amount, "
        "(SELECT COALESCE(SUM(sp.allocated_amount), 0) FROM sale_payments sp WHERE sp.sale_id = s.id) "
        "FROM sales s WHERE s.id = ?",
        a.saleId);
    if (!sale) throw AppError::validation(std::string(kSaleNotFound));
    const auto& [type, total, allocated] = *sale;
    const std::int64_t amount = a.allocatedAmount.minor;
    const std::int64_t after = money::add(allocated, amount);
    if (type == TransactionType::Refund) {
        if (amount > 0) throw AppError::validation(std::string(kAgainstSign));
        if (after < total) throw AppError::validation(std::string(kPastTotal));
    } else {
        if (amount < 0) throw AppError::validation(std::string(kAgainstSign));
        if (after > total) throw AppError::validation(std::string(kPastTotal));
    }
}

nlohmann::json audit_details(const std::vector<Payment>& payments, const std::vector<SalePayment>& sale_payments) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& p : payments)
        std::visit(
            [&](const auto& v) {
                records.push_back(
                    {{"method", std::string(wire::tag_of(p))}, {"paymentId", v.id.value}, {"amount", v.amount}});
            },
            static_cast<const Payment::variant&>(p));
    nlohmann::json allocations = nlohmann::json::array();
    for (const auto& a : sale_payments)
        allocations.push_back(
            {{"saleId", a.saleId}, {"paymentId", a.paymentId.value}, {"allocatedAmount", a.allocatedAmount}});
    return {{"payments", std::move(records)},
            {"paymentsCount", payments.size()},
            {"salePayments", std::move(allocations)},
            {"salePaymentsCount", sale_payments.size()}};
}

}  // namespace

void add_payments(AppState& state, const std::vector<Payment>& payments,
                  const std::vector<SalePayment>& sale_payments) {
    check_records(payments, sale_payments);
    const nlohmann::json details = audit_details(payments, sale_payments);
    auto pool = state.db_pool();
    // All records of the call or none.
    pool->transaction([&](db::Transaction& tx) {
        for (const auto& p : payments) insert_record(tx.connection(), p);
        for (const auto& a : sale_payments) {
            check_allocation(tx.connection(), a);
            tx.exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?1, ?2, ?3)", a.saleId,
                    a.paymentId, a.allocatedAmount.minor);
        }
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
