#include "mollie/commands.hpp"

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "cart/commands.hpp"
#include "cart/queries.hpp"
#include "cart/refund.hpp"
#include "closures/sequence.hpp"
#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "models/card_in_flight.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "mollie/attempts.hpp"
#include "mollie/db.hpp"
#include "mollie/key_change.hpp"
#include "mollie/service.hpp"
#include "settings/commands.hpp"
#include "state/app_state.hpp"
#include "text/trim.hpp"
#include "wire/record.hpp"

namespace pos::mollie {

namespace {

// A list of the service read with the strict parse: any key missing, given twice or of
// another type fails the whole answer.
template <class Answer>
Answer read_list(AppState& state, std::string_view path) {
    ClearToken token = clear_token(load_mollie_settings(*state.db_pool()));
    net::Client client = make_client();
    net::Response answer;
    try {
        answer = send(client, net::Method::Get, std::string(path), token.text());
    } catch (const net::Failure& f) {
        fail_request(f);
    }
    if (answer.status < 200 || answer.status > 299) throw AppError::internal(list_refused_text(answer.status));
    if (answer.body_failure)
        throw AppError::internal(std::string(kUnreadableAnswer) + czech_failure(*answer.body_failure) + ".");
    try {
        return wire::read<Answer>(wire::parse(answer.body));
    } catch (const wire::ReadError&) {
        throw AppError::internal(std::string(kUnreadableAnswer) + czech_failure(net::kDecodeError) + ".");
    }
}

// The database's own English words on the card paths come after a Czech sentence.
template <class F>
auto czech_db(F&& f) {
    try {
        return f();
    } catch (const AppError& e) {
        if (e.kind() != AppError::Kind::Db) throw;
        std::string diagnostic = e.diagnostic();
        if (diagnostic.starts_with("Db(") && diagnostic.ends_with(")"))
            diagnostic = diagnostic.substr(3, diagnostic.size() - 4);
        throw AppError::db("Chyba databáze při platbě kartou: " + e.message(), diagnostic);
    }
}

// The same token typed in again is no change of account.
bool same_clear_token(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return false;
    try {
        const ClearToken x(crypto::decrypt_secret(*a));
        const ClearToken y(crypto::decrypt_secret(*b));
        return x.text() == y.text();
    } catch (const AppError&) {
        return false;
    }
}

// Whether `stored` is `clear` enciphered: the same key typed in again.
bool stored_token_is(const std::optional<std::string>& stored, const std::string& clear) {
    if (!stored) return false;
    try {
        const ClearToken x(crypto::decrypt_secret(*stored));
        return x.text() == clear;
    } catch (const AppError&) {
        return false;
    }
}

// Card money the shop takes or gives back must land in a document: while the numbering notice
// stands no document can be issued, so the money would stand in none (a payment paid whose sale
// cannot be checked out, a payout sent for a refund that cannot be). Refused before anything
// goes to the service.
void refuse_card_money_while_numbers_unchecked(AppState& state, std::string_view what) {
    if (const auto reason = closures::numbers_unchecked_refusal(*state.db_pool()->acquire()))
        throw AppError::validation(std::string(what) + " " + std::string(*reason));
}

}  // namespace

MollieSettings get_mollie_settings(AppState& state) {
    StoredMollieSettings stored = load_mollie_settings(*state.db_pool());
    return {settings::masked_stored_token(stored.api_token), stored.terminal_id};
}

MollieSettings update_mollie_settings(AppState& state, const MollieSettings& data) {
    auto pool = state.db_pool();
    // A new key while card money is in flight is checked at the service first, outside the
    // transaction: taken only when the stored key no longer reads that money and the new one does.
    std::optional<ClearToken> new_key;
    std::optional<KeyCheck> checked;
    if (data.apiToken && !text::trim_unicode_space(*data.apiToken).empty() && !data.apiToken->starts_with("•")) {
        const StoredMollieSettings current = load_mollie_settings(*pool);
        if (auto in_flight = unsettled_card_in_flight_anywhere(*pool->acquire())) {
            new_key.emplace(*data.apiToken);
            if (!stored_token_is(current.api_token, *data.apiToken))
                checked = check_replacement_key(state, *pool, current, *new_key, *in_flight);
        } else if (has_late_looks(*pool) && !stored_token_is(current.api_token, *data.apiToken)) {
            new_key.emplace(*data.apiToken);
            checked = check_key_for_late_looks(*pool, current, *new_key);
        }
    }
    // Read and written in one transaction, so two saves at once cannot undo each other's change.
    StoredMollieSettings stored = pool->transaction([&](db::Transaction& tx) {
        StoredMollieSettings current = load_mollie_settings(tx.connection());
        std::optional<std::string> token = settings::token_to_store(data.apiToken, current.api_token);
        // Another account does not know the payments of this one: a payment waiting on the
        // terminal would be cancelled here while the old account's terminal still takes the
        // money, and a request whose answer was lost would be closed as never made.
        if (token != current.api_token && !same_clear_token(token, current.api_token)) {
            if (checked) refuse_unchecked_in_flight(tx.connection(), *checked);
            else if (auto in_flight = unsettled_card_in_flight_anywhere(tx.connection()))
                throw AppError::validation(in_flight->token_refusal(state.current_user_id()));
        }
        std::optional<std::string> terminal = current.terminal_id;
        if (data.terminalId)
            terminal = text::trim_unicode_space(*data.terminalId).empty() ? std::nullopt : data.terminalId;
        return store_mollie_settings(tx.connection(), token, terminal);
    });
    audit::log_audit(state, "MOLLIE_SETTINGS_UPDATED", audit::Severity::Warn,
                     {{"hasToken", stored.api_token.has_value()},
                      {"terminalId", stored.terminal_id ? nlohmann::json(*stored.terminal_id) : nlohmann::json()}});
    if (checked) resolve_with_new_key(state, *pool, *new_key);
    // An undecipherable token shows as on reading: its cipher text sent back from the form would
    // otherwise be stored as the token on the next save.
    return {settings::masked_stored_token(stored.api_token), stored.terminal_id};
}

std::vector<MollieTerminal> get_mollie_terminals(AppState& state) {
    return read_list<MollieTerminalsResponse>(state, "/terminals").embedded.terminals;
}

std::vector<MollieMethod> check_mollie_health(AppState& state) {
    return read_list<MollieListMethodsResponse>(state, "/methods").embedded.methods;
}

std::vector<UnrecordedCardMoney> get_unrecorded_card_money(AppState& state) {
    return czech_db([&] {
        using Row = std::tuple<std::string, std::string, std::string, std::int64_t, std::string, std::string>;
        std::vector<UnrecordedCardMoney> out;
        for (auto& [id, kind, what, amount, external_id, created_at] : state.db_pool()->all<Row>(
                 "SELECT id, kind, unrecorded, amount, COALESCE(external_id, ''), created_at FROM card_attempts "
                 "INDEXED BY idx_card_attempts_unrecorded WHERE unrecorded IN ('OPEN', 'TAKEN') "
                 "AND unrecorded_seen_at IS NULL ORDER BY created_at, id")) {
            const bool refund = kind == "REFUND";
            const bool open = what == "OPEN";
            std::string message = unrecorded_notice_text(refund, open, amount, external_id);
            out.push_back({std::move(id), std::move(kind), std::move(what), Money{amount}, std::move(external_id),
                           std::move(created_at), std::move(message)});
        }
        return out;
    });
}

void confirm_unrecorded_card_money(AppState& state, const std::string& attempt_id) {
    // Nobody logged in is refused as by any guard; a cashier is told who confirms it.
    const std::string user = state.current_user_id();
    if (!state.manager_logged_in()) throw AppError::validation(std::string(kConfirmIsManagers));
    czech_db([&] {
        using Row = std::tuple<std::int64_t, std::string>;
        using Seen = std::tuple<std::optional<std::string>, std::optional<std::string>>;
        auto pool = state.db_pool();
        const Row confirmed = pool->transaction([&](db::Transaction& tx) {
            const auto seen = tx.optional<Seen>(
                "SELECT unrecorded, unrecorded_seen_at FROM card_attempts WHERE id = ? AND unrecorded IS NOT NULL",
                attempt_id);
            // A confirmation that changed nothing is said so: the person would take the money
            // for dealt with.
            if (!seen) throw AppError::validation(std::string(kUnrecordedNotFound));
            const auto& [what, seen_at] = *seen;
            if (seen_at) throw AppError::validation(std::string(kUnrecordedConfirmed));
            if (what == "WITHDRAWN") throw AppError::validation(std::string(kUnrecordedWithdrawn));
            if (what == "OPEN") throw AppError::validation(std::string(kUnrecordedStillOpen));
            tx.exec("UPDATE card_attempts SET unrecorded_seen_at = ?, unrecorded_seen_by = ? WHERE id = ?", now_text(),
                    user, attempt_id);
            return tx.one<Row>("SELECT amount, COALESCE(external_id, '') FROM card_attempts WHERE id = ?", attempt_id);
        });
        audit::log_audit(
            state, "MOLLIE_UNRECORDED_CONFIRMED", audit::Severity::Info,
            {{"amount", std::get<0>(confirmed)}, {"attemptId", attempt_id}, {"externalId", std::get<1>(confirmed)}});
    });
}

PaymentId create_mollie_payment(AppState& state, Money amount) {
    return czech_db([&] {
        const UserId user{state.current_user_id()};
        const CartId cart = cart::get_or_create_active_cart(*state.db_pool(), user);
        refuse_card_money_while_numbers_unchecked(state, "Platbu kartou teď nelze zahájit.");
        StoredMollieSettings settings = load_mollie_settings(*state.db_pool());
        if (!settings.api_token) throw AppError::validation("Mollie API token není nastaven.");
        if (!settings.terminal_id) throw AppError::validation("Platební terminál není vybrán");
        ClearToken token = clear_token(settings);
        return start_terminal_payment(state, cart, user, amount.minor, token, *settings.terminal_id,
                                      purchase_description(std::time(nullptr)));
    });
}

void cancel_mollie_payment(AppState& state, const PaymentId& payment_id) {
    czech_db([&] { cancel_terminal_payment(state, payment_id); });
}

PaymentId add_sale_refund_payment_to_cart(AppState& state, const cart::CreateSaleRefundPaymentDto& payment) {
    const cart::SaleRefundPayout payout = cart::check_sale_refund_payment(state, payment);
    if (payout.method == PaymentMethod::Card)
        return czech_db([&] {
            refuse_card_money_while_numbers_unchecked(state, "Na kartu teď nelze vracet.");
            return refund_to_card(state, payout, payment);
        });
    return cart::record_sale_refund_payment(state, payout, payment, std::nullopt);
}

void remove_cart_payment(AppState& state, const PaymentId& payment_id) {
    const UserId user{state.current_user_id()};
    if (auto payout = find_card_payout(*state.db_pool(), user, payment_id))
        return czech_db([&] { cancel_card_refund(state, user, payment_id, *payout); });
    cart::remove_cart_payment(state, payment_id);
}

}  // namespace pos::mollie
