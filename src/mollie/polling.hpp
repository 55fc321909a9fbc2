#pragma once
// The card-payment polling task: for the life of the process, a pass every 2 seconds (the
// pause comes before each pass). The task waits on a timer of the runtime, so it holds no
// worker thread between passes.
//
// A pass asks the card-payment service about every card payment still PENDING from the last
// two hours and writes the outcome the service reports into the payment row. Nothing that
// fails ends the task: each failure is logged (or passed over) and the next row or pass goes on.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "db/pool_fwd.hpp"
#include "models/enums.hpp"
#include "mollie/attempts.hpp"
#include "mollie/service.hpp"
#include "net/http.hpp"
#include "wire/codec.hpp"

namespace pos {
class AppState;
}

namespace pos::mollie {

inline constexpr std::chrono::seconds kPollInterval{2};

// What a payment's state at the service makes of the local row: the terminal status of a
// final word ("paid", "authorized", "settled", "failed", "canceled", "expired") and its message
// (the card of a paid payment, the failure's words), or none for a word that changes nothing.
struct TerminalOutcome {
    TerminalStatus status;
    std::optional<std::string> message;
};
std::optional<TerminalOutcome> terminal_outcome(const std::string& word, const wire::Json& answer);

// Asks the service about one PENDING card payment (`id` locally, `external_id` there) and
// records a final state it reports, as each pass does. Nothing thrown: a failure is logged (or
// passed over, for an answer that says nothing) and the payment asked about again later.
void read_pending_payment(db::Pool& pool, net::Client& client, const ClearToken& token, const std::string& id,
                          const std::string& external_id);

// Starts the task on the shared runtime; it keeps `state` for as long as it runs.
void start_polling(std::shared_ptr<AppState> state, std::chrono::milliseconds interval = kPollInterval);

// What the task keeps from pass to pass: its one client and the token last read.
class CardPaymentPoller {
public:
    // `settle`: how long after its command an attempt's absence from the service's list counts.
    explicit CardPaymentPoller(std::chrono::milliseconds settle = kSettle);
    ~CardPaymentPoller();
    CardPaymentPoller(const CardPaymentPoller&) = delete;
    CardPaymentPoller& operator=(const CardPaymentPoller&) = delete;

    // One pass. Takes the main pool afresh (a pass after a restore works on the restored
    // database). Each pass that finds pending payments reads the settings, so a token saved
    // meanwhile is used from that pass on.
    void poll_pending_card_payments(AppState& state);

private:
    struct Remembered {
        Remembered(std::string stored_text, std::string clear_text)
            : stored(std::move(stored_text)), clear(std::move(clear_text)) {}
        std::string stored;  // the enciphered text it was read from
        ClearToken clear;
    };
    void forget() { token_.reset(); }
    // False when the pass has nothing to ask with (logged).
    bool refresh_token(db::Pool& pool);
    void poll_one(db::Pool& pool, const std::string& id, const std::string& external_id);

    // Whether this pass may ask the open attempts again under their keys: a pass that found
    // nothing makes the next ones wait twice as long (up to kMaxAttemptSkip passes), a change of
    // the attempts not at all. The lists are read at every pass whatever this says.
    bool attempts_due(const std::string& signature);
    void attempts_read(const std::string& before, const std::string& after);

    std::optional<net::Client> client_;
    std::optional<Remembered> token_;
    AttemptWatch watch_;
    std::string attempts_seen_;
    int attempt_skip_ = 0;
    int attempt_waited_ = 0;
};

// The longest wait between two repeats of a request under its key while the answers show
// nothing new: this many passes (about a minute).
inline constexpr int kMaxAttemptSkip = 30;

}  // namespace pos::mollie
