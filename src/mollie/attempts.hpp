#pragma once
// Requests that ask the card service to make something: a payment on the terminal or a refund
// to a card. Each is written to `card_attempts` and committed before it leaves, with its
// Idempotency-Key and the metadata the body carries, so that an answer lost to the network or
// to a crash leaves a trace the register can follow up: the polling pass looks an attempt up
// in the service's own lists (which make nothing new) and records what it finds in the cart
// the attempt was made for.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cart/refund.hpp"
#include "cart/types.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"
#include "mollie/polling.hpp"
#include "mollie/service.hpp"
#include "net/http.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

enum class AttemptKind { Payment, Refund };

struct CardAttempt {
    std::string id;  // also the metadata's payment_id, by which the service's lists name it
    AttemptKind kind{};
    CartId cart_id;
    std::optional<UserId> user_id;
    std::int64_t amount = 0;
    std::string idempotency_key;
    // A refund: the receipt's payment, locally and at the service.
    std::optional<PaymentId> original_payment_id;
    std::optional<std::string> original_external_id;
    std::string state;  // SENT, ORPHANED, DONE, NOT_MADE
    std::optional<std::string> external_id;
    // Older than the hour for which the service keeps its key.
    bool expired = false;
    std::string created_at;  // as stored
};

// The metadata object the create request carries: {"payment_id": the attempt's id}.
nlohmann::json attempt_metadata(const CardAttempt& attempt);

// Held by a command from before its attempt is written until it has dealt with the answer: the
// polling pass leaves such an attempt to the command.
class AttemptInFlight {
public:
    AttemptInFlight();
    ~AttemptInFlight();
    AttemptInFlight(const AttemptInFlight&) = delete;
    AttemptInFlight& operator=(const AttemptInFlight&) = delete;
    const std::string& id() const noexcept { return id_; }

private:
    std::string id_;
};

// Writes and commits the attempt under `flight`'s id, in one write transaction with the check
// that nothing else of the cart is in flight: a card payment waiting on the terminal refuses a
// payment with kCardPaymentPending, an unresolved attempt refuses both kinds, naming it.
CardAttempt open_payment_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                 std::int64_t amount);
CardAttempt open_refund_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                const cart::CreateSaleRefundPaymentDto& payout,
                                const std::string& original_external_id);

// The states of an attempt: SENT until its outcome is known; ORPHANED while what the service
// made waits to be withdrawn there; DONE and NOT_MADE once dealt with.
enum class AttemptState { Sent, Orphaned, Done, NotMade };
std::string_view attempt_state_text(AttemptState state);

// The one way an attempt changes state: from `from` to `to`, taking the service's id and the
// recorded payment when they are given (kept otherwise), the time of the outcome with DONE and
// NOT_MADE. Whether it moved: false when another path (a command, a pass working from an older
// copy) has moved it first, and the caller then records, reports and withdraws nothing.
bool move_attempt(db::Connection& c, const std::string& id, AttemptState from, AttemptState to,
                  const std::optional<std::string>& external_id = std::nullopt,
                  const std::optional<PaymentId>& payment_id = std::nullopt);
// Closes an attempt the service refused or never made (NOT_MADE), on any connection, with a
// WARN audit entry naming its amount, cart and key; `why` says what showed it ("refused",
// "unreachable", "not listed"). Nothing happens to an attempt no longer SENT.
void close_attempt_not_made(AppState& state, db::Connection& c, const CardAttempt& attempt, std::string_view why);
// Closes an attempt the service refused in its answer (NOT_MADE): the cashier reads the refusal,
// and nothing was decided without the service.
void close_refused_attempt(db::Connection& c, const CardAttempt& attempt);

// Records a card payment the service made for the attempt in the attempt's cart, linked to it,
// with the terminal status the service reports, and moves the attempt from SENT to DONE: on the
// caller's open transaction. The cart must still exist. None, with nothing written, when the
// attempt was no longer SENT.
std::optional<PaymentId> record_attempt_payment(db::Connection& tx, const CardAttempt& attempt,
                                                const std::string& external_id, TerminalStatus status,
                                                const std::optional<std::string>& message);
// The same for a payout to a card the service made (`refund_id`), recorded as the cart's
// payout `dto`.
std::optional<PaymentId> record_attempt_refund(db::Connection& tx, const CardAttempt& attempt,
                                               const cart::SaleRefundPayout& payout,
                                               const cart::CreateSaleRefundPaymentDto& dto,
                                               const std::string& refund_id);
// The payment an attempt was recorded as, by whichever path recorded it.
std::optional<PaymentId> recorded_payment_of(db::Connection& c, const std::string& id);

// A payment the service made that no cart holds (its cart gone, checked out, or its recording
// failed): a CRITICAL audit entry with the service's id and the amount, then the payment is
// cancelled at the service while it is still open there; until then the attempt stays
// ORPHANED and each pass tries again. `status` is the service's word for it; `cancel_now`
// false leaves the first try to the next pass (the caller has just been refused it).
void orphan_payment(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                    const CardAttempt& attempt, const std::string& external_id, const std::string& status,
                    bool cancel_now = true);

// The Czech texts the cashier reads when what the service made cannot be recorded.
std::string unrecorded_payment_text(std::int64_t amount);
std::string unrecorded_refund_text(std::int64_t amount);

// Whether any attempt waits for its outcome (one indexed query).
bool has_open_attempts(db::Pool& pool);

// One pass over the open attempts that no command holds, oldest first: each is looked up at the
// service and recorded, closed or reported. An attempt is closed as not made only when a list
// read `settle` after its command ended reached back past its creation and does not hold it.
// Nothing thrown: a failure is logged and the attempt tried again by a later pass.
void resolve_card_attempts(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                           std::chrono::milliseconds settle = kSettle);

// Its two steps: the open attempts no command holds, as read now, and the pass over such a
// list. A command may finish an attempt between the two; the pass then finds it moved and
// leaves it.
std::vector<CardAttempt> open_attempts_unheld(db::Pool& pool);
void resolve_attempts(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                      const std::vector<CardAttempt>& open, std::chrono::milliseconds settle = kSettle);

// The open attempts' ids and states as one text: a pass that leaves it as it found it found
// nothing, and the next passes wait longer.
std::string open_attempts_signature(db::Pool& pool);

// The pages of the payments list read per pass at most (250 payments each, newest first):
// enough for an account far busier than a shop's; beyond them the pass decides nothing.
inline constexpr int kListPages = 400;
// The station's clock and the service's may differ: the list must reach this much further back
// than an attempt's creation before its absence counts.
inline constexpr std::chrono::minutes kClockMargin{10};

}  // namespace pos::mollie
