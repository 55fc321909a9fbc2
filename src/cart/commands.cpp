#include "cart/commands.hpp"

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
#include "db/db.hpp"
#include "events/customer_display.hpp"
#include "models/card_attempt_state.hpp"
#include "models/card_in_flight.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"

template <>
struct pos::db::FromRow<pos::cart::ParkedCartDto> {
    static pos::cart::ParkedCartDto read(const Row& r) {
        return {r.get<CartId>(0), r.get<std::optional<IdNameRef<UserId>>>(1), r.get<std::string>(2),
                r.get<std::int64_t>(3), r.get<std::int64_t>(4)};
    }
};

namespace pos::cart {

namespace {

constexpr const char* kOwnCartHoldsPayment =
    "Ve vašem košíku je platba. Než převezmete jiný košík, platbu ve svém košíku odeberte nebo dokončete.";

UserId logged_in(const AppState& state) { return UserId(state.current_user_id()); }

// Adds one piece of a catalogue item or fixed-price voucher: raises the line there is, or
// starts one priced from the catalogue.
// The look and the write under one write lock: scans of one product sent at once would each find
// no line and each start one.
void add_item_to_cart(db::Pool& pool, const CartId& cart_id, const ProductId& product_id, CartItemType kind) {
    pool.transaction([&](db::Transaction& tx) {
        refuse_line_change_with_card_in_flight(tx.connection(), cart_id);
        const auto line = tx.optional<std::tuple<CartItemId, double, std::int64_t>>(
            "SELECT ci.id, ci.quantity, COALESCE(ci.unit_price_gross, p.price_gross) FROM cart_items ci "
            "JOIN products p ON p.id = ci.product_id WHERE ci.cart_id = ? AND ci.product_id = ? AND ci.item_type = ? "
            "LIMIT 1",
            cart_id, product_id, kind);
        if (line) {
            const auto& [id, quantity, unit_price] = *line;
            check_line_quantity(kind, quantity + 1.0, unit_price);
            tx.exec("UPDATE cart_items SET quantity = quantity + 1.0 WHERE id = ?", id);
            return;
        }
        tx.exec("INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity) VALUES (?, ?, ?, ?, 1.0)",
                new_id(), cart_id, kind, product_id);
    });
}

// Only a line of the user's own ACTIVE cart: the id of another cart's line reads as unknown.
void delete_own_line(db::Pool& pool, const UserId& user, const CartItemId& item_id) {
    pool.transaction([&](db::Transaction& tx) {
        const auto cart_id = tx.optional<CartId>(
            "SELECT c.id FROM cart_items ci JOIN carts c ON c.id = ci.cart_id "
            "WHERE ci.id = ? AND c.owner_id = ? AND c.status = 'ACTIVE'",
            item_id, user);
        if (!cart_id) return;
        refuse_line_change_with_card_in_flight(tx.connection(), *cart_id);
        tx.exec("DELETE FROM cart_items WHERE id = ?", item_id);
    });
}

std::int64_t request_amount(const CreatePaymentDto& payment) {
    return std::visit([](const auto& p) { return p.amount.minor; },
                      static_cast<const CreatePaymentDto::variant&>(payment));
}

}  // namespace

Cart find_cart(AppState& state) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId id = get_or_create_active_cart(*pool, user);
    auto c = pool->acquire();
    return load_cart(*c, id);
}

void add_product_to_cart(AppState& state, const ProductId& product_id) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    // As a PRODUCT line a voucher would be paid for and never issued. An id that names no
    // product is left to the line's foreign key.
    if (pool->optional<ProductType>("SELECT type FROM products WHERE id = ?", product_id) == ProductType::Voucher)
        throw AppError::validation("Poukaz přidejte jako poukaz, ne jako zboží.");
    add_item_to_cart(*pool, cart_id, product_id, CartItemType::Product);
}

void add_voucher_to_cart(AppState& state, const ProductId& product_id, std::optional<Money> price_gross) {
    const UserId user = logged_in(state);
    if (price_gross && price_gross->minor < 0) throw AppError::validation("Cena poukazu nesmí být záporná.");
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const bool variable =
        pool->one<bool>("SELECT is_variable_price FROM products WHERE id = ? AND type = 'VOUCHER' LIMIT 1", product_id);
    if (!variable) {
        add_item_to_cart(*pool, cart_id, product_id, CartItemType::Voucher);
        return;
    }
    // Every variable-price voucher is a line of its own, so vouchers of different values stay
    // apart; without a price the line is priced from the catalogue.
    pool->transaction([&](db::Transaction& tx) {
        refuse_line_change_with_card_in_flight(tx.connection(), cart_id);
        tx.exec(
            "INSERT INTO cart_items (id, cart_id, item_type, product_id, quantity, unit_price_gross) "
            "VALUES (:id, :cart_id, 'VOUCHER', :product_id, 1.0, :price)",
            db::arg(":id", new_id()), db::arg(":cart_id", cart_id), db::arg(":product_id", product_id),
            db::arg(":price", price_gross));
    });
}

void add_manual_to_cart(AppState& state, const wire::LineName& name, Money unit_price_gross, const TaxId& tax_id) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    pool->transaction([&](db::Transaction& tx) {
        refuse_line_change_with_card_in_flight(tx.connection(), cart_id);
        tx.exec(
            "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, tax_id, quantity) "
            "VALUES (:id, :cart_id, 'MANUAL', :name, :price, :tax_id, 1.0)",
            db::arg(":id", new_id()), db::arg(":cart_id", cart_id), db::arg(":name", name),
            db::arg(":price", unit_price_gross), db::arg(":tax_id", tax_id));
    });
}

void update_cart_quantity(AppState& state, const CartItemId& item_id, double quantity) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    if (quantity <= 0) {
        delete_own_line(*pool, user, item_id);
        return;
    }
    pool->transaction([&](db::Transaction& tx) {
        const auto line = tx.optional<std::tuple<CartItemType, CartId, TransactionType, std::optional<SaleId>,
                                                 std::optional<ProductId>, std::string, std::int64_t, std::int64_t>>(
            "SELECT ci.item_type, c.id, c.transaction_type, c.parent_sale_id, ci.product_id, COALESCE(ci.name, ''), "
            "COALESCE(ci.unit_price_gross, 0), COALESCE(ci.unit_price_gross, p.price_gross, 0) "
            "FROM cart_items ci JOIN carts c ON c.id = ci.cart_id LEFT JOIN products p ON p.id = ci.product_id "
            "WHERE ci.id = :id AND c.owner_id = :owner AND c.status = 'ACTIVE'",
            db::arg(":id", item_id), db::arg(":owner", user));
        if (!line) return;
        const auto& [kind, cart_id, type, parent, product_id, name, unit_price, shown_price] = *line;
        refuse_line_change_with_card_in_flight(tx.connection(), cart_id);
        check_line_quantity(kind, quantity, shown_price);
        if (type == TransactionType::Refund && parent) {
            // Counted as the add counts: what went back already and the cart's other lines of
            // the same receipt line count against it too.
            const LineKey key{product_id, name, unit_price};
            const auto sold = receipt_line_quantity(tx.connection(), *parent, key);
            if (sold && refunded_quantity(tx.connection(), *parent, key) +
                                (cart_quantity(tx.connection(), cart_id, key, item_id) + quantity) >
                            *sold)
                throw AppError::validation(std::string(kQuantityOverReceipt));
        }
        tx.exec("UPDATE cart_items SET quantity = ? WHERE id = ?", quantity, item_id);
    });
}

void remove_cart_item(AppState& state, const CartItemId& item_id) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    delete_own_line(*pool, user, item_id);
}

void set_cart_customer(AppState& state, const CustomerId& customer_id) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    pool->transaction([&](db::Transaction& tx) {
        check_credit_stays_with_customer(tx.connection(), cart_id, customer_id);
        tx.exec("UPDATE carts SET customer_id = ? WHERE id = ?", customer_id, cart_id);
    });
}

void remove_cart_customer(AppState& state) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    pool->transaction([&](db::Transaction& tx) {
        check_credit_stays_with_customer(tx.connection(), cart_id, std::nullopt);
        tx.exec("UPDATE carts SET customer_id = NULL WHERE id = ?", cart_id);
    });
}

PaymentId add_cart_payment(AppState& state, const CreatePaymentDto& payment) {
    const UserId user = logged_in(state);
    // Alternatives stand in the order of PaymentMethod.
    const auto method = static_cast<PaymentMethod>(payment.index());
    // A card payment carries the terminal's status; one entered by hand would never count as
    // paid and would make the cart unreadable.
    if (method == PaymentMethod::Card)
        throw AppError::validation("Platbu kartou lze přijmout jen přes platební terminál.");
    // A negative credit payment would make credit from nothing, a negative voucher payment top
    // the voucher up.
    const std::int64_t amount = request_amount(payment);
    if (amount < 1) throw AppError::validation("Částka platby musí být kladná.");
    std::optional<VoucherId> voucher_id;
    if (const auto* v = std::get_if<CreatePaymentVoucher>(&payment)) voucher_id = v->voucherId;

    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const PaymentId id(new_id());
    pool->transaction([&](db::Transaction& tx) {
        check_payment_within_owed(tx.connection(), cart_id, method, amount);
        payments::insert_payment(tx.connection(), id, method, amount, Time::now(), voucher_id, std::nullopt);
        add_payment_to_cart(tx.connection(), cart_id, id, user);
    });
    return id;
}

void remove_cart_payment(AppState& state, const PaymentId& payment_id) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const auto unrecorded = pool->transaction([&](db::Transaction& tx) {
        // A card payment waiting on the terminal leaves the cart only through its cancellation,
        // which the card service must accept: dropped here, it could still be paid.
        if (auto pending = tx.optional<std::int64_t>(
                "SELECT p.amount FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
                "WHERE cp.cart_id = ? AND cp.payment_id = ? AND p.method = 'CARD' AND p.terminal_status = 'PENDING'",
                cart_id, payment_id))
            throw AppError::validation(
                CardInFlight{CardInFlight::What::PendingPayment, *pending, std::nullopt}.refusal());
        tx.exec("DELETE FROM cart_payments WHERE payment_id = ? AND cart_id = ?", payment_id, cart_id);
        // Released even when it was not this cart's: the release leaves a payment alone while
        // another cart or a sale holds it.
        return remove_cart_payment_row(tx.connection(), payment_id, user, cart_id);
    });
    if (unrecorded) log_unrecorded_card_money(state, cart_id, {*unrecorded}, "PAYMENT_REMOVED");
}

void clear_cart(AppState& state) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    const CartId cart_id = get_or_create_active_cart(*pool, user);
    const auto unrecorded = pool->transaction([&](db::Transaction& tx) {
        refuse_discard_with_card_payout(tx.connection(), cart_id);
        return delete_cart_rows(tx.connection(), cart_id, user);
    });
    audit::log_audit(state, "CART_CLEARED", audit::Severity::Info);
    log_unrecorded_card_money(state, cart_id, unrecorded, "CART_CLEARED");
}

void park_active_cart(AppState& state) {
    const UserId user = logged_in(state);
    auto pool = state.db_pool();
    pool->exec("UPDATE carts SET status = 'PARKED' WHERE owner_id = ? AND status = 'ACTIVE'", user);
    events::send_customer_display_clear(state);
    audit::log_audit(state, "CART_PARKED", audit::Severity::Info);
}

std::vector<ParkedCartDto> get_parked_carts(AppState& state) {
    auto pool = state.db_pool();
    // Every line counts here, each at its own price when it has one, else at the catalogue's
    // current price; the quantity sum drops its fraction.
    return pool->all<ParkedCartDto>(
        "SELECT c.id, CASE WHEN u.id IS NULL THEN NULL ELSE json_object('id', u.id, 'name', u.name) END, "
        "c.created_at, "
        "CAST(COALESCE(SUM(ci.quantity), 0) AS INTEGER), "
        "COALESCE(SUM(CAST(ROUND(COALESCE(ci.unit_price_gross, p.price_gross) * ci.quantity) AS INTEGER)), 0) "
        "FROM carts c LEFT JOIN users u ON u.id = c.owner_id "
        "LEFT JOIN cart_items ci ON ci.cart_id = c.id LEFT JOIN products p ON p.id = ci.product_id "
        "WHERE c.status = 'PARKED' GROUP BY c.id ORDER BY c.created_at DESC, c.id DESC");
}

void take_over_cart(AppState& state, const CartId& cart_id) {
    const UserId taker = logged_in(state);
    auto pool = state.db_pool();
    pool->transaction([&](db::Transaction& tx) {
        // The taker's own active cart makes room first, so one owner never holds two.
        if (auto own = tx.optional<CartId>("SELECT id FROM carts WHERE owner_id = ? AND status = 'ACTIVE'", taker)) {
            // One that waits for the card service keeps its row too: what the service makes
            // for it is recorded there.
            static const std::string kHoldsSomething =
                "SELECT EXISTS (SELECT 1 FROM cart_items WHERE cart_id = ?1) "
                "OR EXISTS (" +
                open_attempts_sql("1", "AND a.cart_id = ?1") + ")";
            if (tx.one<bool>(kHoldsSomething, *own)) tx.exec("UPDATE carts SET status = 'PARKED' WHERE id = ?", *own);
            else if (tx.one<std::int64_t>("SELECT COUNT(*) FROM cart_payments WHERE cart_id = ?", *own) > 0)
                // Neither parked (nothing to sell) nor dropped (the money in it would be lost).
                throw AppError::validation(kOwnCartHoldsPayment);
            else tx.exec("DELETE FROM carts WHERE id = ?", *own);
        }
        if (tx.exec("UPDATE carts SET status = 'ACTIVE', owner_id = ? WHERE id = ? AND status = 'PARKED'", taker,
                    cart_id) == 0)
            throw AppError::validation("Zaparkovaný košík nebyl nalezen.");
    });
    audit::log_audit(state, "CART_TAKEN_OVER", audit::Severity::Info, {{"cartId", cart_id.value}});
}

}  // namespace pos::cart
