#include "cart/queries.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "audit/audit.hpp"

#include "base/app_error.hpp"
#include "crypto/uuid.hpp"
#include "customers/queries.hpp"
#include "db/db.hpp"
#include "models/card_in_flight.hpp"
#include "models/card_service_reach.hpp"
#include "models/money.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"

namespace pos::cart {

namespace {

constexpr std::string_view kFindActiveSql = "SELECT id FROM carts WHERE status = 'ACTIVE' AND owner_id = ?";

CartItem read_line(const db::Row& r) {
    const auto kind = r.get<CartItemType>(0);
    CartItemId id = r.get<CartItemId>(1);
    std::string name = r.get<std::string>(2);
    const auto product = r.get<std::optional<ProductId>>(3);
    const auto quantity = r.get<double>(4);
    const auto rate = r.get<double>(5);
    const auto unit = r.get<std::int64_t>(6);
    const auto total = r.get<std::int64_t>(7);
    if (kind == CartItemType::Manual)
        return CartItemManual{std::move(id), std::move(name), quantity, rate, total, unit};
    if (!product) throw AppError::internal("Missing product_id");
    if (kind == CartItemType::Product)
        return CartItemProduct{std::move(id), std::move(name), *product, quantity, rate, total, unit};
    return CartItemVoucher{std::move(id), std::move(name), *product, quantity, rate, unit, total};
}

CartPayment read_payment(const db::Row& r) {
    PaymentId id = r.get<PaymentId>(0);
    const auto method = r.get<PaymentMethod>(1);
    const auto amount = r.get<std::int64_t>(2);
    auto parent = r.get<std::optional<PaymentId>>(4);
    const auto original = r.get<std::optional<std::int64_t>>(5);
    switch (method) {
        case PaymentMethod::Cash: return CartPaymentCash{std::move(id), amount, std::move(parent), original};
        case PaymentMethod::Credit: return CartPaymentCredit{std::move(id), amount, std::move(parent), original};
        case PaymentMethod::Qr:
            return CartPaymentQr{std::move(id),
                                 amount,
                                 std::move(parent),
                                 original,
                                 r.get<std::optional<std::string>>(6),
                                 r.get<std::optional<std::string>>(7),
                                 r.get<std::optional<std::string>>(8)};
        case PaymentMethod::Card: {
            const auto status = r.get<std::optional<TerminalStatus>>(9);
            if (!status) throw AppError::internal("Missing terminal_status for CARD");
            auto external_id = r.get<std::optional<std::string>>(10);
            if (!external_id) throw AppError::internal("Missing external_id for CARD");
            return CartPaymentCard{std::move(id),
                                   amount,
                                   std::move(parent),
                                   original,
                                   *status,
                                   std::move(*external_id),
                                   r.get<std::optional<std::string>>(8)};
        }
        case PaymentMethod::Voucher: {
            auto voucher = r.get<std::optional<VoucherId>>(3);
            if (!voucher) throw AppError::internal("Missing voucher_id");
            return CartPaymentVoucher{std::move(id), amount, std::move(*voucher), std::move(parent), original};
        }
    }
    throw AppError::internal("Unknown payment method");
}

// A card payment counts once the terminal has reported it paid; every other one as soon as it
// is reserved.
bool counts_as_paid(const CartPayment& p) {
    if (const auto* card = std::get_if<CartPaymentCard>(&p)) return card->terminalStatus == TerminalStatus::Paid;
    return true;
}

std::int64_t amount_of(const CartPayment& p) {
    return std::visit([](const auto& v) { return v.amount; }, static_cast<const CartPayment::variant&>(p));
}

std::int64_t total_of(const CartItem& i) {
    return std::visit([](const auto& v) { return v.totalPriceGross; }, static_cast<const CartItem::variant&>(i));
}

}  // namespace

CartId get_or_create_active_cart_in(db::Connection& tx, const UserId& owner) {
    if (auto id = tx.optional<CartId>(kFindActiveSql, owner)) return *id;
    const CartId id(new_id());
    tx.exec(
        "INSERT INTO carts (id, owner_id, status, transaction_type, created_at, updated_at) "
        "VALUES (?1, ?2, 'ACTIVE', 'SALE', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
        id, owner);
    return id;
}

CartId get_or_create_active_cart(db::Pool& pool, const UserId& owner) {
    if (auto id = pool.optional<CartId>(kFindActiveSql, owner)) return *id;
    return pool.transaction([&](db::Transaction& tx) { return get_or_create_active_cart_in(tx.connection(), owner); });
}

std::vector<CartCardAttempt> open_card_attempts(db::Connection& c, const CartId& cart_id) {
    const auto rows = c.query(kCartOpenAttemptsSql, cart_id);
    std::vector<CartCardAttempt> out;
    if (rows.empty()) return out;
    const std::optional<std::string> trouble = card_service_trouble_text();
    for (const auto& r : rows) {
        // Past its hour the service's list decides: the hour would only mislead.
        auto held = r.get<std::optional<std::string>>(3);
        if (!held_until_clause(held)) held.reset();
        out.push_back({r.get<std::string>(0), r.get<std::int64_t>(1), r.get<std::string>(2), trouble, held});
    }
    return out;
}

CartHeader load_cart_header(db::Connection& c, const CartId& cart_id) {
    auto row = c.one(kCartHeaderSql, cart_id);
    return {row.get<TransactionType>(0), row.get<std::optional<IdNameRef<SaleId>>>(1),
            row.get<std::optional<IdNameRef<CustomerId>>>(2)};
}

Cart load_cart(db::Connection& c, const CartId& cart_id) {
    const auto lines = c.query(kCartLinesSql, cart_id);
    const auto payments = c.query(kCartPaymentsSql, cart_id);
    CartHeader header = load_cart_header(c, cart_id);

    Cart cart;
    cart.id = cart_id;
    cart.customer = std::move(header.customer);
    cart.transactionType = header.transaction_type;
    cart.parentSale = std::move(header.parent_sale);
    // Payments first: a broken payment row is the failure reported when both kinds are broken.
    cart.payments.reserve(payments.size());
    for (const auto& r : payments) cart.payments.push_back(read_payment(r));
    cart.items.reserve(lines.size());
    for (const auto& r : lines) cart.items.push_back(read_line(r));

    for (const auto& item : cart.items) cart.totalPriceGross = money::add(cart.totalPriceGross, total_of(item));
    for (const auto& p : cart.payments)
        if (counts_as_paid(p)) cart.totalPaidGross = money::add(cart.totalPaidGross, amount_of(p));
    const std::int64_t remaining = money::sub(cart.totalPriceGross, cart.totalPaidGross);
    cart.remainingAmountGross = remaining > 0 ? remaining : 0;
    cart.cardAttempts = open_card_attempts(c, cart_id);
    return cart;
}

void refuse_discard_with_card_in_flight(db::Connection& c, const CartId& cart_id) {
    // A paid payout leaves with its checkout; the other discards refuse it on their own
    // (refuse_discard_with_card_payout), since the checkout runs this too.
    if (auto in_flight = unsettled_card_in_flight(c, cart_id)) throw AppError::validation(in_flight->refusal());
}

void refuse_line_change_with_card_in_flight(db::Connection& c, const CartId& cart_id) {
    if (auto in_flight = card_in_flight(c, cart_id)) throw AppError::validation(in_flight->line_refusal());
}

std::vector<UnrecordedCardPayment> delete_cart_rows(db::Connection& tx, const CartId& cart_id,
                                                    const UserId& acting_user) {
    // Every discard (clearing, refund mode, checkout) waits for what the card service may still
    // make for the cart: with the cart gone, that money would belong to no receipt.
    refuse_discard_with_card_in_flight(tx, cart_id);
    const auto payment_ids = tx.all<PaymentId>("SELECT payment_id FROM cart_payments WHERE cart_id = ?", cart_id);
    tx.exec("DELETE FROM cart_items WHERE cart_id = ?", cart_id);
    // The links go before the cart row and before any payment row: the link table refuses to
    // lose either while it still names them.
    tx.exec("DELETE FROM cart_payments WHERE cart_id = ?", cart_id);
    if (tx.exec("DELETE FROM carts WHERE id = ?", cart_id) == 0) throw db::invalid_data(kDoubleCheckout);
    std::vector<UnrecordedCardPayment> unrecorded;
    for (const auto& id : payment_ids)
        if (auto left = remove_cart_payment_row(tx, id, acting_user, cart_id)) unrecorded.push_back(std::move(*left));
    return unrecorded;
}

void refuse_discard_with_card_payout(db::Connection& c, const CartId& cart_id) {
    for (const CardInFlight& money : card_money_in_flight(c, cart_id))
        if (money.what == CardInFlight::What::PaidCardPayout) throw AppError::validation(std::string(kCardPayoutSent));
}

void add_payment_to_cart(db::Connection& tx, const CartId& cart_id, const PaymentId& payment_id,
                         const UserId& acting_user) {
    // First, so that a missing cart or payment and a second link fail on the table's own keys.
    tx.exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart_id, payment_id);
    const auto [method, amount] =
        tx.one<std::tuple<PaymentMethod, std::int64_t>>("SELECT method, amount FROM payments WHERE id = ?", payment_id);
    if (method != PaymentMethod::Credit) return;
    const auto [customer_id, type] = tx.one<std::tuple<std::optional<CustomerId>, TransactionType>>(
        "SELECT customer_id, transaction_type FROM carts WHERE id = ?", cart_id);
    const CustomerId customer = payments::require_credit_customer(customer_id);
    // A refund's payout waits for the checkout: spent before it, the refund cart could no longer
    // be cancelled.
    if (type == TransactionType::Refund) return;
    customers::apply_customer_credit(tx, customer, payment_id, money::sub(0, amount), CreditTransactionType::Redeem,
                                     kReservationNote, acting_user);
}

namespace {

// The figure of still_owed, from a cart already read. Card money in flight is counted through
// the one list of it; a paid payout stands among the payments already counted as paid.
std::int64_t still_owed(db::Connection& c, const Cart& cart) {
    std::int64_t owed = money::sub(cart.totalPriceGross, cart.totalPaidGross);
    for (const CardInFlight& money : card_money_in_flight(c, cart.id))
        if (money.unsettled()) owed = money::sub(owed, money.amount);
    return owed;
}

}  // namespace

std::int64_t still_owed(db::Connection& c, const CartId& cart_id) { return still_owed(c, load_cart(c, cart_id)); }

namespace {

std::string payment_phrase(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::Cash: return "Platba hotově";
        case PaymentMethod::Qr: return "Platba převodem";
        case PaymentMethod::Voucher: return "Platba poukazem";
        case PaymentMethod::Credit: return "Platba kreditem";
        case PaymentMethod::Card: return "Platba kartou";
    }
    return "Platba";
}

std::int64_t unsettled_card_money(db::Connection& c, const CartId& cart_id) {
    std::int64_t sum = 0;
    for (const CardInFlight& money : card_money_in_flight(c, cart_id))
        if (money.unsettled()) sum = money::add(sum, money.amount);
    return sum;
}

}  // namespace

void check_payment_within_owed(db::Connection& tx, const CartId& cart_id, PaymentMethod method, std::int64_t amount) {
    // A card payment is capped where its request leaves; a card payout, once the service has made
    // it, is money gone that must be recorded whatever the cart says.
    if (method == PaymentMethod::Card) return;
    const Cart cart = load_cart(tx, cart_id);
    // Card money on its way counts as taken: once the service reports it paid, anything taken
    // beside it would be paid twice.
    const std::int64_t owed = still_owed(tx, cart);
    const bool refund = cart.transactionType == TransactionType::Refund;
    // Cash handed over beyond what a sale owes is change (or a tip the cashier leaves), as long
    // as there is something for it to pay. Nothing is ever paid back beyond a refund's total.
    if (method == PaymentMethod::Cash && !refund) {
        if (owed > 0) return;
        const std::int64_t in_flight = unsettled_card_money(tx, cart_id);
        if (in_flight > 0)
            throw AppError::validation("Hotovost teď nelze přijmout: zbytek účtenky hradí platba kartou " +
                                       text::czech_amount(in_flight) +
                                       ", která je ještě na cestě. Počkejte, jak dopadne; nebude-li provedena, "
                                       "přijměte hotovost potom.");
        throw AppError::validation(cart.items.empty() ? "Hotovost nelze přijmout: košík je prázdný."
                                                      : "Hotovost nelze přijmout: účtenka je již celá uhrazena.");
    }
    if (amount <= owed) return;
    // A refund pays back for goods: with none in it yet, there is nothing to pay back for.
    if (refund && cart.items.empty())
        throw AppError::validation(
            "Vratka zatím neobsahuje žádné zboží: nejprve přidejte vracené položky, teprve potom vraťte peníze.");
    throw AppError::validation(payment_phrase(method) + " nesmí být vyšší než částka, která zbývá " +
                               (refund ? "vrátit." : "uhradit."));
}

void check_card_payment_within_owed(db::Connection& tx, const CartId& cart_id, std::int64_t amount) {
    const Cart cart = load_cart(tx, cart_id);
    const std::int64_t owed = still_owed(tx, cart);
    if (amount <= owed) return;
    if (owed <= 0)
        throw AppError::validation(cart.items.empty()
                                       ? "Platbu kartou nelze zahájit: košík je prázdný."
                                       : "Platbu kartou nelze zahájit: účtenka je již celá uhrazena (nebo ji hradí "
                                         "peníze, které jsou na cestě).");
    throw AppError::validation("Platba kartou " + text::czech_amount(amount) +
                               " převyšuje částku, která zbývá uhradit (" + text::czech_amount(owed) +
                               "). Zadejte na terminál nejvýše tuto částku.");
}

void check_card_payout_within_owed(db::Connection& tx, const CartId& cart_id, std::int64_t amount) {
    const Cart cart = load_cart(tx, cart_id);
    const std::int64_t owed = still_owed(tx, cart);
    if (amount <= owed) return;
    if (cart.items.empty())
        throw AppError::validation(
            "Vratka zatím neobsahuje žádné zboží: nejprve přidejte vracené položky, teprve potom vraťte peníze na "
            "kartu.");
    throw AppError::validation("Vratka na kartu " + text::czech_amount(amount) +
                               " převyšuje částku, kterou zbývá z vratky vrátit (" +
                               text::czech_amount(owed > 0 ? owed : 0) + "). Vraťte na kartu nejvýše tuto částku.");
}

void check_credit_stays_with_customer(db::Connection& tx, const CartId& cart_id,
                                      const std::optional<CustomerId>& customer) {
    const auto owners = tx.all<std::optional<CustomerId>>(kCreditPaymentOwnersSql, cart_id);
    for (const auto& owner : owners)
        if (owner != customer) throw AppError::validation(std::string(kCreditOfAnotherCustomer));
}

void credit_refund_payouts(db::Connection& tx, const Cart& cart, const UserId& acting_user) {
    if (cart.transactionType != TransactionType::Refund) return;
    for (const auto& p : cart.payments) {
        const auto* credit = std::get_if<CartPaymentCredit>(&p);
        if (credit == nullptr) continue;
        if (tx.one<bool>("SELECT EXISTS (SELECT 1 FROM customer_credit_transactions WHERE payment_id = ?)",
                         credit->paymentId))
            continue;
        const CustomerId customer = payments::require_credit_customer(
            cart.customer ? std::optional<CustomerId>(cart.customer->id) : std::nullopt);
        customers::apply_customer_credit(tx, customer, credit->paymentId, credit->amount,
                                         CreditTransactionType::RefundCredit,
                                         credit->parentPaymentId ? kRefundCreditNote : kReservationNote, acting_user);
    }
}

namespace {

// A paid card payment (or a sent payout) that has just left its cart for no sale: its request is
// listed as unrecorded money the shop took (or gave back) without a document. A payment from
// before the register kept its requests gets a request row of its own, closed, so that one list
// names all such money.
std::optional<UnrecordedCardPayment> note_card_money_in_no_document(db::Connection& tx, const PaymentId& payment_id,
                                                                    const UserId& acting_user,
                                                                    const std::optional<CartId>& from_cart) {
    using Row =
        std::tuple<std::int64_t, std::optional<std::string>, std::optional<std::string>, std::optional<PaymentId>>;
    const auto row = tx.optional<Row>(
        "SELECT amount, terminal_status, external_id, parent_payment_id FROM payments WHERE id = ? AND method = 'CARD'",
        payment_id);
    if (!row) return std::nullopt;
    const auto& [amount, status, external_id, parent] = *row;
    if (status != "PAID") return std::nullopt;
    UnrecordedCardPayment left{payment_id, parent.has_value(), amount, external_id.value_or(""), parent, {}, {}};
    const std::string kind = left.refund ? "REFUND" : "PAYMENT";
    const auto attempt = tx.optional<std::tuple<std::string, std::string>>(
        "SELECT id, created_at FROM card_attempts WHERE payment_id = ?1 OR (external_id = ?2 AND kind = ?3) "
        "ORDER BY created_at LIMIT 1",
        payment_id, external_id, kind);
    if (attempt) {
        std::tie(left.attempt_id, left.created_at) = *attempt;
        tx.exec(
            "UPDATE card_attempts SET unrecorded = 'TAKEN', unrecorded_seen_at = NULL, unrecorded_seen_by = NULL "
            "WHERE id = ?",
            left.attempt_id);
        return left;
    }
    const std::string now = now_text();
    left.attempt_id = new_id();
    left.created_at = now;
    tx.exec(
        "INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, "
        "original_payment_id, created_at, state, external_id, payment_id, resolved_at, unrecorded) "
        "VALUES (:id, :kind, :cart, :user, :amount, :key, '{}', :original, :now, 'DONE', :external, :payment, :now, "
        "'TAKEN')",
        db::arg(":id", left.attempt_id), db::arg(":kind", kind),
        db::arg(":cart", from_cart ? from_cart->value : std::string()), db::arg(":user", acting_user),
        db::arg(":amount", amount), db::arg(":key", new_id()), db::arg(":original", parent), db::arg(":now", now),
        db::arg(":external", external_id), db::arg(":payment", payment_id));
    return left;
}

}  // namespace

void log_unrecorded_card_money(AppState& state, const CartId& cart_id,
                               const std::vector<UnrecordedCardPayment>& dropped, std::string_view reason) {
    // The entry is the trail's account of the money, which carries it over a restore after
    // pos.db was lost.
    for (const UnrecordedCardPayment& money : dropped) {
        if (money.refund) {
            audit::log_audit(state, "MOLLIE_REFUND_UNRECORDED", audit::Severity::Critical,
                             {{"amount", money.amount},
                              {"attemptId", money.attempt_id},
                              {"cartId", cart_id.value},
                              {"createdAt", money.created_at},
                              {"originalPaymentId", money.original_payment_id ? money.original_payment_id->value : ""},
                              {"paymentId", money.payment_id.value},
                              {"reason", std::string(reason)},
                              {"refundId", money.external_id},
                              {"unrecorded", "TAKEN"}});
            continue;
        }
        audit::log_audit(state, "MOLLIE_PAYMENT_UNRECORDED", audit::Severity::Critical,
                         {{"amount", money.amount},
                          {"attemptId", money.attempt_id},
                          {"cartId", cart_id.value},
                          {"createdAt", money.created_at},
                          {"externalId", money.external_id},
                          {"paymentId", money.payment_id.value},
                          {"reason", std::string(reason)},
                          {"status", "paid"},
                          {"unrecorded", "TAKEN"}});
    }
}

std::optional<UnrecordedCardPayment> remove_cart_payment_row(db::Connection& tx, const PaymentId& payment_id,
                                                             const UserId& acting_user,
                                                             const std::optional<CartId>& from_cart) {
    if (tx.one<bool>("SELECT EXISTS (SELECT 1 FROM cart_payments WHERE payment_id = ?1) "
                     "OR EXISTS (SELECT 1 FROM sale_payments WHERE payment_id = ?1)",
                     payment_id))
        return std::nullopt;
    const auto method = tx.optional<PaymentMethod>("SELECT method FROM payments WHERE id = ?", payment_id);
    if (!method) return std::nullopt;
    if (*method == PaymentMethod::Credit) {
        // The ledger keeps its reference to the payment, so a CREDIT row stays, linked to
        // nothing. What is given back is the net of everything the ledger holds for it: a
        // second release finds that net at zero and moves nothing.
        const auto nets = tx.all<std::tuple<CustomerId, std::int64_t>>(
            "SELECT customer_id, SUM(amount) FROM customer_credit_transactions WHERE payment_id = ? "
            "GROUP BY customer_id",
            payment_id);
        for (const auto& [customer, net] : nets)
            if (net != 0)
                customers::apply_customer_credit(tx, customer, payment_id, money::sub(0, net),
                                                 CreditTransactionType::Canceled, kReleaseNote, acting_user);
        // A refund's payout that never reached the ledger has nothing to keep: it goes.
        if (!nets.empty()) return std::nullopt;
    }
    // A matched QR payment, a card payment the terminal took and a card payout the card
    // service refunded (or any card row that never had a status) stay as rows of no cart and
    // no sale: the money has moved. The QR test is IS NOT, the card test != : a missing status
    // deletes a QR payment but keeps a card payment.
    // The card money that stays so is listed, not only kept: a row of no cart and no sale is in
    // no book the shop reads.
    std::optional<UnrecordedCardPayment> unrecorded;
    if (*method == PaymentMethod::Card)
        unrecorded = note_card_money_in_no_document(tx, payment_id, acting_user, from_cart);
    tx.exec(
        "DELETE FROM payments WHERE id = ? AND (method != 'QR' OR qr_status IS NOT 'MATCHED') "
        "AND (method != 'CARD' OR terminal_status != 'PAID')",
        payment_id);
    return unrecorded;
}

}  // namespace pos::cart
