#include "models/card_in_flight.hpp"

#include <tuple>

#include "models/card_attempt_state.hpp"
#include "models/card_service_reach.hpp"
#include "models/sql_types.hpp"
#include "text/czech_amount.hpp"

namespace pos {

namespace {

using PlaceColumns = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<UserId>,
                                std::optional<std::string>>;

std::optional<CartPlace> place_of(const PlaceColumns& columns) {
    const auto& [status, name, owner_id, owner] = columns;
    if (!status) return std::nullopt;
    return CartPlace{*status == "PARKED", name, owner_id, owner};
}

CardInFlight::What what_of_attempt(const std::string& kind) {
    return kind == "REFUND" ? CardInFlight::What::RefundAttempt : CardInFlight::What::PaymentAttempt;
}

// What each kind of card money is, as a condition on the payment `p`; every statement below is
// built from these.
constexpr std::string_view kPendingCardTerm = "p.method = 'CARD' AND p.terminal_status = 'PENDING'";
// A payout to a card the service has made (a card payment with a parent): recorded only once
// made, so PAID; PENDING never stands for a payout but would hold as well.
constexpr std::string_view kPaidPayoutTerm =
    "p.method = 'CARD' AND p.parent_payment_id IS NOT NULL AND p.terminal_status IN ('PAID', 'PENDING')";

std::string where(std::string_view term) { return " WHERE " + std::string(term); }

// The carts lead (a handful), their payments reached through the cart's own links, never
// through the shop's history of card payments.
constexpr std::string_view kCartsPaymentsFrom =
    "FROM carts c CROSS JOIN cart_payments cp ON cp.cart_id = c.id CROSS JOIN payments p ON p.id = cp.payment_id "
    "LEFT JOIN users u ON u.id = c.owner_id";

// The open attempts' condition lets their partial index serve: the table keeps every request
// the shop ever sent.
const std::string kShopAttemptSql = open_attempts_sql(
    "a.kind, a.amount, c.status, c.name, c.owner_id, u.name, a.held_until", "ORDER BY a.created_at LIMIT 1",
    "LEFT JOIN carts c ON c.id = a.cart_id LEFT JOIN users u ON u.id = c.owner_id");

}  // namespace

const std::string kCartOpenAttemptsSql =
    open_attempts_sql("a.kind, a.amount, a.created_at, a.held_until", "AND a.cart_id = ?1 ORDER BY a.created_at, a.id");
// The cart's few payments lead: led by the payments' method, the statement would visit every
// card payment the shop ever took, inside the write transaction of every checkout.
const std::string kCartPendingCardSql =
    "SELECT p.amount FROM cart_payments cp CROSS JOIN payments p ON p.id = cp.payment_id "
    "WHERE cp.cart_id = ?1 AND " +
    std::string(kPendingCardTerm);
// The pending card payments lead through their own index, however many the shop has taken.
const std::string kShopPendingCardSql =
    "SELECT p.amount, c.status, c.name, c.owner_id, u.name FROM payments p INDEXED BY idx_payments_card_pending "
    "CROSS JOIN cart_payments cp ON cp.payment_id = p.id JOIN carts c ON c.id = cp.cart_id "
    "LEFT JOIN users u ON u.id = c.owner_id" +
    where(kPendingCardTerm) + " ORDER BY p.timestamp LIMIT 1";
const std::string kCartPaidPayoutSql =
    "SELECT p.amount FROM cart_payments cp CROSS JOIN payments p ON p.id = cp.payment_id "
    "WHERE cp.cart_id = ?1 AND " +
    std::string(kPaidPayoutTerm) + " ORDER BY p.timestamp, p.id";
const std::string kShopPaidPayoutSql = "SELECT p.amount, c.status, c.name, c.owner_id, u.name " +
                                       std::string(kCartsPaymentsFrom) + where(kPaidPayoutTerm) +
                                       " ORDER BY p.timestamp LIMIT 1";

const std::string& carts_card_in_flight_sql() {
    static const std::string sql =
        "SELECT c.status, c.name, c.owner_id, u.name, 'PENDING', p.amount " + std::string(kCartsPaymentsFrom) +
        where(kPendingCardTerm) + " UNION ALL SELECT c.status, c.name, c.owner_id, u.name, 'PAYOUT', p.amount " +
        std::string(kCartsPaymentsFrom) + where(kPaidPayoutTerm) +
        " UNION ALL SELECT c.status, c.name, c.owner_id, u.name, a.kind, a.amount FROM carts c CROSS JOIN (" +
        open_attempts_sql("a.cart_id, a.kind, a.amount") +
        ") a ON a.cart_id = c.id LEFT JOIN users u ON u.id = c.owner_id";
    return sql;
}

const std::string& carts_paid_card_sql() {
    static const std::string sql = "SELECT c.status, c.name, c.owner_id, u.name, 'PAID', p.amount " +
                                   std::string(kCartsPaymentsFrom) +
                                   where(
                                       "p.method = 'CARD' AND p.parent_payment_id IS NULL AND "
                                       "p.terminal_status = 'PAID'");
    return sql;
}

std::string cart_place_name(const CartPlace& place, const std::string& reader) {
    if (!place.owner) return place.parked ? "odložený košík bez vlastníka" : "aktivní košík bez vlastníka";
    if (!place.parked && place.owner_id && place.owner_id->value == reader) return "váš košík";
    if (place.parked && place.name && !place.name->empty())
        return "odložený košík „" + *place.name + "“ (" + *place.owner + ")";
    return std::string(place.parked ? "odložený" : "aktivní") + " košík uživatele " + *place.owner;
}

std::string CardInFlight::refusal() const {
    // While the service cannot be read the wait has no end in sight: the cashier is told why,
    // and that the counter can go on with another cart.
    if (what == What::PaymentAttempt || what == What::RefundAttempt)
        if (auto trouble = card_service_trouble_text())
            return (what == What::PaymentAttempt ? "Platba kartou " : "Vratka na kartu ") + text::czech_amount(amount) +
                   " se u platební služby ještě ověřuje, ale " + *trouble +
                   ". Pokladna ji dohledá, jakmile bude služba dostupná; účtenku můžete mezitím zaparkovat.";
    // The service said it still works on it: the wait has an end, by the key's time.
    if (what == What::PaymentAttempt || what == What::RefundAttempt)
        if (auto until = held_until_clause(held_until))
            return (what == What::PaymentAttempt ? "Platba kartou " : "Vratka na kartu ") + text::czech_amount(amount) +
                   ": platební služba požadavek přijala a ještě jej zpracovává. Pokladna ji dohledá sama, " + *until +
                   "; účtenku můžete mezitím zaparkovat.";
    switch (what) {
        case What::PaidCardPayout:
            return "Na kartu již bylo vráceno " + text::czech_amount(amount) +
                   " a vratka ještě není dokončena – dokončete ji, nebo vratku na kartu nejprve odeberte.";
        case What::PendingPayment:
            return "Platba kartou " + text::czech_amount(amount) + " čeká na terminálu – nejprve ji zrušte.";
        case What::PaymentAttempt:
            return "Platba kartou " + text::czech_amount(amount) +
                   " se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá sama.";
        case What::RefundAttempt:
            return "Vratka na kartu " + text::czech_amount(amount) +
                   " se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá sama.";
    }
    return {};
}

std::string CardInFlight::line_refusal() const {
    if (what != What::PaidCardPayout) return refusal();
    return "Na kartu již bylo vráceno " + text::czech_amount(amount) +
           " za položky této vratky, proto je už nelze měnit: doklad vratky musí uvádět zboží, za které peníze "
           "odešly. Dokončete vratku, nebo vratku na kartu nejprve odeberte v platbách.";
}

std::string cart_place_sentence(const std::optional<CartPlace>& place, const std::string& reader) {
    if (!place) return {};
    std::string out = " Patří ke košíku: " + cart_place_name(*place, reader);
    if (!place->owner) return out + ".";
    if (place->parked) return out + " – převezměte jej.";
    if (place->owner_id && place->owner_id->value == reader) return out + ".";
    return out + " – přihlaste se jako " + *place->owner + ".";
}

std::optional<PaidCardInCart> paid_card_payment_in_a_cart(db::Connection& c) {
    using Row = std::tuple<std::string, std::optional<std::string>, std::optional<UserId>, std::optional<std::string>,
                           std::string, std::int64_t>;
    static const std::string sql = carts_paid_card_sql() + " LIMIT 1";
    const auto row = c.optional<Row>(sql);
    if (!row) return std::nullopt;
    const auto& [status, name, owner_id, owner, kind, amount] = *row;
    return PaidCardInCart{amount, CartPlace{status == "PARKED", name, owner_id, owner}};
}

std::string CardInFlight::refusal_at(const std::string& reader) const {
    return refusal() + cart_place_sentence(place, reader);
}

std::string CardInFlight::token_refusal(const std::string& reader) const {
    const std::string money = what == What::RefundAttempt ? "vratku na kartu " + text::czech_amount(amount)
                                                          : "platbu kartou " + text::czech_amount(amount);
    return "Nejprve dokončete nebo zrušte " + money +
           ", teprve potom změňte API token: s jiným tokenem by ji pokladna u platební služby nenašla." +
           cart_place_sentence(place, reader);
}

std::vector<CardInFlight> card_money_in_flight(db::Connection& c, const CartId& cart) {
    std::vector<CardInFlight> out;
    for (const auto& [kind, amount, created_at, held_until] :
         c.all<std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>>>(kCartOpenAttemptsSql,
                                                                                               cart))
        out.push_back(CardInFlight{what_of_attempt(kind), amount, std::nullopt, held_until});
    for (const std::int64_t amount : c.all<std::int64_t>(kCartPendingCardSql, cart))
        out.push_back(CardInFlight{CardInFlight::What::PendingPayment, amount, std::nullopt});
    for (const std::int64_t amount : c.all<std::int64_t>(kCartPaidPayoutSql, cart))
        out.push_back(CardInFlight{CardInFlight::What::PaidCardPayout, amount, std::nullopt});
    return out;
}

std::optional<CardInFlight> unsettled_card_in_flight(db::Connection& c, const CartId& cart) {
    for (CardInFlight& money : card_money_in_flight(c, cart))
        if (money.unsettled()) return std::move(money);
    return std::nullopt;
}

std::optional<CardInFlight> card_in_flight(db::Connection& c, const CartId& cart) {
    auto all = card_money_in_flight(c, cart);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<CardInFlight> card_in_flight_anywhere(db::Connection& c) {
    if (auto unsettled = unsettled_card_in_flight_anywhere(c)) return unsettled;
    using PayoutRow = std::tuple<std::int64_t, std::optional<std::string>, std::optional<std::string>,
                                 std::optional<UserId>, std::optional<std::string>>;
    if (auto p = c.optional<PayoutRow>(kShopPaidPayoutSql)) {
        const auto& [amount, status, name, owner_id, owner] = *p;
        return CardInFlight{CardInFlight::What::PaidCardPayout, amount, place_of({status, name, owner_id, owner})};
    }
    return std::nullopt;
}

std::optional<CardInFlight> unsettled_card_in_flight_anywhere(db::Connection& c) {
    using AttemptRow = std::tuple<std::string, std::int64_t, std::optional<std::string>, std::optional<std::string>,
                                  std::optional<UserId>, std::optional<std::string>, std::optional<std::string>>;
    if (auto a = c.optional<AttemptRow>(kShopAttemptSql)) {
        const auto& [kind, amount, status, name, owner_id, owner, held_until] = *a;
        return CardInFlight{what_of_attempt(kind), amount, place_of({status, name, owner_id, owner}), held_until};
    }
    using PendingRow = std::tuple<std::int64_t, std::optional<std::string>, std::optional<std::string>,
                                  std::optional<UserId>, std::optional<std::string>>;
    if (auto p = c.optional<PendingRow>(kShopPendingCardSql)) {
        const auto& [amount, status, name, owner_id, owner] = *p;
        return CardInFlight{CardInFlight::What::PendingPayment, amount, place_of({status, name, owner_id, owner})};
    }
    return std::nullopt;
}

}  // namespace pos
