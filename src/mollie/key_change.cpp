#include "mollie/key_change.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "models/card_attempt_state.hpp"
#include "models/card_service_reach.hpp"
#include "models/sql_types.hpp"
#include "mollie/attempts.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "mollie/service_lists.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"
#include "wire/codec.hpp"

namespace pos::mollie {

namespace {

// The card payments waiting on the terminal that a cart holds: the carts lead (a handful).
constexpr std::string_view kPendingInCartsSql =
    "SELECT p.id, p.external_id, p.amount FROM carts c CROSS JOIN cart_payments cp ON cp.cart_id = c.id "
    "CROSS JOIN payments p ON p.id = cp.payment_id "
    "WHERE p.method = 'CARD' AND p.terminal_status = 'PENDING' AND p.external_id IS NOT NULL";
// The open requests, as the guard of the change sees them.
const std::string kSentAttemptsSql = open_attempts_sql("a.id");
// A payment the shop took by card, the newest: read under the new key, it shows the account.
// The sales lead, newest first, so the walk stops at the first sale paid by card.
constexpr std::string_view kNewestCardPaymentSql =
    "SELECT p.external_id FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id "
    "CROSS JOIN payments p ON p.id = sp.payment_id WHERE p.method = 'CARD' AND p.parent_payment_id IS NULL "
    "AND p.external_id IS NOT NULL ORDER BY s.timestamp DESC LIMIT 1";

using PendingRow = std::tuple<std::string, std::string, std::int64_t>;

enum class StoredKey { Works, Refused, Unknown };

// Whether the stored key still reaches the account: none stored or undecipherable reads nothing;
// the service's 401 refuses it; an outage tells nothing.
StoredKey judge_stored_key(net::Client& client, const StoredMollieSettings& stored) {
    if (!stored.api_token) return StoredKey::Refused;
    std::optional<ClearToken> old;
    try {
        old.emplace(crypto::decrypt_secret(*stored.api_token));
    } catch (const AppError&) {
        return StoredKey::Refused;
    }
    try {
        const net::Response answer = send(client, net::Method::Get, "/methods", old->text());
        if (answer.status == 401) return StoredKey::Refused;
        if (answer.status == 429 || answer.status >= 500) return StoredKey::Unknown;
        return StoredKey::Works;
    } catch (const net::Failure&) {
        return StoredKey::Unknown;
    }
}

[[noreturn]] void cannot_read(const std::string& what, const std::string& why) {
    throw AppError::validation("Nový API klíč zatím nelze uložit: " + what + " jím u platební služby nelze přečíst (" +
                               why +
                               "). Zadejte API klíč téhož účtu Mollie, u kterého platby v běhu vznikly; pokladna "
                               "je s ním dohledá. Do té doby zůstávají v košících.");
}

// A GET under the new key that must answer 2xx with a JSON object; the object, or the refusal.
wire::Json read_or_refuse(net::Client& client, const ClearToken& key, const std::string& path,
                          const std::string& what) {
    net::Response answer;
    try {
        answer = send(client, net::Method::Get, path, key.text());
    } catch (const net::Failure& f) {
        cannot_read(what, czech_failure(f.description()));
    }
    if (answer.status == 401 || answer.status == 403)
        cannot_read(what, "služba odmítá i tento klíč: " + net::status_code_text(answer.status));
    if (answer.status == 404)
        cannot_read(what, "služba ji pod tímto klíčem nezná, klíč patří k jinému účtu: " +
                              net::status_code_text(answer.status));
    if (answer.status < 200 || answer.status > 299 || answer.body_failure)
        cannot_read(what,
                    answer.body_failure ? czech_failure(*answer.body_failure) : net::status_code_text(answer.status));
    wire::Json body;
    try {
        body = wire::parse(answer.body);
    } catch (const wire::ReadError&) {
    }
    if (!body.is_object()) cannot_read(what, czech_failure(net::kDecodeError));
    return body;
}

}  // namespace

namespace {

// Reads under the new key what is in flight, and the attempts still looked for late: refused,
// naming the money, unless each is there and the key shows the account they were made on.
KeyCheck read_under_new_key(net::Client& client, db::Pool& pool, const StoredMollieSettings& stored,
                            const ClearToken& new_key);

}  // namespace

KeyCheck check_replacement_key(AppState& state, db::Pool& pool, const StoredMollieSettings& stored,
                               const ClearToken& new_key, const CardInFlight& in_flight) {
    net::Client client = make_client();
    switch (judge_stored_key(client, stored)) {
        case StoredKey::Works: throw AppError::validation(in_flight.token_refusal(state.current_user_id()));
        case StoredKey::Unknown:
            throw AppError::validation(in_flight.token_refusal(state.current_user_id()) +
                                       " Platební službu se teď nepodařilo zastihnout, a tak nelze ověřit, zda "
                                       "uložený klíč ještě platí.");
        case StoredKey::Refused: break;
    }
    return read_under_new_key(client, pool, stored, new_key);
}

bool has_late_looks(db::Pool& pool) { return !AttemptWatch::closed_within_look(pool).empty(); }

KeyCheck check_key_for_late_looks(db::Pool& pool, const StoredMollieSettings& stored, const ClearToken& new_key) {
    net::Client client = make_client();
    return read_under_new_key(client, pool, stored, new_key);
}

namespace {

// "platbu kartou 12,34 Kč, která se ověřuje," and the like: the request a refusal names.
std::string attempt_words(const CardAttempt& attempt) {
    return (attempt.kind == AttemptKind::Refund ? "vratku na kartu " : "platbu kartou ") +
           text::czech_amount(attempt.amount) +
           (attempt.state == AttemptState::NotMade ? ", která se ještě dohledává," : ", která se ověřuje,");
}

KeyCheck read_under_new_key(net::Client& client, db::Pool& pool, const StoredMollieSettings& stored,
                            const ClearToken& new_key) {
    KeyCheck checked;
    bool account_shown = false;
    for (const auto& [id, external_id, amount] : pool.all<PendingRow>(kPendingInCartsSql)) {
        const std::string what = "platbu kartou " + text::czech_amount(amount) + " (" + external_id + ")";
        const wire::Json payment = read_or_refuse(client, new_key, payment_path(external_id), what);
        if (text_of(payment, "id") != external_id) cannot_read(what, "služba vrátila jinou platbu");
        checked.payments.insert(id);
        account_shown = true;
    }
    const std::vector<CardAttempt> open = AttemptWatch().open_unheld(pool);
    std::optional<Listed> listed;
    std::vector<const CardAttempt*> unshown;
    for (const auto& attempt : open) {
        const std::string what = attempt_words(attempt);
        if (attempt.state == AttemptState::Orphaned && attempt.external_id) {
            read_or_refuse(client, new_key, payment_path(*attempt.external_id), what);
            account_shown = true;
        } else if (attempt.kind == AttemptKind::Refund && attempt.original_external_id) {
            // The refunds of a payment of another account are not there to list.
            read_or_refuse(client, new_key, payment_path(*attempt.original_external_id) + "/refunds?limit=250", what);
            account_shown = true;
        } else if (attempt.kind == AttemptKind::Payment) {
            if (!listed) listed = listed_page(read_or_refuse(client, new_key, "/payments?limit=250", what), "payments");
            if (listed->by_attempt.contains(attempt.id)) account_shown = true;
            else unshown.push_back(&attempt);
        }
        checked.attempts.insert(attempt.id);
    }
    // Closed ones the register still looks for late: a refund's payment must be there; a
    // payment's absence from a list says nothing of the account.
    const std::vector<CardAttempt> closed = AttemptWatch::closed_within_look(pool);
    for (const auto& attempt : closed) {
        const std::string what = attempt_words(attempt);
        if (attempt.kind == AttemptKind::Refund && attempt.original_external_id) {
            read_or_refuse(client, new_key, payment_path(*attempt.original_external_id) + "/refunds?limit=250", what);
            account_shown = true;
        } else if (attempt.kind == AttemptKind::Payment) {
            unshown.push_back(&attempt);
        }
        checked.attempts.insert(attempt.id);
    }
    // A list that every account can read shows nothing of whose it is: a payment the shop took
    // must be read under the new key too, or, on a shop that has none yet, its terminal (a
    // terminal belongs to one account).
    if (!account_shown && !unshown.empty()) {
        const CardAttempt& first = *unshown.front();
        const std::string what = attempt_words(first);
        if (const auto known = pool.optional<std::string>(kNewestCardPaymentSql)) {
            read_or_refuse(client, new_key, payment_path(*known), what);
        } else if (stored.terminal_id) {
            const wire::Json terminal =
                read_or_refuse(client, new_key, "/terminals/" + net::path_segment(*stored.terminal_id, "-_"), what);
            if (text_of(terminal, "id") != *stored.terminal_id)
                cannot_read(what, "služba vrátila jiný terminál, než je uložen v nastavení");
        } else {
            cannot_read(what,
                        "podle žádné platby kartou, kterou pokladna zná, ani podle uloženého terminálu nelze ověřit, "
                        "že klíč patří k témuž účtu");
        }
    }
    card_service_answered();
    return checked;
}

}  // namespace

void refuse_unchecked_in_flight(db::Connection& tx, const KeyCheck& checked) {
    for (const auto& [id, external_id, amount] : tx.all<PendingRow>(kPendingInCartsSql))
        if (!checked.payments.contains(id))
            throw AppError::validation("Mezitím vznikla další platba kartou " + text::czech_amount(amount) +
                                       "; uložte nový API klíč znovu, pokladna ji jím také ověří.");
    for (const auto& id : tx.all<std::string>(kSentAttemptsSql))
        if (!checked.attempts.contains(id))
            throw AppError::validation(
                "Mezitím vznikl další požadavek na platební službu; uložte nový API klíč znovu, pokladna jej jím "
                "také ověří.");
}

void resolve_with_new_key(AppState& state, db::Pool& pool, const ClearToken& new_key) {
    try {
        net::Client client = make_client();
        for (const auto& [id, external_id, amount] : pool.all<PendingRow>(kPendingInCartsSql))
            read_pending_payment(pool, client, new_key, id, external_id);
        // A watch of its own: what the polling pass has reported it reports again at worst.
        AttemptWatch watch;
        watch.resolve_open(state, pool, client, new_key);
        watch.look_again(state, pool, client, new_key, AttemptWatch::closed_within_look(pool));
    } catch (const AppError& e) {
        logging::error(kLogDb, "Platby v běhu se s novým API klíčem nepodařilo dohledat: " + e.message());
    }
}

}  // namespace pos::mollie
