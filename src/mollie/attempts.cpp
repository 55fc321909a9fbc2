#include "mollie/attempts.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "cart/queries.hpp"
#include "cart/refund.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/card_in_flight.hpp"
#include "models/card_service_reach.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "mollie/db.hpp"
#include "mollie/polling.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"
#include "text/czech_amount.hpp"
#include "wire/codec.hpp"

template <>
struct pos::db::FromRow<pos::mollie::CardAttempt> {
    static pos::mollie::CardAttempt read(const Row& r) {
        pos::mollie::CardAttempt a;
        a.id = r.get<std::string>(0);
        a.kind =
            r.get<std::string>(1) == "REFUND" ? pos::mollie::AttemptKind::Refund : pos::mollie::AttemptKind::Payment;
        a.cart_id = r.get<pos::CartId>(2);
        a.user_id = r.get<std::optional<pos::UserId>>(3);
        a.amount = r.get<std::int64_t>(4);
        a.idempotency_key = r.get<std::string>(5);
        a.original_payment_id = r.get<std::optional<pos::PaymentId>>(6);
        a.original_external_id = r.get<std::optional<std::string>>(7);
        a.state = pos::attempt_state_of(r.get<std::string>(8));
        a.external_id = r.get<std::optional<std::string>>(9);
        a.created_at = r.get<std::string>(10);
        a.held = r.get<bool>(11);
        a.let_go_at = r.get<std::optional<std::string>>(12);
        a.request_path = r.get<std::optional<std::string>>(13);
        a.request_body = r.get<std::optional<std::string>>(14);
        if (const auto there = r.get<std::optional<std::string>>(15))
            if (const auto t = pos::parse_stored_time(*there)) a.made_there = t->unix_seconds();
        a.expired = pos::mollie::key_time_over(a);
        return a;
    }
};

namespace pos::mollie {

namespace {

std::mutex flights_mutex;
std::set<std::string> flights;

bool in_flight(const std::string& id) {
    std::lock_guard lock(flights_mutex);
    return flights.count(id) > 0;
}

constexpr std::string_view kAttemptColumns =
    "id, kind, cart_id, user_id, amount, idempotency_key, original_payment_id, original_external_id, state, "
    "external_id, created_at, held_at IS NOT NULL, let_go_at, request_path, request_body, service_created_at";

// The reasons after which the service may still turn out to have made the request: a list's
// silence. A refusal, a connection that never came up and a refund of nothing are certain.
constexpr std::string_view kLookedForAgainSql =
    "COALESCE(not_made_reason, '') NOT IN ('refused', 'unreachable', 'no payment to refund')";

const char* kind_text(AttemptKind kind) { return kind == AttemptKind::Refund ? "REFUND" : "PAYMENT"; }

CardAttempt open_attempt(db::Pool& pool, const AttemptInFlight& flight, AttemptKind kind, const CartId& cart,
                         const UserId& user, std::int64_t amount, const std::optional<PaymentId>& original,
                         const std::optional<std::string>& original_external, const std::string& path,
                         const std::string& body) {
    CardAttempt attempt;
    attempt.id = flight.id();
    attempt.kind = kind;
    attempt.cart_id = cart;
    attempt.user_id = user;
    attempt.amount = amount;
    attempt.idempotency_key = new_id();
    attempt.original_payment_id = original;
    attempt.original_external_id = original_external;
    attempt.state = AttemptState::Sent;
    attempt.request_path = path;
    attempt.request_body = body;
    pool.transaction([&](db::Transaction& tx) {
        if (kind == AttemptKind::Refund) cart::check_card_payout_within_owed(tx.connection(), cart, amount);
        if (auto busy = unsettled_card_in_flight(tx.connection(), cart)) {
            // A second press while the first payment waits keeps its own words.
            if (kind == AttemptKind::Payment && busy->what == CardInFlight::What::PendingPayment)
                throw AppError::validation(std::string(kCardPaymentPending));
            // A payout beside a payment still waiting does no harm; two requests of one kind
            // for one cart would both be made.
            if (kind == AttemptKind::Payment || busy->what != CardInFlight::What::PendingPayment)
                throw AppError::validation(busy->refusal());
        }
        const Time now = Time::now();
        attempt.created_at = now.text();
        // Fixed now, in the service's clock: a station clock set right later moves none of the
        // times read from it.
        std::optional<std::string> there;
        if (const auto offset = service_clock_offset()) {
            attempt.made_there = now.unix_seconds() + offset->count();
            there = Time(Time::Seconds(std::chrono::seconds(*attempt.made_there)), 0u).text();
        }
        tx.exec(
            "INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, "
            "original_payment_id, original_external_id, created_at, request_path, request_body, service_created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            attempt.id, kind_text(kind), cart, user, amount, attempt.idempotency_key, attempt_metadata(attempt).dump(),
            original, original_external, attempt.created_at, path, body, there);
    });
    return attempt;
}

TerminalStatus status_of_word(const std::string& word) {
    if (word == "paid" || word == "authorized" || word == "settled") return TerminalStatus::Paid;
    if (word == "failed") return TerminalStatus::Failed;
    if (word == "canceled") return TerminalStatus::Canceled;
    if (word == "expired") return TerminalStatus::Expired;
    return TerminalStatus::Pending;
}

// The service's payments list read for the payment attempts among `attempts` that are SENT or
// NOT_MADE (an orphan is followed by its own id): none when there are none, or when a page could
// not be read.
std::optional<Listed> list_payments_of(net::Client& client, const ClearToken& token,
                                       const std::vector<CardAttempt>& attempts) {
    std::map<std::string, std::int64_t> wanted;
    std::optional<std::int64_t> oldest;
    bool all_dated = true;
    for (const auto& a : attempts)
        if (a.kind == AttemptKind::Payment && (a.state == AttemptState::Sent || a.state == AttemptState::NotMade)) {
            wanted.emplace(a.id, a.amount);
            all_dated = all_dated && a.made_there;
            if (a.made_there && (!oldest || *a.made_there < *oldest)) oldest = a.made_there;
        }
    if (wanted.empty()) return std::nullopt;
    // One attempt of unknown time there: the list is read to its end.
    return list_payments(client, token, wanted, all_dated ? oldest : std::nullopt);
}

// An orphaned payment: cancelled at the service while it is open there; once it is not, the
// attempt is done (its CRITICAL entry stands).
void follow_orphan(db::Pool& pool, net::Client& client, const ClearToken& token, const CardAttempt& attempt) {
    if (!attempt.external_id) {
        move_attempt(*pool.acquire(), attempt.id, AttemptState::Orphaned, AttemptState::NotMade);
        return;
    }
    auto payment = read_json(client, token, payment_path(*attempt.external_id));
    if (!payment) return;
    const TerminalStatus status = status_of_word(text_of(*payment, "status"));
    if (status == TerminalStatus::Pending &&
        !withdraw_at_service(client, token, payment_path(*attempt.external_id), "Platbu " + *attempt.external_id))
        return;
    auto c = pool.acquire();
    note_unrecorded(*c, attempt.id, status == TerminalStatus::Paid ? Unrecorded::Taken : Unrecorded::Withdrawn);
    move_attempt(*c, attempt.id, AttemptState::Orphaned, AttemptState::Done);
}

}  // namespace

nlohmann::json attempt_metadata(const CardAttempt& attempt) { return attempt_metadata(attempt.id); }
nlohmann::json attempt_metadata(const std::string& attempt_id) { return {{"payment_id", attempt_id}}; }

namespace {

std::int64_t station_now() { return Time::now().unix_seconds(); }

// How long ago the attempt was made, in the service's clock when both times are known there,
// else in the station's.
std::optional<std::int64_t> attempt_age(const CardAttempt& attempt) {
    if (attempt.made_there)
        if (const auto offset = service_clock_offset()) return station_now() + offset->count() - *attempt.made_there;
    const auto created = parse_stored_time(attempt.created_at);
    if (!created) return std::nullopt;
    return station_now() - created->unix_seconds();
}

}  // namespace

bool key_time_over(const CardAttempt& attempt) {
    const auto age = attempt_age(attempt);
    return !age || *age >= std::chrono::seconds(kKeyTrusted).count();
}

std::string key_time_end(const CardAttempt& attempt) {
    const auto age = attempt_age(attempt).value_or(0);
    const std::int64_t end = station_now() - age + std::chrono::seconds(kKeyTrusted).count();
    return Time(Time::Seconds(std::chrono::seconds(end)), 0u).text();
}

AttemptInFlight::AttemptInFlight() : id_(new_id()) {
    std::lock_guard lock(flights_mutex);
    flights.insert(id_);
}

AttemptInFlight::~AttemptInFlight() {
    std::lock_guard lock(flights_mutex);
    flights.erase(id_);
}

CardAttempt open_payment_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                 std::int64_t amount, const std::string& body) {
    return open_attempt(pool, flight, AttemptKind::Payment, cart, user, amount, std::nullopt, std::nullopt, "/payments",
                        body);
}

CardAttempt open_refund_attempt(db::Pool& pool, const AttemptInFlight& flight, const CartId& cart, const UserId& user,
                                const cart::CreateSaleRefundPaymentDto& payout, const std::string& original_external_id,
                                const std::string& body) {
    return open_attempt(pool, flight, AttemptKind::Refund, cart, user, payout.amount.minor, payout.originalPaymentId,
                        original_external_id, payment_path(original_external_id) + "/refunds", body);
}

void note_attempt_let_go(db::Connection& c, const CardAttempt& attempt, bool held_by_service) {
    const std::string now = now_text();
    c.exec(
        "UPDATE card_attempts SET let_go_at = ?2, held_at = CASE WHEN ?3 THEN ?2 ELSE held_at END, "
        "held_until = CASE WHEN ?3 THEN ?4 ELSE held_until END WHERE id = ?1",
        attempt.id, now, held_by_service, key_time_end(attempt));
}

void note_attempt_held(db::Connection& c, const CardAttempt& attempt) {
    c.exec("UPDATE card_attempts SET held_at = ?2, held_until = ?3 WHERE id = ?1 AND state = 'SENT'", attempt.id,
           now_text(), key_time_end(attempt));
}

void close_refused_attempt(db::Connection& c, const CardAttempt& attempt) {
    move_attempt(c, attempt.id, AttemptState::Sent, AttemptState::NotMade, std::nullopt, std::nullopt,
                 std::string("refused"));
}

void close_attempt_not_made(AppState& state, db::Connection& c, const CardAttempt& attempt, std::string_view why) {
    if (!move_attempt(c, attempt.id, AttemptState::Sent, AttemptState::NotMade, std::nullopt, std::nullopt,
                      std::string(why)))
        return;
    // The cart is let go on this decision: should the service hold the money after all, the
    // entry is where the shop finds what was decided and why.
    audit::log_audit(state, "MOLLIE_ATTEMPT_NOT_MADE", audit::Severity::Warn,
                     {{"amount", attempt.amount},
                      {"cartId", attempt.cart_id.value},
                      {"idempotencyKey", attempt.idempotency_key},
                      {"kind", kind_text(attempt.kind)},
                      {"reason", std::string(why)}});
}

std::optional<PaymentId> record_attempt_payment(db::Connection& tx, const CardAttempt& attempt,
                                                const std::string& external_id, TerminalStatus status,
                                                const std::optional<std::string>& message, AttemptState from) {
    const PaymentId payment{new_id()};
    // The move first: a second recording of the same attempt writes nothing.
    if (!move_attempt(tx, attempt.id, from, AttemptState::Done, external_id, payment)) return std::nullopt;
    payments::insert_card_payment(tx, payment, attempt.amount, Time::now(), status, external_id);
    if (message) tx.exec("UPDATE payments SET message = ? WHERE id = ?", *message, payment);
    cart::add_payment_to_cart(tx, attempt.cart_id, payment, attempt.user_id.value_or(UserId()));
    return payment;
}

std::optional<PaymentId> record_attempt_refund(db::Connection& tx, const CardAttempt& attempt,
                                               const cart::SaleRefundPayout& payout,
                                               const cart::CreateSaleRefundPaymentDto& dto,
                                               const std::string& refund_id, AttemptState from) {
    const PaymentId payment{new_id()};
    if (!move_attempt(tx, attempt.id, from, AttemptState::Done, refund_id, payment)) return std::nullopt;
    return cart::record_sale_refund_payment_in(tx, payout, dto, refund_id, payment);
}

std::optional<PaymentId> recorded_payment_of(db::Connection& c, const std::string& id) {
    return c.optional<std::optional<PaymentId>>("SELECT payment_id FROM card_attempts WHERE id = ?", id)
        .value_or(std::nullopt);
}

void orphan_payment(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                    const CardAttempt& attempt, const std::string& external_id, const std::string& status,
                    bool cancel_now) {
    // Reported once: a second path that finds the same payment finds the attempt moved. An
    // attempt closed as not made that the service made late moves on from there.
    const AttemptState from = attempt.state == AttemptState::NotMade ? AttemptState::NotMade : AttemptState::Sent;
    const bool moved = pool.transaction([&](db::Transaction& tx) {
        if (!move_attempt(tx.connection(), attempt.id, from, AttemptState::Orphaned, external_id)) return false;
        note_unrecorded(tx.connection(), attempt.id, Unrecorded::Open);
        return true;
    });
    if (!moved) return;
    logging::error(kLogDb, "Platba " + external_id + " (" + std::to_string(attempt.amount) +
                               " haléřů) u Mollie existuje, ale žádný košík ji nedrží.");
    const TerminalStatus now = status_of_word(status);
    // The trail's account of the money carries it over a restore after pos.db was lost (an open
    // one is followed at the service again from there).
    audit::log_audit(state, "MOLLIE_PAYMENT_UNRECORDED", audit::Severity::Critical,
                     {{"amount", attempt.amount},
                      {"attemptId", attempt.id},
                      {"cartId", attempt.cart_id.value},
                      {"createdAt", attempt.created_at},
                      {"externalId", external_id},
                      {"status", from_answer(status, token.text())},
                      {"unrecorded", now == TerminalStatus::Paid      ? "TAKEN"
                                     : now == TerminalStatus::Pending ? "OPEN"
                                                                      : "WITHDRAWN"}});
    if (now == TerminalStatus::Pending &&
        (!cancel_now || !withdraw_at_service(client, token, payment_path(external_id), "Platbu " + external_id)))
        return;
    auto c = pool.acquire();
    note_unrecorded(*c, attempt.id, now == TerminalStatus::Paid ? Unrecorded::Taken : Unrecorded::Withdrawn);
    move_attempt(*c, attempt.id, AttemptState::Orphaned, AttemptState::Done);
}

std::optional<bool> refund_no_cart_takes(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                         const CardAttempt& attempt, const std::string& refund_id,
                                         const std::string& status) {
    const bool late = attempt.state == AttemptState::NotMade;
    // Dealt with once: the move from NOT_MADE is the one way on for a late one; another path
    // that recorded a sent one has moved it.
    if (late) {
        if (!move_attempt(*pool.acquire(), attempt.id, AttemptState::NotMade, AttemptState::Orphaned, refund_id))
            return std::nullopt;
        logging::error(kLogPolling, "Vratka " + refund_id + " (" + std::to_string(attempt.amount) +
                                        " haléřů) u Mollie vznikla až po uzavření požadavku; žádný košík ji nedrží.");
    } else if (attempt_state_of(pool.one<std::string>("SELECT state FROM card_attempts WHERE id = ?", attempt.id)) !=
               AttemptState::Sent) {
        return std::nullopt;
    }
    const std::string original = attempt.original_external_id.value_or("");
    const bool withdrawn = withdraw_at_service(client, token, refund_path(original, refund_id), "Vratku " + refund_id);
    nlohmann::json details = {
        {"amount", attempt.amount},
        {"attemptId", attempt.id},
        {"cartId", attempt.cart_id.value},
        {"createdAt", attempt.created_at},
        {"originalPaymentId", attempt.original_payment_id ? attempt.original_payment_id->value : ""},
        {"refundId", refund_id},
        {"unrecorded", withdrawn ? "WITHDRAWN" : "TAKEN"}};
    // A late one's cart was let go on the close: the entry stands whether or not the service
    // withdraws it, since the cashier may have paid the amount back another way meanwhile.
    if (late) {
        details["status"] = from_answer(status, token.text());
        details["withdrawn"] = withdrawn;
    }
    if (late || !withdrawn) audit::log_audit(state, "MOLLIE_REFUND_UNRECORDED", audit::Severity::Critical, details);
    auto c = pool.acquire();
    if (move_attempt(*c, attempt.id, late ? AttemptState::Orphaned : AttemptState::Sent, AttemptState::Done, refund_id))
        note_unrecorded(*c, attempt.id, withdrawn ? Unrecorded::Withdrawn : Unrecorded::Taken);
    return withdrawn;
}

void note_unrecorded(db::Connection& c, const std::string& attempt_id, Unrecorded what) {
    const char* word = what == Unrecorded::Open ? "OPEN" : what == Unrecorded::Taken ? "TAKEN" : "WITHDRAWN";
    c.exec("UPDATE card_attempts SET unrecorded = ? WHERE id = ?", std::string(word), attempt_id);
}

std::string unrecorded_payment_text(std::int64_t amount) {
    return "Platbu kartou " + text::czech_amount(amount) +
           " se nepodařilo zapsat do účtenky a platební služba ji nezrušila: zaplatí-li ji zákazník na terminálu, "
           "částka odejde z jeho karty bez dokladu. Zrušte ji na terminálu; záznam je v auditním logu.";
}

std::string unrecorded_refund_text(std::int64_t amount) {
    return "Vratku " + text::czech_amount(amount) +
           " se nepodařilo zapsat do účtenky a platební služba ji nezrušila: částka se vrací zpět na kartu "
           "zákazníka bez dokladu o vratce. Záznam je v auditním logu.";
}

std::string unrecorded_notice_text(bool refund, bool open, std::int64_t amount, const std::string& external_id) {
    const std::string what =
        (refund ? "Vratka na kartu " : "Platba kartou ") + text::czech_amount(amount) + " (" + external_id + ")";
    if (refund)
        return what + (open ? " u platební služby vznikla, ale žádná účtenka ji nedrží; pokladna ji u služby ruší."
                            : " u platební služby proběhla, ale žádná účtenka ji nedrží: částka se vrací na kartu "
                              "zákazníka bez dokladu o vratce. Dostal-li zákazník tuto částku i jinak (například "
                              "hotově), dostal ji dvakrát. Záznam je v auditním logu.");
    return what + (open ? " u platební služby vznikla, ale žádná účtenka ji nedrží; pokladna ji u služby ruší."
                          " Zaplatí-li ji zákazník na terminálu, částka odejde z jeho karty bez dokladu: "
                          "zrušte ji na terminálu. Záznam je v auditním logu."
                        : " byla u platební služby zaplacena, ale žádná účtenka ji nedrží: peníze odešly z karty "
                          "zákazníka bez dokladu. Zaplatil-li zákazník tuto částku i jinak (například hotově), vraťte "
                          "mu platbu kartou v administraci Mollie. Záznam je v auditním logu.");
}

bool has_open_attempts(db::Pool& pool) {
    return pool.one<bool>("SELECT EXISTS (SELECT 1 FROM card_attempts INDEXED BY idx_card_attempts_open WHERE " +
                          std::string(kAttemptUnresolvedSql) + ")");
}

std::string open_attempts_signature(db::Pool& pool) {
    return pool
        .one<std::optional<std::string>>(
            "SELECT group_concat(id || ':' || state, ' ') FROM (SELECT id, state FROM card_attempts "
            "INDEXED BY idx_card_attempts_open WHERE " +
            std::string(kAttemptUnresolvedSql) + " ORDER BY id)")
        .value_or("");
}

AttemptWatch::AttemptWatch(std::chrono::milliseconds settle) : settle_(settle) {}

// Whether no request of the attempt can still be on its way to the service: its command has
// ended at least `settle` ago. An attempt of an earlier run of the program is judged by its
// age: no command outlives the request bound twice over.
bool AttemptWatch::settled(const CardAttempt& attempt) const {
    if (in_flight(attempt.id)) return false;
    const auto now = Time::now().unix_seconds();
    const auto settle = std::chrono::duration_cast<std::chrono::seconds>(settle_).count();
    if (attempt.let_go_at)
        if (const auto let_go = parse_stored_time(*attempt.let_go_at)) {
            const auto since_ms = (now - let_go->unix_seconds()) * 1000 +
                                  (static_cast<std::int64_t>(Time::now().nanos()) - let_go->nanos()) / 1000000;
            return since_ms >= settle_.count();
        }
    const auto created = parse_stored_time(attempt.created_at);
    if (!created) return false;
    return now - created->unix_seconds() >= 2 * kRequestBound.count() + settle;
}

// An entry whose amount is not the attempt's, reported once per watch: it is not this
// register's payment, whatever its metadata says, and the register's own may still wait on the
// terminal.
void AttemptWatch::report_foreign(AppState& state, const CardAttempt& attempt, const wire::Json& entry) {
    const std::string external_id = text_of(entry, "id");
    if (!reported_.emplace(attempt.id, external_id).second) return;
    const auto amount = entry.find("amount");
    const wire::Json& listed = amount != entry.end() ? *amount : wire::Json();
    logging::error(kLogPolling, "Platba " + external_id + " u Mollie nese údaje požadavku (Idempotency-Key " +
                                    attempt.idempotency_key + "), ale jinou částku: nezapisuji ji.");
    audit::log_audit(state, attempt.kind == AttemptKind::Refund ? "MOLLIE_REFUND_MISMATCH" : "MOLLIE_PAYMENT_MISMATCH",
                     audit::Severity::Critical,
                     {{"amount", attempt.amount},
                      {"cartId", attempt.cart_id.value},
                      {"externalId", external_id},
                      {"listedAmount", text_of(listed, "value")},
                      {"listedCurrency", text_of(listed, "currency")}});
}

// Absent only on evidence: the key's time is over, the list reached back past the attempt in
// the service's clock, read once nothing of it could still be on its way. Entries of another
// amount under its metadata (`foreign`) are not its payment or refund.
void AttemptWatch::close_if_shown_absent(AppState& state, db::Pool& pool, const CardAttempt& attempt,
                                         const Listed& listed, bool foreign) const {
    if (!attempt.expired || !listed.shows_absent(attempt.made_there) || !settled(attempt)) return;
    close_attempt_not_made(state, *pool.acquire(), attempt, foreign ? "other amount listed" : "not listed");
    logging::info(kLogPolling, std::string(attempt.kind == AttemptKind::Refund ? "Vratka na kartu" : "Platba kartou") +
                                   " (Idempotency-Key " + attempt.idempotency_key +
                                   ") u Mollie nevznikla, uzavírám ji jako neprovedenou.");
}

void AttemptWatch::resolve_payment(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                   const CardAttempt& attempt, const Listed& listed) {
    const AttemptEntries entries = entries_of(listed, attempt.id, attempt.amount);
    for (const wire::Json* foreign : entries.foreign) report_foreign(state, attempt, *foreign);
    if (!entries.own) {
        close_if_shown_absent(state, pool, attempt, listed, !entries.foreign.empty());
        return;
    }
    found_payment(state, pool, client, token, attempt, *entries.own);
}

// What the service made for the attempt, as its answer or its list shows it: recorded in the
// attempt's cart while the cart is there (not checked out nor discarded); otherwise, if money may
// move, the way of a payment no cart holds.
void AttemptWatch::found_payment(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                 const CardAttempt& attempt, const wire::Json& payment) {
    const std::string external_id = text_of(payment, "id");
    const std::string word = text_of(payment, "status");
    const TerminalStatus status = status_of_word(word);
    const bool late = attempt.state == AttemptState::NotMade;
    // Found after its close: only money that may still move is worth a cart's line.
    if (late && status != TerminalStatus::Pending && status != TerminalStatus::Paid) return;
    std::optional<std::string> message;
    if (auto outcome = terminal_outcome(word, payment)) message = outcome->message;
    // A cart gone leaves the payment to be reported; an attempt moved meanwhile, to the path that
    // moved it.
    bool cart_gone = false;
    const auto recorded = pool.transaction([&](db::Transaction& tx) -> std::optional<PaymentId> {
        cart_gone = !tx.one<bool>("SELECT EXISTS (SELECT 1 FROM carts WHERE id = ?)", attempt.cart_id);
        if (cart_gone) return std::nullopt;
        return record_attempt_payment(tx.connection(), attempt, external_id, status, message, attempt.state);
    });
    if (!recorded && !cart_gone) return;
    if (recorded) {
        logging::info(kLogPolling, "Platba " + external_id + " dohledána u Mollie (stav " +
                                       from_answer(word, token.text()) + ") a zapsána do košíku.");
        nlohmann::json details = {{"amount", attempt.amount}, {"paymentId", recorded->value}, {"recovered", true}};
        if (late) details["late"] = true;
        audit::log_audit(state, "MOLLIE_PAYMENT_CREATED", late ? audit::Severity::Warn : audit::Severity::Info,
                         details);
        return;
    }
    if (status == TerminalStatus::Pending || status == TerminalStatus::Paid) {
        orphan_payment(state, pool, client, token, attempt, external_id, word);
        return;
    }
    // Failed, cancelled or expired: no money moved and nothing waits on the terminal.
    move_attempt(*pool.acquire(), attempt.id, AttemptState::Sent, AttemptState::Done, external_id);
}

// The attempt's own request once more, the same key and body: the service answers what the
// first one made (or refused), or that it still works on it; it makes nothing a second time
// while it keeps the key.
void AttemptWatch::ask_again(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                             const CardAttempt& attempt) {
    const std::string& path = *attempt.request_path;
    net::Response answer;
    try {
        answer = send(client, net::Method::Post, path, token.text(), *attempt.request_body, attempt.idempotency_key);
    } catch (const net::Failure& f) {
        logging::warn(kLogPolling, "Opakovaný dotaz na " + path + " (Idempotency-Key " + attempt.idempotency_key +
                                       ") u Mollie selhal: " + std::string(f.description()));
        return;
    }
    if (answer.status == 409) {
        note_attempt_held(*pool.acquire(), attempt);
        logging::info(kLogPolling,
                      "Mollie požadavek (Idempotency-Key " + attempt.idempotency_key + ") ještě zpracovává (409).");
        return;
    }
    // No answer that says what became of it: lost again, the service busy, the key refused, or a
    // path this key's account does not know.
    // Asked by the pass as a read is: an overloaded or failing service cannot be read.
    if (answer.status == 429 || answer.status >= 500) card_service_answered_status(answer.status);
    if (answer_lost(answer) || answer.status == 401 || answer.status == 403 || answer.status == 404) {
        logging::warn(kLogPolling, "Opakovaný dotaz na " + path + " (Idempotency-Key " + attempt.idempotency_key +
                                       ") u Mollie: " + net::status_text(answer.status));
        return;
    }
    if (answer.status < 200 || answer.status > 299) {
        // The service refused the request (its answer to the first one, kept under the key):
        // nothing was made.
        close_attempt_not_made(state, *pool.acquire(), attempt, "refused");
        logging::info(kLogPolling, "Mollie požadavek (Idempotency-Key " + attempt.idempotency_key +
                                       ") odmítla: " + net::status_text(answer.status) + " - " +
                                       from_answer(answer.body, token.text()));
        return;
    }
    wire::Json made;
    try {
        made = wire::parse(answer.body);
    } catch (const wire::ReadError&) {
        return;
    }
    if (!is_service_payment_id(text_of(made, "id"))) return;
    if (attempt.kind == AttemptKind::Refund) found_refund(state, pool, client, token, attempt, made);
    else found_payment(state, pool, client, token, attempt, made);
}

// The service's refunds of the receipt's payment, by attempt.
void AttemptWatch::resolve_refund(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                  const CardAttempt& attempt) {
    if (!attempt.original_external_id || !attempt.original_payment_id) {
        close_attempt_not_made(state, *pool.acquire(), attempt, "no payment to refund");
        return;
    }
    const std::string original = *attempt.original_external_id;
    const auto listed = list_refunds(client, token, original, {{attempt.id, attempt.amount}}, attempt.made_there);
    if (!listed) return;
    const AttemptEntries entries = entries_of(*listed, attempt.id, attempt.amount);
    for (const wire::Json* foreign : entries.foreign) report_foreign(state, attempt, *foreign);
    if (!entries.own) {
        close_if_shown_absent(state, pool, attempt, *listed, !entries.foreign.empty());
        return;
    }
    found_refund(state, pool, client, token, attempt, *entries.own);
}

// A refund the service made for the attempt: recorded in the attempt's refund cart while it is
// there and takes it; otherwise withdrawn where the service allows, with its CRITICAL entry.
void AttemptWatch::found_refund(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                const CardAttempt& attempt, const wire::Json& refund) {
    const std::string refund_id = text_of(refund, "id");
    const std::string word = text_of(refund, "status");
    const bool late = attempt.state == AttemptState::NotMade;
    if (word == "failed" || word == "canceled") {
        if (!late) move_attempt(*pool.acquire(), attempt.id, AttemptState::Sent, AttemptState::Done, refund_id);
        return;
    }
    if (attempt.original_external_id && attempt.original_payment_id) {
        const cart::SaleRefundPayout payout{attempt.cart_id, PaymentMethod::Card, *attempt.original_external_id, {}};
        const cart::CreateSaleRefundPaymentDto dto{*attempt.original_payment_id, Money{attempt.amount}};
        try {
            const auto recorded = pool.transaction([&](db::Transaction& tx) {
                return record_attempt_refund(tx.connection(), attempt, payout, dto, refund_id, attempt.state);
            });
            if (!recorded) return;
            logging::info(kLogPolling, "Vratka " + refund_id + " dohledána u Mollie a zapsána do košíku.");
            nlohmann::json details = {{"amount", attempt.amount},
                                      {"originalPaymentId", attempt.original_payment_id->value},
                                      {"paymentId", recorded->value},
                                      {"recovered", true},
                                      {"refundId", refund_id}};
            if (late) details["late"] = true;
            audit::log_audit(state, "MOLLIE_REFUND_CREATED", late ? audit::Severity::Warn : audit::Severity::Info,
                             details);
            return;
        } catch (const AppError& e) {
            // A busy database is tried again; a cart gone, or one that no longer takes the
            // payout, never will.
            const bool cart_there = pool.one<bool>("SELECT EXISTS (SELECT 1 FROM carts WHERE id = ?)", attempt.cart_id);
            if (e.kind() == AppError::Kind::Db && cart_there) throw;
            logging::error(kLogPolling, "Vratku " + refund_id + " nelze zapsat do košíku: " + e.message());
        }
    }
    refund_no_cart_takes(state, pool, client, token, attempt, refund_id, word);
}

std::vector<CardAttempt> AttemptWatch::open_unheld(db::Pool& pool) const {
    std::vector<CardAttempt> open = pool.all<CardAttempt>(
        "SELECT " + std::string(kAttemptColumns) + " FROM card_attempts INDEXED BY idx_card_attempts_open WHERE " +
        std::string(kAttemptUnresolvedSql) + " ORDER BY created_at, id");
    std::erase_if(open, [](const CardAttempt& a) { return in_flight(a.id); });
    return open;
}

namespace {

// Whether the attempt is asked again rather than looked for in a list.
bool asked_again(const CardAttempt& attempt) {
    return attempt.state == AttemptState::Sent && attempt.request_path && attempt.request_body && !attempt.expired;
}

}  // namespace

void AttemptWatch::pass(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                        const std::vector<CardAttempt>& open, const std::vector<CardAttempt>& closed) {
    // The list once, and only for what the service's answer cannot tell any more.
    std::vector<CardAttempt> by_list;
    for (const auto& attempt : open)
        if (!asked_again(attempt)) by_list.push_back(attempt);
    by_list.insert(by_list.end(), closed.begin(), closed.end());
    const std::optional<Listed> listed = list_payments_of(client, token, by_list);
    resolve_listed(state, pool, client, token, open, listed);
    look_again_listed(state, pool, client, token, closed, listed);
}

void AttemptWatch::resolve(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                           const std::vector<CardAttempt>& open) {
    pass(state, pool, client, token, open, {});
}

void AttemptWatch::look_again(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                              const std::vector<CardAttempt>& closed) {
    pass(state, pool, client, token, {}, closed);
}

void AttemptWatch::resolve_listed(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                  const std::vector<CardAttempt>& open, const std::optional<Listed>& listed) {
    for (const auto& attempt : open) {
        try {
            if (attempt.state == AttemptState::Orphaned) follow_orphan(pool, client, token, attempt);
            else if (asked_again(attempt)) ask_again(state, pool, client, token, attempt);
            else if (attempt.kind == AttemptKind::Refund) resolve_refund(state, pool, client, token, attempt);
            else if (listed) resolve_payment(state, pool, client, token, attempt, *listed);
        } catch (const AppError& e) {
            logging::error(kLogPolling, "Nedořešený požadavek na Mollie (Idempotency-Key " + attempt.idempotency_key +
                                            ") nelze zapsat: " + e.message());
        }
    }
}

std::vector<CardAttempt> AttemptWatch::closed_within_look(db::Pool& pool) {
    // The index narrows by the station's clock, generously (it may have been set by an hour or
    // more since); the window itself is the service's time since the attempt.
    std::vector<CardAttempt> closed =
        pool.all<CardAttempt>("SELECT " + std::string(kAttemptColumns) +
                              " FROM card_attempts INDEXED BY idx_card_attempts_closed WHERE state = 'NOT_MADE' "
                              "AND created_at >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" +
                              std::to_string(2 * kLookAgainFor.count() + 2) + " hours') AND " +
                              std::string(kLookedForAgainSql) + " ORDER BY created_at, id");
    std::erase_if(closed, [](const CardAttempt& a) {
        const auto age = attempt_age(a);
        return !age || *age >= std::chrono::seconds(kLookAgainFor).count();
    });
    return closed;
}

std::vector<CardAttempt> AttemptWatch::closed_due(db::Pool& pool) {
    const std::vector<CardAttempt> closed = closed_within_look(pool);
    const auto now = std::chrono::steady_clock::now();
    std::vector<CardAttempt> due;
    std::set<std::string> still;
    for (const auto& attempt : closed) {
        still.insert(attempt.id);
        // The first look at once (the attempt was closed on a list read a moment ago, or before
        // a restart), then at growing intervals.
        const auto look = looks_.try_emplace(attempt.id, Look{now, kLookAgainFirst / 2}).first;
        if (now < look->second.due) continue;
        look->second.interval = std::min<std::chrono::seconds>(look->second.interval * 2, kLookAgainCap);
        look->second.due = now + look->second.interval;
        due.push_back(attempt);
    }
    // An attempt no longer closed, or past its time, is not looked for any more.
    std::erase_if(looks_, [&](const auto& look) { return !still.contains(look.first); });
    return due;
}

void AttemptWatch::look_again_listed(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                     const std::vector<CardAttempt>& closed, const std::optional<Listed>& listed) {
    for (const auto& attempt : closed) {
        try {
            if (attempt.kind == AttemptKind::Refund) {
                if (!attempt.original_external_id) continue;
                const auto refunds = list_refunds(client, token, *attempt.original_external_id,
                                                  {{attempt.id, attempt.amount}}, attempt.made_there);
                if (!refunds) continue;
                const AttemptEntries entries = entries_of(*refunds, attempt.id, attempt.amount);
                for (const wire::Json* foreign : entries.foreign) report_foreign(state, attempt, *foreign);
                if (entries.own) found_refund(state, pool, client, token, attempt, *entries.own);
                continue;
            }
            if (!listed) continue;
            const AttemptEntries entries = entries_of(*listed, attempt.id, attempt.amount);
            for (const wire::Json* foreign : entries.foreign) report_foreign(state, attempt, *foreign);
            if (entries.own) found_payment(state, pool, client, token, attempt, *entries.own);
        } catch (const AppError& e) {
            logging::error(kLogPolling, "Pozdě vzniklý požadavek u Mollie (Idempotency-Key " + attempt.idempotency_key +
                                            ") nelze zapsat: " + e.message());
        }
    }
}

}  // namespace pos::mollie
