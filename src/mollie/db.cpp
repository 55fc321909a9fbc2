#include "mollie/db.hpp"

#include <nlohmann/json.hpp>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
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

bool paid_word(std::string_view s) { return s == "paid" || s == "authorized" || s == "settled"; }

// After a refusal of the cancellation: asks the service for the payment's state. A payment
// it reports paid becomes PAID and the cancellation is refused; otherwise the caller
// cancels locally. `code` is the refusal's status as it stands in the warnings.
void judge_refusal(net::Client& client, db::Pool& pool, const PaymentId& payment_id, const std::string& external_id,
                   const ClearToken& token, const std::string& code) {
    net::Response answer;
    try {
        answer = send(client, net::Method::Get, payment_path(external_id), token.text());
    } catch (const net::Failure& f) {
        logging::warn(kLogDb, "Nelze ověřit stav platby po chybě " + code + ": " + std::string(f.description()) +
                                  ". Lokálně stornuji.");
        return;
    }
    wire::Json state;
    try {
        state = wire::parse(answer.body_failure ? std::string() : answer.body);
    } catch (const wire::ReadError&) {
        logging::warn(kLogDb, "Mollie API zamítlo zrušení (" + code + "), nelze parsovat stav. Lokálně stornuji.");
        return;
    }
    auto status = state.is_object() ? state.find("status") : state.end();
    if (!state.is_object() || status == state.end() || !status->is_string()) {
        logging::warn(kLogDb, "Mollie API zamítlo zrušení (" + code + "), neznámý stav. Lokálně stornuji.");
        return;
    }
    const std::string word = status->get<std::string>();
    if (paid_word(word)) {
        pool.exec("UPDATE payments SET terminal_status = 'PAID' WHERE id = ?1", payment_id);
        throw AppError::validation(std::string(kAlreadyPaid));
    }
    const std::string shown = from_answer(word, token.text());
    if (word == "failed" || word == "expired" || word == "canceled")
        logging::warn(kLogDb, "Mollie platba je již ve stavu '" + shown + "', pokračuji v lokálním stornu.");
    else
        logging::warn(kLogDb, "Mollie platbu nelze zrušit (stav: '" + shown +
                                  "'), ale pro odblokování košíku ji lokálně stornujeme.");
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
    if (answer.body_failure)
        throw AppError::internal("Failed to read response body: " + std::string(*answer.body_failure));
    const std::string body = from_answer(answer.body, token.text());
    logging::debug(kLogDb, "Mollie cancel payment response: " + body);

    if (answer.status < 200 || answer.status > 299) {
        if (answer.status != 422)
            logging::warn(kLogDb, "Mollie API zamítlo požadavek na zrušení: " + net::status_text(answer.status) +
                                      " - " + body + ". Lokálně stornuji pro odblokování.");
        // Any refusal may hide a payment the customer has paid meanwhile: the state decides.
        judge_refusal(client, *pool, payment_id, external_id, token, std::to_string(answer.status));
    }

    pool->transaction([&](db::Transaction& tx) {
        tx.exec("UPDATE payments SET terminal_status = 'CANCELED' WHERE id = ?1", payment_id);
        tx.exec("DELETE FROM cart_payments WHERE payment_id = ?1", payment_id);
    });
    audit::log_audit(state, "MOLLIE_PAYMENT_CANCELLED", audit::Severity::Warn, {{"paymentId", payment_id.value}});
}

std::vector<PendingCardPayment> select_pending_card_payments(db::Pool& pool) {
    return pool.all<PendingCardPayment>(
        "SELECT id, external_id FROM payments WHERE method = 'CARD' AND terminal_status = 'PENDING' "
        "AND external_id IS NOT NULL AND timestamp >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 hours')");
}

bool record_terminal_status(db::Pool& pool, const std::string& id, TerminalStatus status,
                            const std::optional<std::string>& message) {
    return pool.exec(
               "UPDATE payments SET terminal_status = ?1, message = COALESCE(?2, message) "
               "WHERE id = ?3 AND terminal_status = 'PENDING'",
               status, message, id) > 0;
}

}  // namespace pos::mollie
