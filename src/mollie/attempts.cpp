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
        a.cart_revision = r.get<std::optional<std::int64_t>>(16);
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
    "external_id, created_at, held_at IS NOT NULL, let_go_at, request_path, request_body, service_created_at, "
    "cart_revision";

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
        if (kind == AttemptKind::Payment) cart::check_card_payment_within_owed(tx.connection(), cart, amount);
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

// How long ago the attempt was made in the service's clock, as measured now: none without a
// trusted distance to that clock, or without its time there.
std::optional<std::int64_t> trusted_age(const CardAttempt& attempt) {
    if (!attempt.made_there) return std::nullopt;
    const auto offset = service_clock_offset();
    if (!offset) return std::nullopt;
    return station_now() + offset->count() - *attempt.made_there;
}

// An attempt written while the service's clock was unknown takes its time there from the first
// trusted distance after it is read: its station time moved by that distance, and never later
// than the service's now. Kept, so that every later pass reads the same time.
void date_in_service_clock(db::Pool& pool, CardAttempt& attempt) {
    if (attempt.made_there) return;
    const auto offset = service_clock_offset();
    const auto created = parse_stored_time(attempt.created_at);
    if (!offset || !created) return;
    const std::int64_t there = std::min(created->unix_seconds(), station_now()) + offset->count();
    pool.exec("UPDATE card_attempts SET service_created_at = ? WHERE id = ? AND service_created_at IS NULL",
              Time(Time::Seconds(std::chrono::seconds(there)), 0u).text(), attempt.id);
    attempt.made_there = there;
}

}  // namespace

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

void close_attempt_not_made(AppState& state, db::Connection& c, const CardAttempt& attempt, std::string_view why) {
    // What the cart was when it was let go, read in the close's own transaction: money the
    // service turns out to have made after all goes into it only while it is still so, and no
    // change of the cart can fall between the close and the revision it is compared against.
    db::Transaction tx(c);
    if (!move_attempt(tx.connection(), attempt.id, AttemptState::Sent, AttemptState::NotMade, std::nullopt,
                      std::nullopt, std::string(why)))
        return;
    tx.exec("UPDATE card_attempts SET cart_revision = (SELECT revision FROM carts WHERE id = ?2) WHERE id = ?1",
            attempt.id, attempt.cart_id);
    tx.commit();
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

namespace {

// Where the attempt's cart stands, as the decision reads it.
struct CartStanding {
    bool open = false;
    bool waits_at_register = false;
    bool takes_late = false;
};

CartStanding cart_standing(AppState& state, db::Connection& c, const CardAttempt& attempt) {
    const auto row = c.optional<std::tuple<std::string, std::optional<UserId>, std::int64_t>>(
        "SELECT status, owner_id, revision FROM carts WHERE id = ?", attempt.cart_id);
    if (!row) return {};
    const auto& [status, owner, revision] = *row;
    CartStanding out;
    out.open = true;
    const auto user = state.current_user();
    out.waits_at_register = status == "ACTIVE" && owner && attempt.user_id && *owner == *attempt.user_id && user &&
                            user->id == attempt.user_id->value;
    // Changed since the close (paid another way, emptied, parked, taken over), the money would
    // land in a sale it was not taken for.
    if (attempt.state == AttemptState::NotMade)
        out.takes_late = attempt.cart_revision && *attempt.cart_revision == revision &&
                         cart::still_owed(c, attempt.cart_id) >= attempt.amount;
    return out;
}

// Whether what the entry names may still move money: a payment open, pending or paid; a refund
// that has not failed nor been cancelled.
bool money_moves(const CardAttempt& attempt, const wire::Json& entry) {
    const std::string word = text_of(entry, "status");
    if (attempt.kind == AttemptKind::Refund) return word != "failed" && word != "canceled";
    const TerminalStatus status = status_of_word(word);
    return status == TerminalStatus::Pending || status == TerminalStatus::Paid;
}

}  // namespace

AttemptFacts AttemptWatch::facts_of(AppState& state, db::Connection& c, const CardAttempt& attempt,
                                    const Evidence& evidence, bool repeat_due) const {
    AttemptFacts f;
    f.late = attempt.state == AttemptState::NotMade;
    f.request_kept = attempt.request_path && attempt.request_body && repeat_due;
    f.age = trusted_age(attempt);
    f.settled = settled(attempt);
    f.list = evidence.list;
    f.foreign = evidence.foreign;
    f.repeat = evidence.repeat;
    if (evidence.entry) f.money_moves = money_moves(attempt, *evidence.entry);
    const CartStanding cart = cart_standing(state, c, attempt);
    f.cart_open = cart.open;
    f.cart_waits_at_register = cart.waits_at_register;
    f.cart_takes_late = cart.takes_late;
    return f;
}

// The attempt's own request once more, the same key and body: the service answers what the
// first one made (or refused), or that it still works on it; it makes nothing a second time
// while it keeps the key. The answer goes into `evidence`.
void AttemptWatch::ask_again(const ClearToken& token, net::Client& client, const CardAttempt& attempt,
                             Evidence& evidence) {
    const std::string& path = *attempt.request_path;
    evidence.repeat = RepeatSays::NoAnswer;
    net::Response answer;
    try {
        answer = send(client, net::Method::Post, path, token.text(), *attempt.request_body, attempt.idempotency_key);
    } catch (const net::Failure& f) {
        logging::warn(kLogPolling, "Opakovaný dotaz na " + path + " (Idempotency-Key " + attempt.idempotency_key +
                                       ") u Mollie selhal: " + std::string(f.description()));
        return;
    }
    if (answer.status == 409) {
        evidence.repeat = RepeatSays::Held;
        logging::info(kLogPolling,
                      "Mollie požadavek (Idempotency-Key " + attempt.idempotency_key + ") ještě zpracovává (409).");
        return;
    }
    // A refused key, a forbidden or unknown path answer this request, not what the first one made.
    const bool about_the_key = answer.status == 401 || answer.status == 403 || answer.status == 404;
    if (!about_the_key && create_refused(answer)) {
        // Its answer to the first one, kept under the key, or the supplier down: nothing was made.
        evidence.repeat = RepeatSays::Refused;
        logging::info(kLogPolling, "Mollie požadavek (Idempotency-Key " + attempt.idempotency_key +
                                       ") odmítla: " + net::status_text(answer.status) + " - " +
                                       from_answer(answer.body, token.text()));
        return;
    }
    // Asked by the pass as a read is: an overloaded or failing service cannot be read.
    if (answer.status == 429 || answer.status >= 500) card_service_answered_status(answer.status);
    if (answer.status < 200 || answer.status > 299 || answer.body_failure) {
        // Lost again, the service busy, or an answer about the key or the path (401, 403, 404)
        // rather than about what the first request made.
        logging::warn(kLogPolling, "Opakovaný dotaz na " + path + " (Idempotency-Key " + attempt.idempotency_key +
                                       ") u Mollie: " + net::status_text(answer.status));
        return;
    }
    wire::Json made;
    try {
        made = wire::parse(answer.body);
    } catch (const wire::ReadError&) {
        return;
    }
    if (!is_service_payment_id(text_of(made, "id"))) return;
    evidence.repeat = RepeatSays::Made;
    evidence.entry = std::move(made);
}

// What the list says of the attempt, into `evidence`.
void AttemptWatch::read_listed(AppState& state, const CardAttempt& attempt, const std::optional<Listed>& listed,
                               Evidence& evidence) {
    if (!listed) return;
    const AttemptEntries entries = entries_of(*listed, attempt.id, attempt.amount);
    for (const wire::Json* foreign : entries.foreign) report_foreign(state, attempt, *foreign);
    evidence.foreign = !entries.foreign.empty();
    if (entries.own) {
        evidence.list = ListSays::Entry;
        evidence.entry = *entries.own;
        return;
    }
    evidence.list = listed->shows_absent(attempt.made_there) ? ListSays::Absent : ListSays::Silent;
}

void AttemptWatch::settle(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                          const CardAttempt& attempt, const std::optional<Listed>& listed, bool repeat_due) {
    Evidence evidence;
    read_listed(state, attempt, listed, evidence);
    Decision decision = decide_attempt(facts_of(state, *pool.acquire(), attempt, evidence, repeat_due));
    if (decision.outcome == Outcome::AskAgain) {
        ask_again(token, client, attempt, evidence);
        decision = decide_attempt(facts_of(state, *pool.acquire(), attempt, evidence, repeat_due));
    }
    apply(state, pool, client, token, attempt, evidence, decision, repeat_due);
}

void AttemptWatch::apply(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                         const CardAttempt& attempt, const Evidence& evidence, const Decision& decision,
                         bool repeat_due) {
    switch (decision.outcome) {
        case Outcome::Wait:
        case Outcome::AskAgain: return;
        case Outcome::NoteHeld: note_attempt_held(*pool.acquire(), attempt); return;
        case Outcome::CloseNotMade:
            close_attempt_not_made(state, *pool.acquire(), attempt, decision.reason);
            logging::info(kLogPolling,
                          std::string(attempt.kind == AttemptKind::Refund ? "Vratka na kartu" : "Platba kartou") +
                              " (Idempotency-Key " + attempt.idempotency_key +
                              ") u Mollie nevznikla, uzavírám ji jako neprovedenou.");
            return;
        case Outcome::CloseNothingMoved:
            // Failed, cancelled or expired: no money moved and nothing waits on the terminal.
            move_attempt(*pool.acquire(), attempt.id, AttemptState::Sent, AttemptState::Done,
                         text_of(*evidence.entry, "id"));
            return;
        case Outcome::Record: record_found(state, pool, client, token, attempt, evidence, repeat_due); return;
        case Outcome::Unrecorded: unrecorded_found(state, pool, client, token, attempt, *evidence.entry); return;
    }
}

// What the service made for the attempt, recorded in its cart: decided again inside the write
// transaction, so that a cart changed since the facts were read takes nothing.
void AttemptWatch::record_found(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                const CardAttempt& attempt, const Evidence& evidence, bool repeat_due) {
    const wire::Json& entry = *evidence.entry;
    const std::string external_id = text_of(entry, "id");
    const std::string word = text_of(entry, "status");
    const bool late = attempt.state == AttemptState::NotMade;
    std::optional<Outcome> instead;
    std::optional<PaymentId> recorded;
    try {
        recorded = pool.transaction([&](db::Transaction& tx) -> std::optional<PaymentId> {
            const Decision now = decide_attempt(facts_of(state, tx.connection(), attempt, evidence, repeat_due));
            if (now.outcome != Outcome::Record) {
                instead = now.outcome;
                return std::nullopt;
            }
            if (attempt.kind == AttemptKind::Payment) {
                std::optional<std::string> message;
                if (auto outcome = terminal_outcome(word, entry)) message = outcome->message;
                return record_attempt_payment(tx.connection(), attempt, external_id, status_of_word(word), message,
                                              attempt.state);
            }
            const cart::SaleRefundPayout payout{
                attempt.cart_id, PaymentMethod::Card, attempt.original_external_id.value_or(""), {}};
            const cart::CreateSaleRefundPaymentDto dto{attempt.original_payment_id.value_or(PaymentId()),
                                                       Money{attempt.amount}};
            return record_attempt_refund(tx.connection(), attempt, payout, dto, external_id, attempt.state);
        });
    } catch (const AppError& e) {
        // A busy database is tried again; a refund cart that no longer takes the payout never will.
        if (attempt.kind == AttemptKind::Payment || e.kind() == AppError::Kind::Db) throw;
        logging::error(kLogPolling, "Vratku " + external_id + " nelze zapsat do košíku: " + e.message());
        instead = Outcome::Unrecorded;
    }
    if (instead) {
        if (*instead == Outcome::Unrecorded) unrecorded_found(state, pool, client, token, attempt, entry);
        return;
    }
    // Moved by another path meanwhile (its own entry written there).
    if (!recorded) return;
    if (attempt.kind == AttemptKind::Payment) {
        logging::info(kLogPolling, "Platba " + external_id + " dohledána u Mollie (stav " +
                                       from_answer(word, token.text()) + ") a zapsána do košíku.");
        nlohmann::json details = {{"amount", attempt.amount}, {"paymentId", recorded->value}, {"recovered", true}};
        if (late) details["late"] = true;
        audit::log_audit(state, "MOLLIE_PAYMENT_CREATED", late ? audit::Severity::Warn : audit::Severity::Info,
                         details);
        return;
    }
    logging::info(kLogPolling, "Vratka " + external_id + " dohledána u Mollie a zapsána do košíku.");
    nlohmann::json details = {{"amount", attempt.amount},
                              {"originalPaymentId", attempt.original_payment_id.value_or(PaymentId()).value},
                              {"paymentId", recorded->value},
                              {"recovered", true},
                              {"refundId", external_id}};
    if (late) details["late"] = true;
    audit::log_audit(state, "MOLLIE_REFUND_CREATED", late ? audit::Severity::Warn : audit::Severity::Info, details);
}

void AttemptWatch::unrecorded_found(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                                    const CardAttempt& attempt, const wire::Json& entry) {
    const std::string external_id = text_of(entry, "id");
    const std::string word = text_of(entry, "status");
    if (attempt.kind == AttemptKind::Refund)
        refund_no_cart_takes(state, pool, client, token, attempt, external_id, word);
    else orphan_payment(state, pool, client, token, attempt, external_id, word);
}

std::vector<CardAttempt> AttemptWatch::open_unheld(db::Pool& pool) const {
    std::vector<CardAttempt> open = pool.all<CardAttempt>(
        "SELECT " + std::string(kAttemptColumns) + " FROM card_attempts INDEXED BY idx_card_attempts_open WHERE " +
        std::string(kAttemptUnresolvedSql) + " ORDER BY created_at, id");
    std::erase_if(open, [](const CardAttempt& a) { return in_flight(a.id); });
    return open;
}

void AttemptWatch::pass(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                        std::vector<CardAttempt> open, std::vector<CardAttempt> closed, bool repeat_due) {
    // One read of the payments list for every payment attempt, whatever else is asked: an entry
    // decides at once, and only absence waits for the key's time.
    std::vector<CardAttempt*> payments;
    for (auto* list : {&open, &closed})
        for (auto& a : *list)
            if (a.kind == AttemptKind::Payment && (a.state == AttemptState::Sent || a.state == AttemptState::NotMade))
                payments.push_back(&a);
    std::optional<Listed> listed;
    if (!payments.empty()) {
        std::map<std::string, std::int64_t> wanted;
        for (const CardAttempt* a : payments) wanted.emplace(a->id, a->amount);
        listed = list_payments(client, token, wanted, [&]() -> std::optional<std::int64_t> {
            // Its first answer dates what was made while the service's clock was unknown.
            std::optional<std::int64_t> oldest;
            for (CardAttempt* a : payments) {
                date_in_service_clock(pool, *a);
                if (!a->made_there) return std::nullopt;
                if (!oldest || *a->made_there < *oldest) oldest = a->made_there;
            }
            return oldest;
        });
    }
    for (auto* list : {&open, &closed})
        for (auto& attempt : *list) {
            try {
                date_in_service_clock(pool, attempt);
                if (attempt.state == AttemptState::Orphaned) {
                    follow_orphan(pool, client, token, attempt);
                    continue;
                }
                if (attempt.kind == AttemptKind::Payment) {
                    settle(state, pool, client, token, attempt, listed, repeat_due);
                    continue;
                }
                if (!attempt.original_external_id || !attempt.original_payment_id) {
                    if (attempt.state == AttemptState::Sent)
                        close_attempt_not_made(state, *pool.acquire(), attempt, "no payment to refund");
                    continue;
                }
                const auto refunds = list_refunds(client, token, *attempt.original_external_id,
                                                  {{attempt.id, attempt.amount}}, [&]() -> std::optional<std::int64_t> {
                                                      date_in_service_clock(pool, attempt);
                                                      return attempt.made_there;
                                                  });
                date_in_service_clock(pool, attempt);
                settle(state, pool, client, token, attempt, refunds, repeat_due);
            } catch (const AppError& e) {
                logging::error(kLogPolling, "Nedořešený požadavek na Mollie (Idempotency-Key " +
                                                attempt.idempotency_key + ") nelze zapsat: " + e.message());
            }
        }
}

void AttemptWatch::resolve(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                           const std::vector<CardAttempt>& open) {
    pass(state, pool, client, token, open, {});
}

void AttemptWatch::look_again(AppState& state, db::Pool& pool, net::Client& client, const ClearToken& token,
                              const std::vector<CardAttempt>& closed) {
    pass(state, pool, client, token, {}, closed);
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

}  // namespace pos::mollie
