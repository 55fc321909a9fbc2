#include "sales/detail.hpp"

#include <string>
#include <utility>

#include "base/app_error.hpp"
#include "models/sql_types.hpp"
#include "state/app_state.hpp"

namespace pos::sales {

namespace {

ProductId required_product(const db::Row& r, int column) {
    auto product = r.get<std::optional<ProductId>>(column);
    if (!product) throw AppError::internal("Missing product_id");
    return std::move(*product);
}

SaleItem read_item(const db::Row& r) {
    const auto kind = r.get<SaleItemType>(2);
    SaleItemId id = r.get<SaleItemId>(0);
    SaleId sale = r.get<SaleId>(1);
    std::string name = r.get<std::string>(4);
    const auto quantity = r.get<double>(5);
    const auto price = r.get<std::int64_t>(6);
    const auto rate = r.get<double>(7);
    switch (kind) {
        case SaleItemType::Product:
            return SaleItemProduct{
                std::move(id), std::move(sale), required_product(r, 3), std::move(name), quantity, price, rate};
        case SaleItemType::Voucher:
            return SaleItemVoucher{
                std::move(id), std::move(sale), std::move(name), required_product(r, 3), quantity, price, rate};
        case SaleItemType::Manual: break;
    }
    return SaleItemManual{std::move(id), std::move(sale), std::move(name), quantity, price, rate};
}

template <class T>
T required(std::optional<T> value, const char* message) {
    if (!value) throw AppError::internal(message);
    return std::move(*value);
}

// Columns: id, method, amount, allocated, time, voucher, qr status, vs, terminal status,
// external id, message, parent payment, what reversals took back. Only the method's own columns
// are taken.
SalePaymentDetail read_payment(const db::Row& r) {
    PaymentId id = r.get<PaymentId>(0);
    const auto method = r.get<PaymentMethod>(1);
    const auto amount = r.get<std::int64_t>(2);
    const auto allocated = r.get<std::int64_t>(3);
    Time at = r.get<Time>(4);
    auto parent = r.get<std::optional<PaymentId>>(11);
    switch (method) {
        case PaymentMethod::Card: {
            auto external = required(r.get<std::optional<std::string>>(9), "Card payment must have external_id");
            auto status = required(r.get<std::optional<TerminalStatus>>(8), "Card payment must have terminal_status");
            return SalePaymentCard{std::move(id),
                                   amount,
                                   allocated,
                                   at,
                                   std::move(parent),
                                   std::move(external),
                                   r.get<std::optional<std::string>>(10),
                                   status};
        }
        case PaymentMethod::Qr: {
            auto status = required(r.get<std::optional<QrStatus>>(6), "QR payment must have qr_status");
            auto vs = required(r.get<std::optional<std::string>>(7), "QR payment must have vs");
            return SalePaymentQr{std::move(id),     amount, allocated,     at,
                                 std::move(parent), status, std::move(vs), r.get<std::int64_t>(12)};
        }
        case PaymentMethod::Voucher:
            return SalePaymentVoucher{
                std::move(id),
                amount,
                allocated,
                at,
                std::move(parent),
                required(r.get<std::optional<VoucherId>>(5), "Voucher payment must have a voucher_id")};
        case PaymentMethod::Credit: return SalePaymentCredit{std::move(id), amount, allocated, at, std::move(parent)};
        case PaymentMethod::Cash: break;
    }
    return SalePaymentCash{std::move(id), amount, allocated, at, std::move(parent)};
}

}  // namespace

std::optional<SaleDetail> load_sale_detail(db::Pool& pool, const SaleId& id) {
    const auto header = pool.optional(
        "SELECT s.id, s.sequence_number, s.timestamp, s.total_amount, s.transaction_type, s.notes, "
        "CASE WHEN p.id IS NULL THEN NULL ELSE json_object('id', p.id, 'name', p.sequence_number) END, "
        "json_object('id', u.id, 'name', u.name), json_object('id', c.id, 'name', c.sequence_number), "
        "CASE WHEN cu.id IS NULL THEN NULL ELSE json_object('id', cu.id, 'name', "
        "trim(COALESCE(cu.given_name, '') || ' ' || COALESCE(cu.family_name, ''))) END "
        "FROM sales s JOIN users u ON u.id = s.cashier_id JOIN closures c ON c.id = s.closure_id "
        "LEFT JOIN sales p ON p.id = s.parent_sale_id LEFT JOIN customers cu ON cu.id = s.customer_id "
        "WHERE s.id = ?",
        id);
    if (!header) return std::nullopt;
    const db::Row& h = *header;
    SaleDetail sale;
    sale.id = h.get<SaleId>(0);
    sale.sequenceNumber = h.get<std::string>(1);
    sale.timestamp = h.get<Time>(2);
    sale.totalAmount = h.get<std::int64_t>(3);
    sale.transactionType = h.get<TransactionType>(4);
    sale.notes = h.get<std::optional<std::string>>(5);
    sale.parentSale = h.get<std::optional<IdNameRef<SaleId>>>(6);
    sale.cashier = h.get<IdNameRef<UserId>>(7);
    sale.closure = h.get<IdNameRef<ClosureId>>(8);
    sale.customer = h.get<std::optional<IdNameRef<CustomerId>>>(9);

    // In the order the lines were sold (the receipt's order), whichever index the lookup takes.
    for (const auto& r : pool.query("SELECT id, sale_id, item_type, product_id, name, quantity, unit_price_gross, "
                                    "tax_rate FROM sale_items WHERE sale_id = ? ORDER BY rowid",
                                    id))
        sale.items.push_back(read_item(r));
    // A card payment the terminal has not taken (or a card refund, which has no terminal
    // status) is left out with its allocation.
    for (const auto& r : pool.query(
             "SELECT p.id, p.method, p.amount, sp.allocated_amount, p.timestamp, p.voucher_id, p.qr_status, p.vs, "
             "p.terminal_status, p.external_id, p.message, p.parent_payment_id, "
             "(SELECT COALESCE(-SUM(m.amount), 0) FROM bank_transaction_matches m JOIN bank_reversals r "
             "ON r.reversal_id = m.bank_transaction_id AND r.reversal_account = m.bank_transaction_account "
             "WHERE m.payment_id = p.id) "
             "FROM payments p JOIN sale_payments sp ON sp.payment_id = p.id "
             "WHERE sp.sale_id = ? AND (p.method != 'CARD' OR p.terminal_status = 'PAID')",
             id))
        sale.payments.push_back(read_payment(r));
    for (auto& [ref_id, number, type] : pool.all<std::tuple<SaleId, std::string, TransactionType>>(
             "SELECT id, sequence_number, transaction_type FROM sales WHERE parent_sale_id = ? ORDER BY timestamp DESC",
             id))
        sale.childSales.push_back({std::move(ref_id), std::move(number), type});
    // The status as stored: this list shows what the sale issued, not whether it still pays.
    for (auto& [voucher_id, code, name, initial, remaining, rate, status] :
         pool.all<std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, double, VoucherStatus>>(
             "SELECT v.id, v.code, p.name, v.initial_value, v.remaining_value, CAST(v.tax_rate AS REAL), v.status "
             "FROM vouchers v JOIN sale_items si ON si.id = v.issued_sale_item_id "
             "JOIN products p ON p.id = v.product_id WHERE si.sale_id = ?",
             id))
        sale.issuedVouchers.push_back(
            {std::move(voucher_id), std::move(code), std::move(name), initial, remaining, rate, status});
    return sale;
}

std::optional<SaleDetail> find_sale_detail(AppState& state, const SaleId& id) {
    auto pool = state.db_pool();
    return load_sale_detail(*pool, id);
}

}  // namespace pos::sales
