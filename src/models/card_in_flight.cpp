#include "models/card_in_flight.hpp"

#include <tuple>

#include "models/card_service_reach.hpp"
#include "models/sql_types.hpp"
#include "text/czech_amount.hpp"

namespace pos {

std::string CardInFlight::refusal() const {
    // While the service cannot be read the wait has no end in sight: the cashier is told why,
    // and that the counter can go on with another cart.
    if (what != What::PendingPayment)
        if (auto trouble = card_service_trouble_text())
            return (what == What::PaymentAttempt ? "Platba kartou " : "Vratka na kartu ") + text::czech_amount(amount) +
                   " se u platební služby ještě ověřuje, ale " + *trouble +
                   ". Pokladna ji dohledá, jakmile bude služba dostupná; účtenku můžete mezitím zaparkovat.";
    switch (what) {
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

std::optional<CardInFlight> card_in_flight(db::Connection& c, const std::optional<CartId>& cart) {
    if (auto attempt = c.optional<std::tuple<std::string, std::int64_t>>(
            // The first term lets the partial index of open attempts serve: the table keeps
            // every request the shop ever sent.
            "SELECT kind, amount FROM card_attempts WHERE state IN ('SENT', 'ORPHANED') AND state = 'SENT' "
            "AND (?1 IS NULL OR cart_id = ?1) ORDER BY created_at LIMIT 1",
            cart))
        return CardInFlight{std::get<0>(*attempt) == "REFUND" ? CardInFlight::What::RefundAttempt
                                                              : CardInFlight::What::PaymentAttempt,
                            std::get<1>(*attempt)};
    if (auto pending = c.optional<std::int64_t>(
            "SELECT p.amount FROM cart_payments cp JOIN payments p ON p.id = cp.payment_id "
            "WHERE (?1 IS NULL OR cp.cart_id = ?1) AND p.method = 'CARD' AND p.terminal_status = 'PENDING' LIMIT 1",
            cart))
        return CardInFlight{CardInFlight::What::PendingPayment, *pending};
    return std::nullopt;
}

}  // namespace pos
