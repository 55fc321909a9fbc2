#include "mollie/db.hpp"

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "cart/queries.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/card_service_reach.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "mollie/attempts.hpp"
#include "payments/queries.hpp"
#include "state/app_state.hpp"
#include "wire/codec.hpp"

template <>
struct pos::db::FromRow<pos::mollie::StoredMollieSettings> {
    static pos::mollie::StoredMollieSettings read(const Row& r) {
        return {r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1)};
    }
};

template <>
struct pos::db::FromRow<pos::mollie::PendingCardPayment> {
    static pos::mollie::PendingCardPayment read(const Row& r) { return {r.get<std::string>(0), r.get<std::string>(1)}; }
};

namespace pos::mollie {

namespace {

constexpr std::string_view kLoadSettings = "SELECT mollie_api_token, mollie_terminal_id FROM settings WHERE id = 1";

bool paid_word(std::string_view s) { return s == "paid" || s == "settled"; }
bool closed_word(std::string_view s) { return s == "failed" || s == "expired" || s == "canceled"; }

// After a refusal of the cancellation: asks the service for the payment's state. Only a final
// state lets the register mark the payment itself: paid (or settled) makes it PAID and the
// cancellation is refused; failed, expired or canceled, or a service that does not know the
// payment (404), lets the caller cancel it locally. Anything else (open, pending, authorized,
// a word it does not know, no readable answer) refuses the cancellation and leaves the payment
// PENDING in its cart, where the polling pass records what the terminal decides. `code` is the
// refusal's status as it stands in the log lines.
void judge_refusal(net::Client& client, db::Pool& pool, const PaymentId& payment_id, const std::string& external_id,
                   const ClearToken& token, const std::string& code) {
    net::Response answer;
    try {
        answer = send(client, net::Method::Get, payment_path(external_id), token.text());
    } catch (const net::Failure& f) {
        logging::warn(kLogDb, "Nelze ověřit stav platby po chybě " + code + ": " + std::string(f.description()) +
                                  ". Platba zůstává čekající.");
        throw AppError::validation(std::string(kCancelUnverified));
    }
    if (answer.status == 404) {
        logging::warn(kLogDb, "Mollie platbu nezná (404) po chybě " + code + ", lokálně stornuji.");
        return;
    }
    wire::Json state;
    try {
        state = wire::parse(answer.body_failure ? std::string() : answer.body);
    } catch (const wire::ReadError&) {
        logging::warn(kLogDb,
                      "Mollie API zamítlo zrušení (" + code + "), nelze parsovat stav. Platba zůstává čekající.");
        throw AppError::validation(std::string(kCancelUnverified));
    }
    auto status = state.is_object() ? state.find("status") : state.end();
    if (!state.is_object() || status == state.end() || !status->is_string()) {
        logging::warn(kLogDb, "Mollie API zamítlo zrušení (" + code + "), neznámý stav. Platba zůstává čekající.");
        throw AppError::validation(std::string(kCancelUnverified));
    }
    const std::string word = status->get<std::string>();
    if (paid_word(word)) {
        pool.exec("UPDATE payments SET terminal_status = 'PAID' WHERE id = ?1", payment_id);
        throw AppError::validation(std::string(kAlreadyPaid));
    }
    const std::string shown = from_answer(word, token.text());
    if (closed_word(word)) {
        logging::warn(kLogDb, "Mollie platba je již ve stavu '" + shown + "', pokračuji v lokálním stornu.");
        return;
    }
    logging::warn(kLogDb, "Mollie platbu nelze zrušit (stav: '" + shown + "'), platba zůstává čekající.");
    throw AppError::validation(std::string(kCancelStillRunning));
}

}  // namespace

StoredMollieSettings load_mollie_settings(db::Pool& pool) { return pool.one<StoredMollieSettings>(kLoadSettings); }

StoredMollieSettings load_mollie_settings(db::Connection& c) { return c.one<StoredMollieSettings>(kLoadSettings); }

StoredMollieSettings store_mollie_settings(db::Connection& c, const std::optional<std::string>& api_token,
                                           const std::optional<std::string>& terminal_id) {
    return c.one<StoredMollieSettings>(
        "UPDATE settings SET mollie_api_token = ?1, mollie_terminal_id = ?2 WHERE id = 1 "
        "RETURNING mollie_api_token, mollie_terminal_id",
        api_token, terminal_id);
}

std::string amount_value(std::int64_t minor) {
    const std::uint64_t units = minor < 0 ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    const std::uint64_t cents = units % 100;
    return (minor < 0 ? "-" : "") + std::to_string(units / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::string purchase_description(std::time_t at) {
    std::tm fields{};
    if (!localtime_r(&at, &fields)) gmtime_r(&at, &fields);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m %H:%M", &fields);
    return std::string("Nákup v pokladně - ") + stamp;
}

namespace {

// What a create request's answer says. Lost: no answer came, its body broke off, or even the
// repeats were answered 409, 429 or 5xx; the service may hold what it was asked to make, so the
// attempt stays open for the polling pass to look up. Refused: any other status outside 2xx,
// or a refund answered otherwise than 201; nothing was made. Unreached: no request got as far
// as the service (no connection); nothing was made. Made: the service's id.
struct CreateAnswer {
    enum class Kind { Made, Refused, Lost, Unreached } kind{};
    std::string id;
    // A repeat was answered 409: the service holds the request.
    bool held = false;
    net::Response answer;
};

CreateAnswer ask_to_create(net::Client& client, const std::string& path, const ClearToken& token,
                           const std::string& body, const std::string& key, bool refund) {
    CreateAnswer out;
    bool earlier_unanswered = false;
    try {
        out.answer = send_create(client, path, token.text(), body, key, &out.held, &earlier_unanswered);
    } catch (const net::Failure& f) {
        if (f.description() == net::kBuilderError) {
            out.kind = CreateAnswer::Kind::Refused;
            out.answer.status = 0;
            out.answer.body = std::string(f.description());
            return out;
        }
        if (f.nothing_sent()) {
            logging::warn(kLogDb, "Mollie na " + path + " nelze zastihnout (Idempotency-Key " + key +
                                      "), požadavek neodešel: " + std::string(f.description()));
            out.kind = CreateAnswer::Kind::Unreached;
            return out;
        }
        logging::warn(kLogDb, "Mollie neodpověděla na " + path + " (Idempotency-Key " + key +
                                  "): " + std::string(f.description()));
        out.kind = CreateAnswer::Kind::Lost;
        return out;
    }
    if (answer_lost(out.answer)) {
        logging::warn(kLogDb, "Odpověď Mollie na " + path + " (Idempotency-Key " + key + ") nedošla: " +
                                  (out.answer.body_failure ? std::string(*out.answer.body_failure)
                                                           : net::status_text(out.answer.status) + " - " +
                                                                 from_answer(out.answer.body, token.text())));
        out.kind = CreateAnswer::Kind::Lost;
        return out;
    }
    // A repeat refused for its key or its path (401, 403, 404) says nothing of the request before
    // it, whose answer was lost and which may have made the money: the service's list decides.
    const int status = out.answer.status;
    if (earlier_unanswered && (status == 401 || status == 403 || status == 404)) {
        logging::warn(kLogDb, "Mollie odmítla opakování požadavku na " + path + " (Idempotency-Key " + key +
                                  "): " + net::status_text(status) + "; první požadavek zůstal bez odpovědi.");
        out.kind = CreateAnswer::Kind::Lost;
        return out;
    }
    const bool made = refund ? out.answer.status == 201 : out.answer.status >= 200 && out.answer.status <= 299;
    if (!made) {
        out.kind = CreateAnswer::Kind::Refused;
        return out;
    }
    wire::Json created;
    try {
        created = wire::parse(out.answer.body);
    } catch (const wire::ReadError&) {
    }
    auto id = created.is_object() ? created.find("id") : created.end();
    if (id == created.end() || !id->is_string() || !is_service_payment_id(id->get<std::string>())) {
        // Made, but which is unknown: the service's list names it by its metadata.
        logging::warn(kLogDb, "Odpověď Mollie na " + path + " (Idempotency-Key " + key + ") neobsahuje ID.");
        out.kind = CreateAnswer::Kind::Lost;
        out.held = true;
        return out;
    }
    out.kind = CreateAnswer::Kind::Made;
    out.id = id->get<std::string>();
    return out;
}

[[noreturn]] void refused(const CreateAnswer& answer, const ClearToken& token, bool refund) {
    if (supplier_unavailable(answer.answer))
        throw AppError::validation(std::string(refund ? kRefundSupplierDown : kPaymentSupplierDown));
    if (answer.answer.status == 0)
        throw AppError::internal(std::string(kRequestFailed) + czech_failure(answer.answer.body) + ".");
    // A refused key is the shop's to mend in the settings; the service's words only follow.
    if (answer.answer.status == 401 || answer.answer.status == 403) {
        throw AppError::internal(key_refused_text(answer.answer.status) +
                                 " Odpověď služby: " + from_answer(answer.answer.body, token.text()));
    }
    throw AppError::internal("Platební služba Mollie zamítla požadavek (" +
                             net::status_code_text(answer.answer.status) +
                             "): " + from_answer(answer.answer.body, token.text()));
}

// What the cashier reads of a request left unanswered: it is decided by the end of its key's
// time at the latest, and the reply names that hour as every card text does.
std::string no_answer_text(std::string_view stem, const CardAttempt& attempt) {
    const auto until = held_until_clause(key_time_end(attempt));
    return std::string(stem) + (until ? ", " + *until : std::string()) + ".";
}

// The attempt of a request that never reached the service is closed at once, the cart free.
[[noreturn]] void unreached(AppState& state, db::Pool& pool, const CardAttempt& attempt, std::string_view text) {
    close_attempt_not_made(state, *pool.acquire(), attempt, "unreachable");
    throw AppError::validation(std::string(text));
}

}  // namespace

// After a failed recording, what the service holds is withdrawn there: a payment would stay
// open on the terminal, where the customer could still pay it, and a refund would pay the
// customer, in both cases with no trace in the shop. `what` names it in the log ("Platbu …").
// Whether the service withdrew it.
bool withdraw_at_service(net::Client& client, const ClearToken& token, const std::string& path,
                         const std::string& what) {
    try {
        net::Response answer = send(client, net::Method::Delete, path, token.text());
        if (answer.status >= 200 && answer.status <= 299) {
            logging::warn(kLogDb, what + " se nepodařilo uložit, u Mollie byla zrušena.");
            return true;
        }
        logging::error(kLogDb, what + " se nepodařilo uložit ani zrušit u Mollie: " + net::status_text(answer.status) +
                                   " - " + from_answer(answer.body, token.text()));
    } catch (const net::Failure& f) {
        logging::error(kLogDb, what + " se nepodařilo uložit ani zrušit u Mollie: " + std::string(f.description()));
    }
    return false;
}

std::string refund_path(const std::string& original_external_id, const std::string& refund_id) {
    return payment_path(original_external_id) + "/refunds/" + net::path_segment(refund_id, "-_");
}

PaymentId start_terminal_payment(AppState& state, const CartId& cart, const UserId& user, std::int64_t amount,
                                 const ClearToken& token, const std::string& terminal_id,
                                 const std::string& description) {
    auto pool = state.db_pool();
    const AttemptInFlight flight;
    // Keys in byte order (nlohmann::json sorts them), no blanks, UTF-8 as it stands.
    const nlohmann::json request = {{"amount", {{"currency", "CZK"}, {"value", amount_value(amount)}}},
                                    {"description", description},
                                    {"metadata", attempt_metadata(flight.id())},
                                    {"method", "pointofsale"},
                                    {"redirectUrl", kRedirectUrl},
                                    {"terminalId", terminal_id}};
    // Written and committed before the request leaves, with the body it carries: whatever
    // becomes of the answer, the register knows it asked, can ask again the same way, and a
    // second press finds it.
    const CardAttempt attempt = open_payment_attempt(*pool, flight, cart, user, amount, request.dump());

    net::Client client = make_client();
    const CreateAnswer answer =
        ask_to_create(client, *attempt.request_path, token, *attempt.request_body, attempt.idempotency_key, false);
    if (answer.kind == CreateAnswer::Kind::Lost) {
        note_attempt_let_go(*pool->acquire(), attempt, answer.held);
        throw AppError::validation(no_answer_text(kNoAnswerToPayment, attempt));
    }
    if (answer.kind == CreateAnswer::Kind::Unreached) unreached(state, *pool, attempt, kPaymentUnreached);
    if (answer.kind == CreateAnswer::Kind::Refused) {
        close_attempt_not_made(state, *pool->acquire(), attempt, "refused");
        refused(answer, token, false);
    }

    // The transaction begins only now: held across the request it would stop every other
    // writer of the shop for as long as the service takes to answer.
    std::optional<PaymentId> payment;
    try {
        payment = pool->transaction([&](db::Transaction& tx) {
            return record_attempt_payment(tx.connection(), attempt, answer.id, TerminalStatus::Pending, std::nullopt);
        });
    } catch (const AppError& e) {
        logging::error(kLogDb, "Platbu " + answer.id + " se nepodařilo zapsat do košíku: " + e.message());
        if (withdraw_at_service(client, token, payment_path(answer.id), "Platbu " + answer.id)) {
            move_attempt(*pool->acquire(), attempt.id, AttemptState::Sent, AttemptState::Done, answer.id);
            throw AppError::validation(
                "Platbu kartou se nepodařilo zapsat do účtenky, u platební služby byla zrušena. "
                "Zkuste ji zadat znovu.");
        }
        orphan_payment(state, *pool, client, token, attempt, answer.id, "open", false);
        throw AppError::validation(unrecorded_payment_text(amount));
    }
    // Recorded by another path meanwhile (its own entry written there): the cart holds it once.
    if (!payment) return recorded_payment_of(*pool->acquire(), attempt.id).value_or(PaymentId());
    audit::log_audit(state, "MOLLIE_PAYMENT_CREATED", audit::Severity::Info,
                     {{"amount", amount}, {"paymentId", payment->value}});
    return *payment;
}

void cancel_terminal_payment(AppState& state, const PaymentId& payment_id) {
    ClearToken token = clear_token(load_mollie_settings(*state.db_pool()));

    auto pool = state.db_pool();
    auto row = pool->optional<std::tuple<std::optional<std::string>, std::optional<std::string>>>(
        "SELECT external_id, terminal_status FROM payments WHERE id = ?1 AND method = 'CARD'", payment_id);
    if (!row || !std::get<0>(*row)) throw AppError::validation("Platba nenalezena nebo nemá externí ID.");
    // A paid sale's money is never withdrawn from its cart here, whatever the service would say.
    if (std::get<1>(*row) == "PAID") throw AppError::validation(std::string(kAlreadyPaid));
    const std::string external_id = *std::get<0>(*row);

    net::Client client = make_client();
    net::Response answer;
    try {
        answer = send(client, net::Method::Delete, payment_path(external_id), token.text());
    } catch (const net::Failure& f) {
        fail_request(f);
    }
    if (answer.body_failure) throw AppError::internal(std::string(kBodyCut));
    const std::string body = from_answer(answer.body, token.text());
    logging::debug(kLogDb, "Mollie cancel payment response: " + body);

    if (answer.status < 200 || answer.status > 299) {
        if (answer.status != 422)
            logging::warn(kLogDb, "Mollie API zamítlo požadavek na zrušení: " + net::status_text(answer.status) +
                                      " - " + body + ".");
        // Any refusal, a 404 included, may hide a payment the customer is paying or has paid:
        // the state read back decides.
        judge_refusal(client, *pool, payment_id, external_id, token, std::to_string(answer.status));
    }

    pool->transaction([&](db::Transaction& tx) {
        tx.exec("UPDATE payments SET terminal_status = 'CANCELED' WHERE id = ?1", payment_id);
        tx.exec("DELETE FROM cart_payments WHERE payment_id = ?1", payment_id);
    });
    audit::log_audit(state, "MOLLIE_PAYMENT_CANCELLED", audit::Severity::Warn, {{"paymentId", payment_id.value}});
}

PaymentId refund_to_card(AppState& state, const cart::SaleRefundPayout& payout,
                         const cart::CreateSaleRefundPaymentDto& payment) {
    const UserId user{state.current_user_id()};
    const StoredMollieSettings settings = load_mollie_settings(*state.db_pool());
    if (!settings.api_token) throw AppError::validation(std::string(kNoCardService));
    const ClearToken token = clear_token(settings);
    if (!payout.original_external_id) throw AppError::validation("Platba nenalezena nebo nemá externí ID.");
    const std::string& original = *payout.original_external_id;

    auto pool = state.db_pool();
    const AttemptInFlight flight;
    const nlohmann::json request = {{"amount", {{"currency", "CZK"}, {"value", amount_value(payment.amount.minor)}}},
                                    {"description", payout.description},
                                    {"metadata", attempt_metadata(flight.id())}};
    const CardAttempt attempt =
        open_refund_attempt(*pool, flight, payout.cart_id, user, payment, original, request.dump());
    net::Client client = make_client();
    const CreateAnswer answer =
        ask_to_create(client, *attempt.request_path, token, *attempt.request_body, attempt.idempotency_key, true);
    if (answer.kind == CreateAnswer::Kind::Lost) {
        note_attempt_let_go(*pool->acquire(), attempt, answer.held);
        throw AppError::validation(no_answer_text(kNoAnswerToRefund, attempt));
    }
    if (answer.kind == CreateAnswer::Kind::Unreached) unreached(state, *pool, attempt, kRefundUnreached);
    if (answer.kind == CreateAnswer::Kind::Refused) {
        close_attempt_not_made(state, *pool->acquire(), attempt, "refused");
        refused(answer, token, true);
    }
    const std::string& refund_id = answer.id;

    std::optional<PaymentId> recorded;
    try {
        recorded = pool->transaction([&](db::Transaction& tx) {
            return record_attempt_refund(tx.connection(), attempt, payout, payment, refund_id);
        });
    } catch (const AppError& e) {
        logging::error(kLogDb, "Vratku " + refund_id + " se nepodařilo zapsat do košíku: " + e.message());
        // The money would go back to the card with no refund document in the shop's books.
        const bool withdrawn =
            refund_no_cart_takes(state, *pool, client, token, attempt, refund_id, "pending").value_or(false);
        if (!withdrawn) throw AppError::validation(unrecorded_refund_text(payment.amount.minor));
        throw AppError::validation("Vratku na kartu se nepodařilo zapsat do účtenky (" + e.message() +
                                   "), u platební služby byla zrušena.");
    }
    if (!recorded) return recorded_payment_of(*pool->acquire(), attempt.id).value_or(PaymentId());
    audit::log_audit(state, "MOLLIE_REFUND_CREATED", audit::Severity::Info,
                     {{"amount", payment.amount.minor},
                      {"originalPaymentId", payment.originalPaymentId.value},
                      {"paymentId", recorded->value},
                      {"refundId", refund_id}});
    return *recorded;
}

std::optional<CardPayout> find_card_payout(db::Pool& pool, const UserId& user, const PaymentId& payment_id) {
    const auto row = pool.optional<std::tuple<CartId, std::string, std::string>>(
        "SELECT cp.cart_id, p.external_id, o.external_id FROM carts c "
        "JOIN cart_payments cp ON cp.cart_id = c.id JOIN payments p ON p.id = cp.payment_id "
        "JOIN payments o ON o.id = p.parent_payment_id "
        "WHERE c.owner_id = ?1 AND c.status = 'ACTIVE' AND cp.payment_id = ?2 AND p.method = 'CARD' "
        "AND p.terminal_status = 'PAID' AND p.external_id IS NOT NULL AND o.external_id IS NOT NULL",
        user, payment_id);
    if (!row) return std::nullopt;
    return CardPayout{std::get<0>(*row), std::get<1>(*row), std::get<2>(*row)};
}

void cancel_card_refund(AppState& state, const UserId& user, const PaymentId& payment_id, const CardPayout& payout) {
    const StoredMollieSettings settings = load_mollie_settings(*state.db_pool());
    if (!settings.api_token)
        throw AppError::validation("Platební terminál není nastaven, vratku na kartu nelze zrušit.");
    const ClearToken token = clear_token(settings);

    net::Client client = make_client();
    net::Response answer;
    try {
        answer =
            send(client, net::Method::Delete, refund_path(payout.original_external_id, payout.refund_id), token.text());
    } catch (const net::Failure& f) {
        fail_request(f);
    }
    // A refund the service has taken stays in the books until the service says it is off.
    if (answer.status < 200 || answer.status > 299)
        throw AppError::validation(
            "Platební služba Mollie zamítla zrušení vratky (" + net::status_code_text(answer.status) +
            "): " + from_answer(answer.body, token.text()) + ". Peníze se vracejí na kartu, vratka zůstává v účtence.");

    try {
        state.db_pool()->transaction([&](db::Transaction& tx) {
            // No money moves any more: the payout goes as one the service never made would.
            tx.exec("UPDATE payments SET terminal_status = 'CANCELED' WHERE id = ?1", payment_id);
            tx.exec("DELETE FROM cart_payments WHERE payment_id = ?1 AND cart_id = ?2", payment_id, payout.cart_id);
            // Cancelled first, so the release keeps nothing that took money.
            static_cast<void>(cart::remove_cart_payment_row(tx.connection(), payment_id, user, payout.cart_id));
        });
    } catch (const AppError& e) {
        logging::error(kLogDb,
                       "Vratka " + payout.refund_id + " byla u Mollie zrušena, v účtence však zůstala: " + e.message());
        throw;
    }
    audit::log_audit(state, "MOLLIE_REFUND_CANCELLED", audit::Severity::Warn,
                     {{"paymentId", payment_id.value}, {"refundId", payout.refund_id}});
}

std::vector<PendingCardPayment> select_pending_card_payments(db::Pool& pool) {
    return pool.all<PendingCardPayment>(kPendingCardPaymentsSql);
}

bool record_terminal_status(db::Pool& pool, const std::string& id, TerminalStatus status,
                            const std::optional<std::string>& message) {
    return pool.exec(
               "UPDATE payments SET terminal_status = ?1, message = COALESCE(?2, message) "
               "WHERE id = ?3 AND terminal_status = 'PENDING'",
               status, message, id) > 0;
}

}  // namespace pos::mollie
