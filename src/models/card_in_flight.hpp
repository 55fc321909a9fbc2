#pragma once
// Money at the card service whose outcome the shop does not know yet: a card payment waiting on
// the terminal, or a request to make a payment or a refund whose answer never came. A cart that
// holds either must not be discarded nor its lines changed, no backup restored over it and no
// other card account set: the payment would have no row when the customer pays, or pay for
// other goods, and the refund no document when the money goes back.
//
// Beside them, card money that has left but is in no document yet: a payout to a card that the
// service has made for a refund cart not checked out. It fixes the refund's lines (the document
// must name the goods the money went back for) and no backup is restored over it; it waits for
// nothing at the service, so it neither holds a payment nor a change of the card account.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "models/ids.hpp"

namespace pos {

// A cart as the staff find it: parked or active, its name and its owner.
struct CartPlace {
    bool parked = false;
    std::optional<std::string> name;
    std::optional<UserId> owner_id;
    std::optional<std::string> owner;
};

// "odložený košík „Stůl 3“ (Jana)", "odložený košík uživatele Jana", "aktivní košík uživatele
// Jana", "váš košík" when `reader` owns it, "odložený košík bez vlastníka".
std::string cart_place_name(const CartPlace& place, const std::string& reader);
// " Patří ke košíku: odložený košík „Stůl 3“ (Jana) – převezměte jej." and the like, as a
// refusal names where the money is; empty without a cart.
std::string cart_place_sentence(const std::optional<CartPlace>& place, const std::string& reader);

// A card payment the customer has paid on the terminal, in a cart not yet checked out (the first
// found): amount and cart. Money a document is still to hold.
struct PaidCardInCart {
    std::int64_t amount = 0;
    CartPlace place;
};
std::optional<PaidCardInCart> paid_card_payment_in_a_cart(db::Connection& c);

struct CardInFlight {
    enum class What { PendingPayment, PaymentAttempt, RefundAttempt, PaidCardPayout };
    What what{};
    std::int64_t amount = 0;
    // Where it is, in the whole-shop case (none when the attempt's cart is gone).
    std::optional<CartPlace> place;
    // An attempt the service holds (409): when it is decided at the latest, as stored.
    std::optional<std::string> held_until{};
    // The Czech refusal naming it, e.g. "Platba kartou 123,45 Kč čeká na terminálu – nejprve ji zrušte."
    std::string refusal() const;
    // The refusal of a change of the cart's lines: a paid payout's says that the lines are fixed.
    std::string line_refusal() const;
    // Whether the service may still make or take money for it (every kind but a paid payout).
    bool unsettled() const { return what != What::PaidCardPayout; }
    // The same followed by where it is, for the person `reader` who is refused.
    std::string refusal_at(const std::string& reader) const;
    // Why the card service's token cannot change now, and where the money is.
    std::string token_refusal(const std::string& reader) const;
};

// The card money in flight of `cart`, every piece of it: the requests whose outcome is not known
// first, oldest first, then the payments waiting on the terminal, then the payouts the service
// has made that no document holds yet. Every cap and guard of a cart reads this one list, so that
// none misses a kind of it.
std::vector<CardInFlight> card_money_in_flight(db::Connection& c, const CartId& cart);
// The first one of `cart`: a paid payout comes last, so one found means nothing unsettled is there.
std::optional<CardInFlight> card_in_flight(db::Connection& c, const CartId& cart);
// The first one of the whole shop, with its cart's place, a paid payout last too.
std::optional<CardInFlight> card_in_flight_anywhere(db::Connection& c);
// The same leaving paid payouts out: what the card service may still make or take.
std::optional<CardInFlight> unsettled_card_in_flight(db::Connection& c, const CartId& cart);
std::optional<CardInFlight> unsettled_card_in_flight_anywhere(db::Connection& c);

// Every cart's card money in flight with its cart, the carts leading: the cart's status, name,
// owner's id and name, what it is ('PENDING' on the terminal, 'PAYOUT' made to a card, or an
// attempt's kind, 'PAYMENT' or 'REFUND') and its amount. For a statement that names each cart,
// as the shift close's refusal does.
const std::string& carts_card_in_flight_sql();
// Every cart's card payment the customer has paid (not a payout), in the same columns, 'PAID'
// its kind: money whose sale is not made yet.
const std::string& carts_paid_card_sql();

// The cart's open card requests, oldest first (?1 the cart): kind, amount, created_at.
extern const std::string kCartOpenAttemptsSql;
// The statements, for the tests of their plans: the cart's own (?1 the cart) and the shop's.
extern const std::string kCartPendingCardSql;
extern const std::string kShopPendingCardSql;
extern const std::string kCartPaidPayoutSql;
extern const std::string kShopPaidPayoutSql;

}  // namespace pos
