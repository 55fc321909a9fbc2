#include "bank/fio.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "audit/audit.hpp"
#include "bank/report.hpp"
#include "bank/symbol.hpp"
#include "base/app_error.hpp"
#include "crypto/secret.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "net/http.hpp"
#include "settings/commands.hpp"
#include "settings/iban.hpp"
#include "state/app_state.hpp"
#include "wire/codec.hpp"

namespace pos::bank {

namespace {

using wire::Json;

constexpr std::string_view kTestBaseVariable = "POS_TEST_FIO_URL";

// Thrown inside the decoding of an answer; the caller turns it into the one text the operator
// sees, without the decoder's detail.
struct Unreadable {};

const Json& member(const Json& object, const char* key) {
    if (!object.is_object()) throw Unreadable{};
    auto it = object.find(key);
    if (it == object.end()) throw Unreadable{};
    return *it;
}

// A column's value, or none when the column is missing or null. `check` tells whether the
// value has the column's JSON type.
template <class Check>
std::optional<Json> column(const Json& transaction, const char* key, Check check) {
    auto it = transaction.find(key);
    if (it == transaction.end() || it->is_null()) return std::nullopt;
    const Json& value = member(*it, "value");
    if (!check(value)) throw Unreadable{};
    return value;
}

std::optional<std::string> text_column(const Json& transaction, const char* key) {
    auto value = column(transaction, key, [](const Json& v) { return v.is_string(); });
    if (!value) return std::nullopt;
    return value->get<std::string>();
}

struct FioTransaction {
    std::optional<Json> id;
    std::optional<std::string> date;
    std::optional<double> amount;
    std::optional<std::string> currency, counter_account, vs, ks, ss, message;
};

FioTransaction read_transaction(const Json& t) {
    if (!t.is_object()) throw Unreadable{};
    FioTransaction out;
    out.id = column(t, "column22", [](const Json&) { return true; });
    out.date = text_column(t, "column0");
    if (auto amount = column(t, "column1", [](const Json& v) { return v.is_number(); }))
        out.amount = amount->get<double>();
    out.currency = text_column(t, "column14");
    out.counter_account = text_column(t, "column2");
    out.vs = text_column(t, "column5");
    out.ks = text_column(t, "column4");
    out.ss = text_column(t, "column6");
    out.message = text_column(t, "column16");
    return out;
}

// A movement whose date is no calendar date is left out with `unread_date` set: stored under
// a day made up for it, it would settle or miss QR payments by that day.
std::optional<NewBankTransaction> convert(const FioTransaction& t, bool& unread_date) {
    // Only money received is kept.
    const double amount = t.amount.value_or(0.0);
    if (!(amount > 0)) return std::nullopt;
    NewBankTransaction out;
    if (!t.id || !(t.id->is_string() || t.id->is_number())) return std::nullopt;
    out.id = t.id->is_string() ? t.id->get<std::string>() : t.id->dump();
    // A movement without a readable date is named like one of an impossible date: a credit the
    // shop waits for must not vanish without a word.
    const auto date =
        t.date && t.date->size() >= 10 ? parse_date(std::string_view(*t.date).substr(0, 10)) : std::optional<Date>();
    if (!date) {
        unread_date = true;
        return std::nullopt;
    }
    out.date = *date;
    const double minor = std::round(amount * 100.0);
    out.amount =
        minor >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(minor);
    out.currency = t.currency.value_or("CZK");
    out.vs = normalize_symbol(t.vs);
    out.ks = normalize_symbol(t.ks);
    out.ss = normalize_symbol(t.ss);
    out.sender_account = normalize_symbol(t.counter_account);
    out.message_for_recipient = t.message;
    return out;
}

// The account an answer names in its "info": the IBAN when it is a Czech or Slovak one, else the
// number and bank code; none when it names neither. Values of another type than the bank writes
// are passed over: the answer's movements stay readable.
std::optional<settings::DomesticAccount> named_account(const Json& statement) {
    const auto info = statement.find("info");
    if (info == statement.end() || !info->is_object()) return std::nullopt;
    const auto text_of = [&](const char* key) -> std::optional<std::string> {
        const auto it = info->find(key);
        if (it == info->end()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_unsigned() || it->is_number_integer()) return it->dump();
        return std::nullopt;
    };
    if (auto from_iban = iban_account(text_of("iban"))) return from_iban;
    const auto number = text_of("accountId");
    if (!number) return std::nullopt;
    const auto bank = text_of("bankId");
    if (auto account =
            settings::domestic_account_of(*number, bank ? std::optional<std::string_view>(*bank) : std::nullopt))
        return account;
    // A number of no Czech account's form is still an account named, and not the shop's.
    const auto kept = normalize_symbol(number);
    if (!kept) return std::nullopt;
    return settings::DomesticAccount{std::nullopt, *kept, normalize_symbol(bank)};
}

[[noreturn]] void unexpected_format(std::string_view description) {
    throw AppError::internal("Neočekávaný formát dat z FIO API: " + std::string(description));
}

Date utc_date(const Time& time) {
    return Date{std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time.seconds())}};
}

// The exact time from `earlier` to `later`, negative when `earlier` lies after it.
std::chrono::nanoseconds between(const Time& earlier, const Time& later) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(later.seconds() - earlier.seconds()) +
           std::chrono::nanoseconds(static_cast<std::int64_t>(later.nanos()) - earlier.nanos());
}

// A plain GET: no body, no headers beyond the client's own.
net::Request get(std::string path) {
    net::Request request;
    request.path = std::move(path);
    return request;
}

void finish_bank_sync_log(db::Pool& pool, const std::string& id, const Time& finished_at, std::string_view status,
                          const std::optional<std::string>& error_message, std::int64_t new_count) {
    pool.exec(
        "UPDATE bank_sync_logs SET finished_at = :finished_at, status = :status, error_message = :error, "
        "new_transactions_count = :count WHERE id = :id",
        db::arg(":finished_at", finished_at), db::arg(":status", status), db::arg(":error", error_message),
        db::arg(":count", new_count), db::arg(":id", id));
}

}  // namespace

std::optional<settings::DomesticAccount> iban_account(const std::optional<std::string>& iban) {
    return settings::iban_domestic_account(iban);
}

FioStatement read_fio_statement(const std::string& body) {
    FioStatement out;
    try {
        // The wire reader refuses a key given twice in any object.
        const Json answer = wire::parse(body);
        const Json& statement = member(answer, "accountStatement");
        const Json& list = member(member(statement, "transactionList"), "transaction");
        if (!list.is_array()) throw Unreadable{};
        std::vector<FioTransaction> read;
        read.reserve(list.size());
        for (const Json& t : list) read.push_back(read_transaction(t));
        for (const FioTransaction& t : read) {
            bool unread_date = false;
            if (auto movement = convert(t, unread_date)) {
                out.movements.push_back(std::move(*movement));
            } else if (unread_date) {
                const std::string id = t.id->is_string() ? t.id->get<std::string>() : t.id->dump();
                out.notices.push_back(unread_movement_notice(id, unread_reason(true, false)));
            }
        }
        out.account = named_account(statement);
    } catch (const Unreadable&) {
        unexpected_format(net::kDecodeError);
    } catch (const wire::ReadError&) {
        unexpected_format(net::kDecodeError);
    }
    return out;
}

std::vector<NewBankTransaction> parse_fio_response(const std::string& body, std::vector<std::string>* unread) {
    FioStatement statement = read_fio_statement(body);
    if (unread) unread->insert(unread->end(), statement.notices.begin(), statement.notices.end());
    return std::move(statement.movements);
}

std::string fio_failure(std::string_view description) {
    std::string why;
    if (description == net::kBuilderError) why = "požadavek nelze sestavit";
    else if (description == net::kRedirectError) why = "banka požadavek přesměrovala";
    else if (description == net::kBodyError) why = "odpověď nedošla celá";
    else if (description == net::kDecodeError) why = "odpovědi nelze rozumět";
    else why = "banka je nedostupná, neodpověděla včas nebo se nepodařilo ověřit její šifrované spojení";
    // The client's own short words are English: the operator reads only the Czech one.
    return std::string(kFioConnectionFailed) + why + ".";
}

FioApi::FioApi(Clock clock, std::chrono::milliseconds sync_limit, std::chrono::milliseconds verify_limit)
    : clock_(std::move(clock)), sync_limit_(sync_limit), verify_limit_(verify_limit) {}

BankSyncResult FioApi::sync(AppState& state) const {
    const std::string run_id = new_id();
    {
        auto pool = state.db_pool();
        pool->exec(
            "INSERT INTO bank_sync_logs (id, started_at, status, new_transactions_count) "
            "VALUES (?, ?, 'IN_PROGRESS', 0)",
            run_id, clock_());
    }
    BankSyncResult result;
    try {
        result = run_fio_sync(state);
    } catch (const AppError& e) {
        // A failure to record the failure replaces it: the row then stays IN_PROGRESS.
        finish_bank_sync_log(*state.db_pool(), run_id, clock_(), "ERROR", e.message(), 0);
        throw;
    }
    finish_bank_sync_log(*state.db_pool(), run_id, clock_(), "SUCCESS", std::nullopt, result.insertedCount);
    audit::log_audit(state, "BANK_FIO_SYNCED", audit::Severity::Info,
                     {{"insertedCount", result.insertedCount}, {"matchedCount", result.matchedCount}});
    return result;
}

BankSyncResult FioApi::run_fio_sync(AppState& state) const {
    const auto stored = settings::read_bank_settings(*state.db_pool());
    if (!stored.fio_api_token) throw AppError::validation("Fio API token není nastaven.");
    std::string token;
    try {
        token = crypto::decrypt_secret(*stored.fio_api_token);
    } catch (const AppError& e) {
        throw AppError::internal(settings::unreadable_token_text("Bankovní spojení", e.message()));
    }
    const Time now = clock_();
    // The newest successful run that started by now. One stored while the clock ran ahead
    // counts as none: it would hold the guard, and the window's start, in the future.
    // Stored times carry a fraction of varying length, so the text compares whole seconds and
    // the parsed times decide within the newest of them.
    std::optional<Time> last_success;
    for (const Time& started : state.db_pool()->all<Time>(
             "SELECT started_at FROM bank_sync_logs WHERE status = 'SUCCESS' AND substr(started_at, 1, 19) <= ? "
             "ORDER BY started_at DESC LIMIT 16",
             now.text().substr(0, 19)))
        if (between(started, now).count() >= 0 && (!last_success || between(*last_success, started).count() > 0))
            last_success = started;

    if (last_success && between(*last_success, now) < kFioSyncInterval) return {};
    const Date to = utc_date(now);
    const Date earliest{std::chrono::year_month_day{std::chrono::sys_days(to.ymd) - std::chrono::days(kFioDaysBack)}};
    Date from = earliest;
    BankSyncResult result;
    if (last_success) {
        const Date last = utc_date(*last_success);
        if (last < earliest) {
            const Date before{std::chrono::year_month_day{std::chrono::sys_days(earliest.ymd) - std::chrono::days(1)}};
            result.warnings.push_back("Poslední úspěšná synchronizace proběhla " + czech_date(last) +
                                      ". Banka bez silného ověření vydá pohyby nejvýše 90 dní nazpět, proto byly "
                                      "staženy pohyby od " +
                                      czech_date(earliest) + ". Pohyby od " + czech_date(last) + " do " +
                                      czech_date(before) + " doplňte importem výpisu GPC.");
        } else {
            from = last;
        }
    }
    const std::string segment = net::path_segment(token);
    // Whatever the bank answers may echo the request, so the token goes from it in both forms.
    const auto masked = [&](std::string text) { return net::conceal(net::conceal(std::move(text), token), segment); };

    std::optional<net::Client> client;
    try {
        client.emplace(net::ClientOptions{std::string(kFioBaseAddress), kTestBaseVariable, sync_limit_});
    } catch (const net::Failure& f) {
        throw AppError::internal("Nepodařilo se vytvořit HTTP klienta: " + std::string(f.description()));
    }
    net::Response response;
    try {
        response = client->send(
            get("/v1/rest/periods/" + segment + "/" + from.text() + "/" + to.text() + "/transactions.json"));
    } catch (const net::Failure& f) {
        throw AppError::internal(fio_failure(f.description()));
    }
    if (response.status == 409) throw AppError::internal(std::string(kFioTooOften));
    if (response.status == 500) throw AppError::internal(std::string(kFioTokenRefused));
    if (response.status < 200 || response.status > 299) {
        const std::string body = response.body_failure ? std::string() : response.body;
        throw AppError::internal("FIO API vrátilo chybu " + net::status_code_text(response.status) + ": " +
                                 masked(body));
    }
    // A connection dropped while the body came is a failure to reach the bank, not a format.
    if (response.body_failure) throw AppError::internal(fio_failure(*response.body_failure));

    FioStatement statement = read_fio_statement(response.body);
    result.notices = std::move(statement.notices);
    std::vector<NewBankTransaction> movements = std::move(statement.movements);
    // The movements are the account's the answer names, named as a statement of it names them,
    // so a download and a statement of the same movement are one. A token of another account
    // (a second account of the owner, a mix-up at the bank) brings that account's money: it is
    // kept under that account, where it settles none of the shop's QR payments, and the person
    // is told. An answer that names no account is the settings' account's.
    const std::optional<settings::DomesticAccount> own = iban_account(stored.merchant_iban);
    std::optional<std::string> account = own ? std::optional<std::string>(own->key()) : std::nullopt;
    std::optional<std::string> other;  // the account named, when it is not the settings'
    if (const auto& named = statement.account) {
        // Compared as accounts: the bank may name the number without its prefix, and its bank
        // code with or without leading zeros.
        if (!own) {
            account = named->key();
        } else if (!settings::same_account(*named, *own)) {
            // Only the number is kept, as statements write it; the bank code tells the two
            // apart where the numbers agree.
            account = named->key() == own->key() ? named->text() : named->key();
            other = "Banka Fio poslala pohyby účtu " + named->text() + ", účet obchodu v nastavení banky je ale " +
                    own->text() + ". ";
        }
    }
    if (!movements.empty()) {
        for (NewBankTransaction& t : movements) t.account = account;
        result.insertedCount = insert_bank_transactions(*state.db_pool(), std::move(movements));
        result.matchedCount = match_or_none(*state.db_pool());
    }
    // Said after the store: the warning tells what was stored.
    if (other)
        result.warnings.push_back(
            *other +
            (result.insertedCount > 0
                 ? "Pohyby byly uloženy jako pohyby účtu " + statement.account->text() + " a QR platby obchodu nehradí."
                 : std::string("Žádný nový pohyb toho účtu nebyl uložen.")) +
            " Zkontrolujte token Fio API v nastavení banky.");
    return result;
}

bool FioApi::verify(const std::string& token) const {
    std::optional<net::Client> client;
    try {
        client.emplace(net::ClientOptions{std::string(kFioBaseAddress), kTestBaseVariable, verify_limit_});
    } catch (const net::Failure& f) {
        throw AppError::internal("Nepodařilo se vytvořit HTTP klienta: " + std::string(f.description()));
    }
    // The periods form of today: unlike the "last" form it moves none of the bank's bookmark of
    // what was downloaded, which the shop's accounting program may rely on.
    const std::string today = utc_date(clock_()).text();
    net::Response response;
    try {
        response = client->send(
            get("/v1/rest/periods/" + net::path_segment(token) + "/" + today + "/" + today + "/transactions.json"));
    } catch (const net::Failure& f) {
        throw AppError::internal(fio_failure(f.description()));
    }
    // Refused for asking too soon, the token was not checked: the person is told to try again
    // rather than that it works.
    if (response.status == 409) throw AppError::internal(std::string(kFioTooOften));
    return response.status >= 200 && response.status <= 299;
}

}  // namespace pos::bank
