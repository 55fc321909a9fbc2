#include "models/card_in_flight.hpp"

#include <tuple>

#include "models/sql_types.hpp"

namespace pos {

std::string czech_amount(std::int64_t minor) {
    const std::uint64_t units = minor < 0 ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    std::string crowns = std::to_string(units / 100);
    // Thousands apart by a no-break space, as the page writes them.
    for (std::size_t at = crowns.size(); at > 3; at -= 3) crowns.insert(at - 3, "\u00a0");
    const std::uint64_t cents = units % 100;
    return (minor < 0 ? "-" : "") + crowns + (cents < 10 ? ",0" : ",") + std::to_string(cents) + "\u00a0Kč";
}

std::string CardInFlight::refusal() const {
    switch (what) {
        case What::PendingPayment:
            return "Platba kartou " + czech_amount(amount) + " čeká na terminálu – nejprve ji zrušte.";
        case What::PaymentAttempt:
            return "Platba kartou " + czech_amount(amount) +
                   " se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá sama.";
        case What::RefundAttempt:
            return "Vratka na kartu " + czech_amount(amount) +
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
