#pragma once
// Money at the card service whose outcome the shop does not know yet: a card payment waiting on
// the terminal, or a request to make a payment or a refund whose answer never came. A cart that
// holds either must not be discarded, and no backup restored over it: the payment would have no
// row when the customer pays, and the refund no document when the money goes back.
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "models/ids.hpp"

namespace pos {

struct CardInFlight {
    enum class What { PendingPayment, PaymentAttempt, RefundAttempt };
    What what{};
    std::int64_t amount = 0;
    // The Czech refusal naming it, e.g. "Platba kartou 123,45 Kč čeká na terminálu – nejprve ji zrušte."
    std::string refusal() const;
};

// The first one of `cart`, or of every cart when none is named.
std::optional<CardInFlight> card_in_flight(db::Connection& c, const std::optional<CartId>& cart);

}  // namespace pos
