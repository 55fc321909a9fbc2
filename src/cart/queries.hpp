#pragma once
// The statements of the cart shared beyond its own commands: finding or creating a user's
// active cart, reading a whole cart with its totals, discarding a cart, and taking a payment
// into a cart and out of it again. Checkout, refund mode and the card terminal build on these.
//
// A cart's totals are never stored: every read sums the rows again. Line totals are rounded
// in SQL (half away from zero), so the page, the receipt and the parked list agree.
#include <optional>
#include <string_view>

#include "cart/types.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"

namespace pos {
class AppState;
}

namespace pos::cart {

inline constexpr std::string_view kDoubleCheckout = "Košík byl již odbaven nebo neexistuje.";
inline constexpr std::string_view kCardPayoutSent =
    "Vratka na kartu již byla odeslána – dokončete vratku, nebo ji nejprve odeberte.";
inline constexpr std::string_view kReservationNote = "Rezervace platby v košíku";
inline constexpr std::string_view kReleaseNote = "Zrušení rezervace v košíku";
inline constexpr std::string_view kRefundCreditNote = "Rezervace vratky k účtence";
inline constexpr std::string_view kCreditOfAnotherCustomer =
    "Zákazníka nelze změnit, dokud košík obsahuje platbu kreditem jiného zákazníka. Nejprve platbu odeberte.";

// The owner's ACTIVE cart, created and committed when there is none, so it stays even when the
// caller's later steps fail. The second look runs inside BEGIN IMMEDIATE: concurrent first
// calls of one owner wait for each other and all get the one cart.
CartId get_or_create_active_cart(db::Pool& pool, const UserId& owner);
// The same inside the caller's open transaction (neither begins nor commits).
CartId get_or_create_active_cart_in(db::Connection& tx, const UserId& owner);

struct CartHeader {
    TransactionType transaction_type{};
    std::optional<IdNameRef<SaleId>> parent_sale;
    std::optional<IdNameRef<CustomerId>> customer;
};

// Any connection, an open transaction's included; both write nothing. A cart that does not
// exist fails with db::row_not_found().
Cart load_cart(db::Connection& c, const CartId& cart_id);
CartHeader load_cart_header(db::Connection& c, const CartId& cart_id);
// The cart's card requests whose outcome the register is still finding out, oldest first.
std::vector<CartCardAttempt> open_card_attempts(db::Connection& c, const CartId& cart_id);

// Card money a release left in no cart and no sale: a card payment paid, or a payout the service
// sent back to a card, whose goods are in no document. It is not dropped from the books: its
// request is listed as unrecorded card money (TAKEN, for a manager's "Vyřízeno"), and the caller
// writes its CRITICAL entry once the transaction has committed (log_unrecorded_card_money).
struct UnrecordedCardPayment {
    PaymentId payment_id;
    bool refund = false;
    std::int64_t amount = 0;
    std::string external_id;
    std::optional<PaymentId> original_payment_id;
    // The request it is listed under, and that request's time: the trail's account of it.
    std::string attempt_id;
    std::string created_at;
};

// Discards the cart with its lines and links and releases its payments, on the caller's open
// transaction. A cart already gone is the double-checkout refusal. Returns the card money the
// release left in no document (see UnrecordedCardPayment).
[[nodiscard]] std::vector<UnrecordedCardPayment> delete_cart_rows(db::Connection& tx, const CartId& cart_id,
                                                                  const UserId& acting_user);

// Refuses, naming it in Czech, while the cart holds a card payment waiting on the terminal or a
// request to the card service (a payment, a payout to a card) whose outcome is not known yet.
// delete_cart_rows runs it first.
void refuse_discard_with_card_in_flight(db::Connection& c, const CartId& cart_id);
// The same, in the same words, for every change of the cart's lines: the card payment pays
// for the lines it was asked for, and with others it would pay for another customer's goods.
// A payout the card service has made fixes a refund's lines as well: the document must name
// the goods the money went back for. Inside the change's write transaction, so the answer
// cannot come in between.
void refuse_line_change_with_card_in_flight(db::Connection& c, const CartId& cart_id);

// Refuses (kCardPayoutSent) while the cart holds a payout the card service has made: discarded
// with the cart, the money would have gone back to the card with no refund document, and the
// receipt could be refunded again. Removing the payout first has the service cancel it.
void refuse_discard_with_card_payout(db::Connection& c, const CartId& cart_id);

// Links an existing payment to the cart; a CREDIT payment needs the cart's customer and, on a
// SALE cart, reserves (takes) the customer's credit at once. A REFUND cart's credit payout moves
// nothing until checkout (credit_refund_payouts), so the refund cart can always be given up.
// On the caller's open transaction: a failure leaves the link behind until the caller rolls back.
void add_payment_to_cart(db::Connection& tx, const CartId& cart_id, const PaymentId& payment_id,
                         const UserId& acting_user);

// What the cart still owes (for a refund cart, what is still to be paid back): its total less
// the payments counted as paid and less the card money on its way (payments waiting on the
// terminal, requests whose answer is not known yet, payouts as well as payments). Negative when
// more is taken than the total (cash change). Every cap of what a payment or payout may take
// reads this one figure; inside the transaction that adds one, so that nothing lands between.
std::int64_t still_owed(db::Connection& c, const CartId& cart_id);

// Refuses a payment of `amount` that the cart does not owe (still_owed): a QR, voucher or credit
// payment above it, and on a refund cart every payout above it; cash on a sale cart only when
// nothing is owed, since cash handed over beyond it is change. A card payment passes (its
// request is capped where it leaves). On the caller's transaction, before the payment is written.
void check_payment_within_owed(db::Connection& tx, const CartId& cart_id, PaymentMethod method, std::int64_t amount);
// Refuses a card payment of `amount` above what the sale cart still owes (still_owed), before
// its request leaves: what the terminal takes beyond it could go into no document, since the
// checkout allocates no more than the total. On the caller's transaction.
void check_card_payment_within_owed(db::Connection& tx, const CartId& cart_id, std::int64_t amount);
// Refuses a payout of `amount` to a card above what the refund cart still owes (the same sum):
// once the card service has made it, the money cannot be taken back from the card, and the
// refund could be neither checked out nor given up. In the transaction that opens the request,
// before anything is sent.
void check_card_payout_within_owed(db::Connection& tx, const CartId& cart_id, std::int64_t amount);

// Refuses a change of the cart's customer to `customer` (none: removing it) while the cart
// holds a credit payment of another customer: the receipt and a later refund would name the
// wrong one. A payment's customer is the one its ledger entry names, else the cart's own.
void check_credit_stays_with_customer(db::Connection& tx, const CartId& cart_id,
                                      const std::optional<CustomerId>& customer);

// At the checkout of a refund: puts each credit payout of the cart onto the cart customer's
// credit, which makes it spendable from then on. A payout that a ledger entry already holds (a
// cart from before payouts waited for checkout) is left as it is.
void credit_refund_payouts(db::Connection& tx, const Cart& cart, const UserId& acting_user);

// Releases a payment that has just lost its link to a cart (`from_cart`, when the caller knows
// it), on the caller's open transaction: nothing while another cart or a sale still holds it;
// otherwise a credit reservation is given back and the row deleted unless it must stay (see the
// statement). A card payment paid (or a payout sent) that stays so is card money in no document:
// it is listed as unrecorded and returned, for the caller's CRITICAL entry.
[[nodiscard]] std::optional<UnrecordedCardPayment> remove_cart_payment_row(
    db::Connection& tx, const PaymentId& payment_id, const UserId& acting_user,
    const std::optional<CartId>& from_cart = std::nullopt);

// The CRITICAL entries of card money a release left in no document, after the commit:
// "MOLLIE_PAYMENT_UNRECORDED" for a payment, "MOLLIE_REFUND_UNRECORDED" for a payout, naming the
// cart, the service's id, the amount and `reason` (the action that dropped it).
void log_unrecorded_card_money(AppState& state, const CartId& cart_id,
                               const std::vector<UnrecordedCardPayment>& dropped, std::string_view reason);

// The three reads of a cart, ?1 the cart id. Lines: all PRODUCT lines, then MANUAL, then
// VOUCHER. A line that carries its own name, price or VAT rate (a refund line: the receipt
// line's rate as a value, or a rate of the list in carts from before) shows its own, whatever
// its kind; a VOUCHER line whose product is no longer a voucher is left out.
// Columns: kind, id, name, product, quantity, VAT rate, unit price, line total.
inline constexpr std::string_view kCartLinesSql =
    "SELECT ci.item_type, ci.id, COALESCE(ci.name, p.name), ci.product_id, ci.quantity, "
    "COALESCE(ci.tax_rate, lt.rate, pt.rate), "
    "COALESCE(ci.unit_price_gross, p.price_gross), "
    "CAST(ROUND(COALESCE(ci.unit_price_gross, p.price_gross) * ci.quantity) AS INTEGER) "
    "FROM cart_items ci JOIN products p ON p.id = ci.product_id JOIN taxes pt ON pt.id = p.tax_id "
    "LEFT JOIN taxes lt ON lt.id = ci.tax_id "
    "WHERE ci.cart_id = ?1 AND ci.item_type = 'PRODUCT' "
    "UNION ALL "
    "SELECT ci.item_type, ci.id, ci.name, NULL, ci.quantity, COALESCE(ci.tax_rate, t.rate), ci.unit_price_gross, "
    "CAST(ROUND(ci.unit_price_gross * ci.quantity) AS INTEGER) "
    "FROM cart_items ci LEFT JOIN taxes t ON t.id = ci.tax_id "
    "WHERE ci.cart_id = ?1 AND ci.item_type = 'MANUAL' AND COALESCE(ci.tax_rate, t.rate) IS NOT NULL "
    "UNION ALL "
    "SELECT ci.item_type, ci.id, COALESCE(ci.name, p.name), ci.product_id, ci.quantity, "
    "COALESCE(ci.tax_rate, lt.rate, pt.rate), "
    "COALESCE(ci.unit_price_gross, p.price_gross), "
    "CAST(ROUND(COALESCE(ci.unit_price_gross, p.price_gross) * ci.quantity) AS INTEGER) "
    "FROM cart_items ci JOIN products p ON p.id = ci.product_id AND p.type = 'VOUCHER' "
    "JOIN taxes pt ON pt.id = p.tax_id LEFT JOIN taxes lt ON lt.id = ci.tax_id "
    "WHERE ci.cart_id = ?1 AND ci.item_type = 'VOUCHER'";
// Reserved payments in the order they were taken; the parent's amount is what a refund
// payment pays back against.
inline constexpr std::string_view kCartPaymentsSql =
    "SELECT p.id, p.method, p.amount, p.voucher_id, p.parent_payment_id, pp.amount, p.vs, p.iban, p.message, "
    "p.terminal_status, p.external_id "
    "FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
    "LEFT JOIN payments pp ON pp.id = p.parent_payment_id "
    "WHERE cp.cart_id = ?1 ORDER BY p.timestamp";
// The statement below reads a cart's payments with the cart leading (CROSS JOIN keeps the
// order): led by the payments' method index, it would visit every payment of that method the
// shop ever took, inside the write transaction of every customer change.
//
// The customer of each credit payment in the cart: the one its first ledger entry names, else
// the cart's own.
inline constexpr std::string_view kCreditPaymentOwnersSql =
    "SELECT COALESCE((SELECT t.customer_id FROM customer_credit_transactions t WHERE t.payment_id = p.id "
    "ORDER BY t.created_at LIMIT 1), c.customer_id) "
    "FROM cart_payments cp CROSS JOIN payments p ON p.id = cp.payment_id JOIN carts c ON c.id = cp.cart_id "
    "WHERE cp.cart_id = ?1 AND p.method = 'CREDIT'";
inline constexpr std::string_view kCartHeaderSql =
    "SELECT c.transaction_type, "
    "CASE WHEN s.id IS NULL THEN NULL ELSE json_object('id', s.id, 'name', s.sequence_number) END, "
    "CASE WHEN cu.id IS NULL THEN NULL ELSE json_object('id', cu.id, 'name', "
    "trim(COALESCE(cu.given_name, '') || ' ' || COALESCE(cu.family_name, ''))) END "
    "FROM carts c LEFT JOIN sales s ON s.id = c.parent_sale_id LEFT JOIN customers cu ON cu.id = c.customer_id "
    "WHERE c.id = ?1";

}  // namespace pos::cart
