#include "cart/refund.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "cart/line_bounds.hpp"
#include "cart/queries.hpp"
#include "cart/refund_caps.hpp"
#include "crypto/uuid.hpp"
#include "customers/queries.hpp"
#include "db/db.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"

namespace pos::cart {

namespace {

void require_positive_amount(std::int64_t amount) {
    if (amount < 1) throw AppError::validation("Částka platby musí být kladná.");
}

bool blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void start_refund_mode(AppState& state, const std::optional<SaleId>& parent_sale_id) {
    const auto user = state.current_user();
    if (!user) throw AppError::auth_failed();
    const UserId user_id(user->id);
    auto pool = state.db_pool();
    // The receipt is checked before anything is discarded, and the discard and the new cart
    // commit together: a refused start leaves the cart as it was.
    std::optional<CartId> discarded;
    std::vector<UnrecordedCardPayment> unrecorded;
    pool->transaction([&](db::Transaction& tx) {
        std::optional<CustomerId> customer;
        if (parent_sale_id) {
            const auto sale = tx.optional<std::tuple<UserId, std::optional<CustomerId>>>(
                "SELECT cashier_id, customer_id FROM sales WHERE id = ?", *parent_sale_id);
            if (!sale) throw AppError::validation("Původní doklad nebyl nalezen.");
            // The screens offer a receipt's refund to a manager and to its own cashier only.
            if (user->role != UserRole::Manager && std::get<0>(*sale) != user_id) throw AppError::auth_failed();
            customer = std::get<1>(*sale);
        }
        if (auto old = tx.optional<CartId>("SELECT id FROM carts WHERE owner_id = ? AND status = 'ACTIVE'", user_id)) {
            refuse_discard_with_card_payout(tx.connection(), *old);
            unrecorded = delete_cart_rows(tx.connection(), *old, user_id);
            discarded = *old;
        }
        const CartId cart_id = get_or_create_active_cart_in(tx.connection(), user_id);
        tx.exec(
            "UPDATE carts SET transaction_type = 'REFUND', parent_sale_id = :parent, customer_id = :customer "
            "WHERE id = :id",
            db::arg(":parent", parent_sale_id), db::arg(":customer", customer), db::arg(":id", cart_id));
    });
    audit::log_audit(state, "REFUND_MODE_STARTED", audit::Severity::Warn,
                     {{"parentSaleId", parent_sale_id ? nlohmann::json(parent_sale_id->value) : nlohmann::json()}});
    if (discarded) log_unrecorded_card_money(state, *discarded, unrecorded, "REFUND_MODE_STARTED");
}

void cancel_refund_mode(AppState& state) {
    const UserId user(state.current_user_id());
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const auto unrecorded = pool->transaction([&](db::Transaction& tx) {
        refuse_discard_with_card_payout(tx.connection(), cart_id);
        return delete_cart_rows(tx.connection(), cart_id, user);
    });
    audit::log_audit(state, "REFUND_MODE_CANCELLED", audit::Severity::Info);
    log_unrecorded_card_money(state, cart_id, unrecorded, "REFUND_MODE_CANCELLED");
}

void add_refund_item_to_cart(AppState& state, const SaleItemId& sale_item_id, double quantity) {
    const UserId user(state.current_user_id());
    // A line of zero or fewer pieces would turn the refund into a sale.
    if (!(quantity > 0)) throw AppError::validation("Množství musí být kladné.");
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    // One write transaction: two requests for the same receipt line cannot both pass the cap.
    pool->transaction([&](db::Transaction& tx) {
        auto& c = tx.connection();
        refuse_line_change_with_card_in_flight(c, cart_id);
        const auto line = c.optional<
            std::tuple<CartItemType, std::optional<ProductId>, std::string, double, std::int64_t, double, SaleId>>(
            "SELECT item_type, product_id, name, quantity, unit_price_gross, tax_rate, sale_id FROM sale_items "
            "WHERE id = ?",
            sale_item_id);
        if (!line) throw AppError::validation("Položka účtenky nebyla nalezena.");
        const auto& [kind, product_id, name, own_quantity, unit_price, rate, sale_id] = *line;
        // Filed under another receipt, the pieces would never count as given back from this one.
        const CartHeader header = load_cart_header(c, cart_id);
        if (header.transaction_type != TransactionType::Refund || !header.parent_sale ||
            header.parent_sale->id != sale_id)
            throw AppError::validation(std::string(kOnlyAgainstReceipt));
        check_line_quantity(kind, quantity, unit_price);

        const LineKey key{product_id, name, unit_price};
        const auto in_cart = c.optional<std::tuple<CartItemId, double>>(
            "SELECT id, quantity FROM cart_items WHERE cart_id = :cart AND unit_price_gross = :price AND "
            "(CASE WHEN :product IS NULL THEN name = :name ELSE product_id = :product END) LIMIT 1",
            db::arg(":cart", cart_id), db::arg(":price", unit_price), db::arg(":product", product_id),
            db::arg(":name", name));
        // Identical lines of the receipt (and of the cart) count together: either may be the
        // one a piece is given back from.
        const double sold = receipt_line_quantity(c, sale_id, key).value_or(own_quantity);
        const double in_cart_quantity = cart_quantity(c, cart_id, key);
        const double refunded = refunded_quantity(c, sale_id, key);
        if (refunded + (in_cart_quantity + quantity) > sold)
            throw AppError::validation(over_quantity_message(sold, refunded, in_cart_quantity));

        if (in_cart) {
            check_line_quantity(kind, std::get<1>(*in_cart) + quantity, unit_price);
            c.exec("UPDATE cart_items SET quantity = quantity + ? WHERE id = ?", quantity, std::get<0>(*in_cart));
            return;
        }
        // The receipt line's own rate, as a value: what was sold at 12 % goes back at 12 %, also
        // once the manager has edited that rate to 10 % or deleted it.
        c.exec(
            "INSERT INTO cart_items (id, cart_id, item_type, product_id, name, unit_price_gross, quantity, tax_rate) "
            "VALUES (:id, :cart, :kind, :product, :name, :price, :quantity, :rate)",
            db::arg(":id", new_id()), db::arg(":cart", cart_id), db::arg(":kind", kind),
            db::arg(":product", product_id), db::arg(":name", name), db::arg(":price", unit_price),
            db::arg(":quantity", quantity), db::arg(":rate", rate));
    });
}

namespace {

struct ReceiptPayment {
    PaymentMethod method{};
    std::optional<VoucherId> voucher_id;
    std::optional<std::string> iban;
    std::optional<std::string> external_id;
};

// The receipt's payment a payout goes against, once the cart is a refund against that receipt
// and the amount fits what is left of the payment.
ReceiptPayment checked_receipt_payment(db::Connection& c, const CartId& cart_id, const CartHeader& header,
                                       const CreateSaleRefundPaymentDto& payment) {
    if (header.transaction_type != TransactionType::Refund || !header.parent_sale)
        throw AppError::validation(std::string(kOnlyAgainstReceipt));
    const auto original = c.optional<std::tuple<PaymentMethod, std::optional<VoucherId>, std::optional<std::string>,
                                                std::optional<std::string>, std::int64_t>>(
        "SELECT p.method, p.voucher_id, p.iban, p.external_id, sp.allocated_amount "
        "FROM payments p JOIN sale_payments sp ON sp.payment_id = p.id "
        "WHERE p.id = ? AND sp.sale_id = ?",
        payment.originalPaymentId, header.parent_sale->id);
    if (!original) throw AppError::validation(std::string(kPaymentNotOnReceipt));
    const auto& [method, voucher_id, iban, external_id, allocated] = *original;
    const std::int64_t taken =
        money::add(cart_amount(c, cart_id, payment.originalPaymentId), refunded_amount(c, payment.originalPaymentId));
    if (payment.amount.minor > money::sub(allocated, taken)) throw AppError::validation(std::string(kPayoutOverCap));
    return {method, voucher_id, iban, external_id};
}

}  // namespace

SaleRefundPayout check_sale_refund_payment(AppState& state, const CreateSaleRefundPaymentDto& payment) {
    const UserId user(state.current_user_id());
    require_positive_amount(payment.amount.minor);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    auto c = pool->acquire();
    const CartHeader header = load_cart_header(*c, cart_id);
    const ReceiptPayment original = checked_receipt_payment(*c, cart_id, header, payment);
    std::string description = c->one<std::string>(
        "SELECT COALESCE(NULLIF(trim(name), ''), ?2) FROM carts WHERE id = ?1", cart_id, header.parent_sale->name);
    return {cart_id, original.method, original.external_id, std::move(description)};
}

PaymentId record_sale_refund_payment(AppState& state, const SaleRefundPayout& payout,
                                     const CreateSaleRefundPaymentDto& payment,
                                     const std::optional<std::string>& card_refund_id) {
    // Only someone logged in pays out; the credit is moved in their name at the checkout.
    (void)state.current_user_id();
    auto pool = state.db_pool();
    return pool->transaction([&](db::Transaction& tx) {
        return record_sale_refund_payment_in(tx.connection(), payout, payment, card_refund_id);
    });
}

PaymentId record_sale_refund_payment_in(db::Connection& c, const SaleRefundPayout& payout,
                                        const CreateSaleRefundPaymentDto& payment,
                                        const std::optional<std::string>& card_refund_id,
                                        const std::optional<PaymentId>& given_id) {
    // A card payout stands in the cart only with the refund the card service made.
    if ((payout.method == PaymentMethod::Card) != card_refund_id.has_value())
        throw AppError::internal("Vratka na kartu bez vratky platební služby.");
    const PaymentId id = given_id.value_or(PaymentId(new_id()));
    // Checked again: another payout of the same payment may have come in meanwhile.
    const CartHeader header = load_cart_header(c, payout.cart_id);
    const ReceiptPayment original = checked_receipt_payment(c, payout.cart_id, header, payment);
    if (original.method != payout.method) throw AppError::validation(std::string(kPaymentNotOnReceipt));

    payments::RefundPaymentFields fields;
    fields.parent_payment_id = payment.originalPaymentId;
    fields.voucher_id = original.voucher_id;
    // A QR payout draws a symbol of its own: the receipt's is held by the receipt's payment.
    fields.iban = original.iban;
    if (original.method == PaymentMethod::Card) {
        fields.terminal_status = TerminalStatus::Paid;
        fields.external_id = card_refund_id;
    }
    check_payment_within_owed(c, payout.cart_id, original.method, payment.amount.minor);
    payments::insert_refund_payment(c, id, original.method, payment.amount.minor, fields);
    // The credit moves at the refund's checkout (credit_refund_payouts); the customer it will
    // go to must be there now.
    if (original.method == PaymentMethod::Credit)
        payments::require_credit_customer(header.customer ? std::optional<CustomerId>(header.customer->id)
                                                          : std::nullopt);
    c.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", payout.cart_id, id);
    return id;
}

PaymentId add_free_refund_payment_to_cart(AppState& state, const CreateFreeRefundPaymentDto& payment) {
    const UserId user(state.current_user_id());
    PaymentMethod method = PaymentMethod::Cash;
    std::int64_t amount = 0;
    payments::RefundPaymentFields fields;
    if (const auto* cash = std::get_if<FreeRefundPaymentCash>(&payment)) {
        amount = cash->amount.minor;
    } else if (const auto* credit = std::get_if<FreeRefundPaymentCredit>(&payment)) {
        method = PaymentMethod::Credit;
        amount = credit->amount.minor;
    } else {
        const auto& qr = std::get<FreeRefundPaymentQr>(payment);
        method = PaymentMethod::Qr;
        amount = qr.amount.minor;
        // Blank symbols of two payouts would clash; the sale detail needs one on every QR payment.
        if (!blank(qr.vs)) fields.vs = qr.vs;
        fields.iban = qr.iban;
        fields.message = qr.message;
    }
    require_positive_amount(amount);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const PaymentId id(new_id());
    pool->transaction([&](db::Transaction& tx) {
        check_payment_within_owed(tx.connection(), cart_id, method, amount);
        payments::insert_refund_payment(tx.connection(), id, method, amount, fields);
        add_payment_to_cart(tx.connection(), cart_id, id, user);
    });
    return id;
}

}  // namespace pos::cart
