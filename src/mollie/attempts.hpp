#pragma once
// Requests that ask the card service to make something: a payment on the terminal or a refund
// to a card. Each is written to `card_attempts` and committed before it leaves, with its
// Idempotency-Key and the metadata the body carries, so that an answer lost to the network or
// to a crash leaves a trace the register can follow up. While the service keeps the key, the
// polling pass asks it again exactly as it was sent (the same key and body): the service answers
// with what the first request made, or that it still works on it (409), or that it refused it,
// and makes nothing a second time. After the key's time only the service's own lists (which make
// nothing new) are the evidence. What is found is recorded in the cart the attempt was made for.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cart/refund.hpp"
#include "cart/types.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "models/card_attempt_state.hpp"
#include "models/enums.hpp"
#include "models/ids.hpp"
#include "mollie/decision.hpp"
#include "mollie/service.hpp"
#include "mollie/service_lists.hpp"
#include "net/http.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

// How long after its command let it go an attempt's request may still be made at the service
// (a repeat the service took late): only a list read after that shows it was not made.
inline constexpr std::chrono::milliseconds kSettle{5000};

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
    AttemptState state = AttemptState::Sent;
    std::optional<std::string> external_id;
    std::string created_at;  // as stored (the station's clock)
    // The request as sent, to be asked again under its key; none for one written before requests
    // were kept.
    std::optional<std::string> request_path;
    std::optional<std::string> request_body;
    // Its creation in the service's clock (seconds since 1970), fixed when it was written; none
    // when no trusted clock distance was known then.
    std::optional<std::int64_t> made_there;
    // The service answered a repeat of the key "still being processed" (409): it has the request.
    bool held = false;
    // When its command gave up waiting for the answer (as stored), if it did.
    std::optional<std::string> let_go_at;
    // Its cart's revision when it was closed as not made (none before, or for one closed earlier).
    std::optional<std::int64_t> cart_revision;
};

// The metadata object the create request carries: {"payment_id": the attempt's id}.
nlohmann::json attempt_metadata(const CardAttempt& attempt);
nlohmann::json attempt_metadata(const std::string& attempt_id);

// How long after its creation (in the service's clock) an attempt is asked again under its key:
// the service keeps a key for an hour; the margin keeps a repeat clear of the hour's end, after
// which the service would make the request anew.
inline constexpr std::chrono::minutes kKeyTrusted{50};
// The station's time (as stored) by which an attempt the service holds is decided at the latest:
// when its key's trusted time ends.
std::string key_time_end(const CardAttempt& attempt);

// Held by a command from before its attempt is written until it has dealt with the answer: the
// polling pass leaves such an attempt to the command. The set of them is the process's own (the
// commands of this process), shared by every poller.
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

// Writes and commits the attempt under `flight`'s id, with the request's body as it will be
// sent (its metadata names `flight`'s id) and its time in the service's clock, in one write
// transaction with the check that nothing else of the cart is in flight: a card payment waiting
// on the terminal refuses a payment with kCardPaymentPending, an unresolved attempt refuses both
// kinds, naming it.
CardAttempt open_payment_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                 std::int64_t amount, const std::string& body);
CardAttempt open_refund_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                const cart::CreateSaleRefundPaymentDto& payout, const std::string& original_external_id,
                                const std::string& body);

// What the command learnt before it let an attempt go unanswered: whether the service said it
// holds the request (409), and when the command gave up.
void note_attempt_let_go(db::Connection& c, const CardAttempt& attempt, bool held_by_service);
// The service answered a repeat of the attempt's key 409: it holds the request, which is decided
// by key_time_end at the latest.
void note_attempt_held(db::Connection& c, const CardAttempt& attempt);

// Closes an attempt the service refused or never made (NOT_MADE), on any connection, with a
// WARN audit entry naming its amount, cart and key; `why` says what showed it ("refused",
// "unreachable", "not listed"). Its cart's revision is kept: money found late goes into that
// cart only while it is unchanged. Nothing happens to an attempt no longer SENT.
void close_attempt_not_made(AppState& state, db::Connection& c, const CardAttempt& attempt, std::string_view why);

// Records a card payment the service made for the attempt in the attempt's cart, linked to it,
// with the terminal status the service reports, and moves the attempt from `from` (SENT, or
// NOT_MADE for one found late) to DONE: on the caller's open transaction. The cart must still
// exist. None, with nothing written, when the attempt was no longer in `from`.
std::optional<PaymentId> record_attempt_payment(db::Connection& tx, const CardAttempt& attempt,
                                                const std::string& external_id, TerminalStatus status,
                                                const std::optional<std::string>& message,
                                                AttemptState from = AttemptState::Sent);
// The same for a payout to a card the service made (`refund_id`), recorded as the cart's
// payout `dto`.
std::optional<PaymentId> record_attempt_refund(db::Connection& tx, const CardAttempt& attempt,
                                               const cart::SaleRefundPayout& payout,
                                               const cart::CreateSaleRefundPaymentDto& dto,
                                               const std::string& refund_id, AttemptState from = AttemptState::Sent);
// The payment an attempt was recorded as, by whichever path recorded it.
std::optional<PaymentId> recorded_payment_of(db::Connection& c, const std::string& id);

// A payment the service made that no cart holds (its cart gone, checked out, or its recording
// failed, or found after its attempt was closed as not made): a CRITICAL audit entry with the
// service's id and the amount, then the payment is cancelled at the service while it is still
// open there; until then the attempt stays ORPHANED and each pass tries again. `status` is the
// service's word for it; `cancel_now` false leaves the first try to the next pass (the caller
// has just been refused it).
void orphan_payment(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                    const CardAttempt& attempt, const std::string& external_id, const std::string& status,
                    bool cancel_now = true);

// A refund the service made for the attempt that no cart takes: its cart gone, refusing the
// payout, or, for one found after the attempt was closed as not made, changed since the close or
// owing less than the refund (paid back another way meanwhile). Withdrawn at the service while
// it lets it be; a CRITICAL MOLLIE_REFUND_UNRECORDED entry keeps its id and amount (for one found
// late always, with the service's `status` word and whether it was withdrawn, since the customer
// may have been paid back another way; otherwise when it could not be withdrawn); the attempt
// ends DONE, its money TAKEN (listed until a manager confirms it is dealt with) or WITHDRAWN.
// Whether it was withdrawn; none, with nothing done, when another path moved the attempt first.
std::optional<bool> refund_no_cart_takes(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                         const CardAttempt& attempt, const std::string& refund_id,
                                         const std::string& status);

// The Czech texts the cashier reads when what the service made cannot be recorded.
std::string unrecorded_payment_text(std::int64_t amount);
std::string unrecorded_refund_text(std::int64_t amount);

// What became of card money the service made that no document holds: OPEN while the service
// holds it open, TAKEN once money moved (a payment paid, a refund sent to the card), WITHDRAWN
// once the service withdrew it or it failed there. The register and the manager are shown the
// OPEN and TAKEN ones (unrecorded_card_money).
enum class Unrecorded { Open, Taken, Withdrawn };
void note_unrecorded(db::Connection& c, const std::string& attempt_id, Unrecorded what);
// The Czech text of such money as the register and the manager are shown it: the amount, the
// service's id and what to do.
std::string unrecorded_notice_text(bool refund, bool open, std::int64_t amount, const std::string& external_id);

// Whether any attempt waits for its outcome (one indexed query).
bool has_open_attempts(db::Pool& pool);

// The open attempts' ids and states as one text: a pass that leaves it as it found it found
// nothing, and the next passes wait longer.
std::string open_attempts_signature(db::Pool& pool);

// How long after it was sent an attempt closed as not made is looked for again: longer than the
// hour for which the service keeps a request's Idempotency-Key.
inline constexpr std::chrono::hours kLookAgainFor{2};
// The first look at a closed attempt comes this long after it is met; each later one waits
// twice as long as the one before, up to kLookAgainCap.
inline constexpr std::chrono::seconds kLookAgainFirst{5};
inline constexpr std::chrono::minutes kLookAgainCap{5};

// What the polling task keeps of the attempts from pass to pass: which foreign entries it has
// reported, and when each attempt closed as not made is looked for next. A test builds its own.
class AttemptWatch {
public:
    // `settle`: how long after its command an attempt's absence from the service's list counts.
    explicit AttemptWatch(std::chrono::milliseconds settle = kSettle);

    // The open attempts no command holds, as read now, oldest first.
    std::vector<CardAttempt> open_unheld(db::Pool& pool) const;
    // One pass over such a list: each is settled by decide_attempt (mollie/decision.hpp) on what
    // the service shows, and what that decides is applied. The payments list is read once for
    // every payment attempt, open and closed alike; a refund's in its payment's refunds. An
    // attempt is asked again under its key only as the decision allows, and only when
    // `repeat_due` (the polling task paces its creates). A command may finish an attempt
    // meanwhile; the pass then finds it moved and leaves it. Nothing thrown: a failure is logged
    // and the attempt tried again by a later pass.
    void pass(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
              std::vector<CardAttempt> open, std::vector<CardAttempt> closed, bool repeat_due = true);
    void resolve(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                 const std::vector<CardAttempt>& open);
    void resolve_open(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token) {
        resolve(state, pool, client, token, open_unheld(pool));
    }

    // The attempts closed as not made on a list's silence within kLookAgainFor (in the service's
    // clock) whose next look is due (one indexed query).
    std::vector<CardAttempt> closed_due(db::Pool& pool);
    // The same whether or not a look is due: every such attempt (a key change reads them).
    static std::vector<CardAttempt> closed_within_look(db::Pool& pool);
    // Looks them up again, payments in the payments list and refunds in their payment's refunds,
    // each read to its reach.
    void look_again(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                    const std::vector<CardAttempt>& closed);

private:
    // What the service showed of one attempt this pass.
    struct Evidence {
        ListSays list = ListSays::NotRead;
        bool foreign = false;
        RepeatSays repeat = RepeatSays::NotAsked;
        // Its own entry: the list's, or the one the repeat's answer names.
        std::optional<wire::Json> entry;
    };
    bool settled(const CardAttempt& attempt) const;
    void report_foreign(AppState& state, const CardAttempt& attempt, const wire::Json& entry);
    AttemptFacts facts_of(AppState& state, db::Connection& c, const CardAttempt& attempt, const Evidence& evidence,
                          bool repeat_due) const;
    void read_listed(AppState& state, const CardAttempt& attempt, const std::optional<Listed>& listed,
                     Evidence& evidence);
    static void ask_again(const ClearToken& token, net::Client& client, const CardAttempt& attempt, Evidence& evidence);
    void settle(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                const CardAttempt& attempt, const std::optional<Listed>& listed, bool repeat_due);
    void apply(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
               const CardAttempt& attempt, const Evidence& evidence, const Decision& decision, bool repeat_due);
    void record_found(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                      const CardAttempt& attempt, const Evidence& evidence, bool repeat_due);
    static void unrecorded_found(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                 const CardAttempt& attempt, const wire::Json& entry);

    struct Look {
        std::chrono::steady_clock::time_point due;
        std::chrono::seconds interval;
    };
    std::chrono::milliseconds settle_;
    std::set<std::pair<std::string, std::string>> reported_;
    std::map<std::string, Look> looks_;
};

}  // namespace pos::mollie
