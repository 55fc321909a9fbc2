/*
 * Runs a repeating pass that asks the card service about payments without an outcome and writes
 * the final states it reports into their rows. A timer handler runs the pass and then sets the
 * next wait. The pass selects its work, makes sure of a token and a client, settles requests whose
 * answers were lost, and then reads the pending payments one by one. The token and client are kept
 * between passes, and the later steps dereference both without checking, so the order within a
 * pass matters. Failures caught on the way leave a payment pending, and a later pass takes it up
 * again.
 */
#include "mollie/polling.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>

#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "models/card_service_reach.hpp"
#include "mollie/attempts.hpp"
#include "mollie/db.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"
#include "text/trim.hpp"
#include "wire/codec.hpp"

namespace pos::mollie {

namespace {

// Nothing outside holds this object: the waiting timer handler owns it through the shared pointer
// it captures.
struct Poller : std::enable_shared_from_this<Poller> {
    Poller(std::shared_ptr<AppState> s, std::chrono::milliseconds i)
        : state(std::move(s)), interval(i), timer(runtime::pool()) {}

    // The next wait is set after the pass has returned, so two passes never overlap and the
    // interval counts from the end of one pass to the start of the next.
    void arm() {
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
            // A wait that ends with an error is not renewed, which drops the last owner and ends
            // the task.
            if (ec) return;
            self->poller.poll_pending_card_payments(*self->state);
            self->arm();
        });
    }

    std::shared_ptr<AppState> state;
    std::chrono::milliseconds interval;
    asio::steady_timer timer;
    CardPaymentPoller poller;
};

// A text member of `object`, or "" when it is missing or of another type.
std::string text_member(const wire::Json& object, std::string_view key) {
    // Details that are missing arrive here as a null value, and details sent as a plain string are
    // no object either; both give an empty text.
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The service's status word and its message; none for a word that changes nothing.
std::optional<TerminalOutcome> outcome_of(const std::string& word, const wire::Json& answer) {
    // Static, so that the reference below has something lasting to bind to when the answer has no
    // details.
    static const wire::Json none;
    auto found = answer.find("details");
    const wire::Json& details = found != answer.end() ? *found : none;
    if (word == "paid" || word == "authorized" || word == "settled") {
        // Joined first and trimmed after, so one missing part leaves no stray space: " **** 9"
        // becomes "**** 9", and with both missing the lone space becomes empty.
        std::string card = text_member(details, "cardLabel") + " " + text_member(details, "maskedNumber");
        std::string_view trimmed = text::trim_unicode_space(card);
        // Without a message the one already stored in the row stays.
        if (trimmed.empty()) return TerminalOutcome{TerminalStatus::Paid, std::nullopt};
        return TerminalOutcome{TerminalStatus::Paid, std::string(trimmed)};
    }
    if (word == "failed") {
        // The failure text is passed on untrimmed, as the service sent it.
        std::optional<std::string> message;
        if (details.is_object()) {
            auto it = details.find("failureMessage");
            if (it != details.end() && it->is_string()) message = it->get<std::string>();
        }
        return TerminalOutcome{TerminalStatus::Failed, message};
    }
    if (word == "canceled") return TerminalOutcome{TerminalStatus::Canceled, std::nullopt};
    if (word == "expired") return TerminalOutcome{TerminalStatus::Expired, std::nullopt};
    // The comparison is exact, so "open" and also "PAID" in capitals end here and the row stays
    // pending.
    return std::nullopt;
}

}  // namespace

std::optional<TerminalOutcome> terminal_outcome(const std::string& word, const wire::Json& answer) {
    return outcome_of(word, answer);
}

void start_polling(std::shared_ptr<AppState> state, std::chrono::milliseconds interval) {
    std::make_shared<Poller>(std::move(state), interval)->arm();
}

// A client that cannot be made does not stop construction; client_ stays empty and a pass with
// work to do tries again.
CardPaymentPoller::CardPaymentPoller(std::chrono::milliseconds settle) : watch_(settle) {
    try {
        client_.emplace(make_client());
    } catch (const AppError&) {
        // Made again by the first pass that needs it.
    }
}

CardPaymentPoller::~CardPaymentPoller() = default;

void CardPaymentPoller::poll_pending_card_payments(AppState& state) {
    db::PoolHandle pool;
    try {
        pool = state.db_pool();
    } catch (const AppError&) {
    }
    // The token is dropped along with the database it came from, so the next pass that has a pool
    // deciphers the stored one anew.
    if (!pool) {
        forget();
        return;
    }
    std::vector<PendingCardPayment> pending;
    bool open_attempts = false;
    std::string attempts;
    std::vector<CardAttempt> closed;
    try {
        pending = select_pending_card_payments(*pool);
        open_attempts = has_open_attempts(*pool);
        if (open_attempts) attempts = open_attempts_signature(*pool);
        closed = watch_.closed_due(*pool);
    } catch (const AppError& e) {
        logging::error(kLogPolling, "Nepodařilo se načíst čekající platby v polling smyčce: " + e.message());
        forget();
        return;
    }
    // The lists are read at every pass (they make nothing, and an entry decides at once); the
    // repeats under a key, which are creates, wait longer after each pass that found nothing.
    const bool repeat_due = open_attempts && attempts_due(attempts);
    // This comes before the token is looked at, so a till without card payments in progress logs
    // no warning about a missing token.
    if (pending.empty() && !open_attempts && closed.empty()) return;
    // From here on token_ holds a value, which the attempts and poll_one rely on.
    if (!refresh_token(*pool)) return;
    if (!client_) {
        try {
            client_.emplace(make_client());
        } catch (const AppError& e) {
            logging::error(kLogPolling, e.message());
            return;
        }
    }
    // Requests whose answers were lost first (what they made joins the payments asked about),
    // with those closed as not made that the service may still have made late, each at its time:
    // one read of the service's list serves both.
    if (open_attempts || !closed.empty()) {
        try {
            const std::vector<CardAttempt> open =
                open_attempts ? watch_.open_unheld(*pool) : std::vector<CardAttempt>();
            watch_.pass(state, *pool, *client_, token_->clear, open, closed, repeat_due);
            if (repeat_due) attempts_read(attempts, open_attempts_signature(*pool));
            // Selected again because the attempts pass may have added payments. If that pass
            // throws, the earlier selection is still in place and is asked about below.
            pending = select_pending_card_payments(*pool);
        } catch (const AppError& e) {
            logging::error(kLogPolling, "Nepodařilo se dohledat požadavky u Mollie: " + e.message());
        }
    }
    for (const auto& payment : pending) poll_one(*pool, payment.id, payment.external_id);
}

// With a skip of 2, two calls answer false and the third answers true and starts the count again.
// A signature not seen before clears the skip and is due at once.
bool CardPaymentPoller::attempts_due(const std::string& signature) {
    if (signature != attempts_seen_) {
        attempts_seen_ = signature;
        attempt_skip_ = 0;
        attempt_waited_ = 0;
    }
    if (attempt_waited_ < attempt_skip_) {
        ++attempt_waited_;
        return false;
    }
    attempt_waited_ = 0;
    return true;
}

// The signature from after the pass is the one remembered, so changes the pass made itself do not
// look new next time.
void CardPaymentPoller::attempts_read(const std::string& before, const std::string& after) {
    attempts_seen_ = after;
    // Unchanged attempts give skips of 1, 2, 4, 8, 16 and then 30, where the doubled 32 is capped.
    // The 1 is needed because doubling 0 would never grow.
    attempt_skip_ = before == after ? std::min(std::max(1, attempt_skip_ * 2), kMaxAttemptSkip) : 0;
}

// The enciphered text is compared with the remembered one, so deciphering is repeated only after
// the stored text has changed or the token was forgotten.
bool CardPaymentPoller::refresh_token(db::Pool& pool) {
    StoredMollieSettings settings;
    try {
        settings = load_mollie_settings(pool);
    } catch (const AppError& e) {
        logging::error(kLogPolling, "Nepodařilo se načíst nastavení Mollie v polling smyčce: " + e.message());
        return false;
    }
    // A token saved since the last pass replaces the one remembered.
    if (token_ && settings.api_token != token_->stored) forget();
    if (token_) return true;
    // A token removed from the settings also differs from the remembered one, so it was forgotten
    // above and the pass stops here.
    if (!settings.api_token) {
        logging::warn(kLogPolling, "V databázi chybí Mollie API token, ačkoliv existují čekající platby!");
        return false;
    }
    try {
        // Deciphering comes before the emplace, so when it throws token_ stays empty and the next
        // pass with work tries and logs again.
        token_.emplace(*settings.api_token, crypto::decrypt_secret(*settings.api_token));
    } catch (const AppError& e) {
        card_service_key_unreadable();
        logging::error(kLogPolling, "Nepodařilo se dešifrovat Mollie API klíč: " + e.message());
        return false;
    }
    return true;
}

void CardPaymentPoller::poll_one(db::Pool& pool, const std::string& id, const std::string& external_id) {
    read_pending_payment(pool, *client_, token_->clear, id, external_id);
}

void read_pending_payment(db::Pool& pool, net::Client& client, const ClearToken& token, const std::string& id,
                          const std::string& external_id) {
    net::Response answer;
    try {
        // No answer says nothing about the payment, so the row stays pending.
        answer = send(client, net::Method::Get, payment_path(external_id), token.text());
    } catch (const net::Failure& f) {
        logging::warn(kLogPolling, "Polling failed for payment " + external_id + ": " + std::string(f.description()));
        return;
    }
    wire::Json state;
    try {
        // A body that broke off is replaced by an empty text, which is not JSON, so a partial
        // answer is never read as a status.
        state = wire::parse(answer.body_failure ? std::string() : answer.body);
    } catch (const wire::ReadError&) {
        return;
    }
    if (!state.is_object()) return;
    auto status = state.find("status");
    // The HTTP status is not consulted: an error body such as {"status":401} is passed over here
    // because its status is a number.
    if (status == state.end() || !status->is_string()) return;
    const std::string word = status->get<std::string>();
    std::optional<TerminalOutcome> outcome = outcome_of(word, state);
    if (!outcome) return;
    try {
        // A row cancelled locally while the request was under way keeps its status; the call then
        // returns false and no change is logged.
        if (record_terminal_status(pool, id, outcome->status, outcome->message))
            logging::info(kLogPolling, "Platba " + external_id + " na terminálu změnila stav na " + word);
    } catch (const AppError& e) {
        logging::error(kLogPolling, "Chyba při aktualizaci stavu platby: " + e.message());
    }
}

}  // namespace pos::mollie
