#pragma once
// The Fio bank API: the download of the account's movements since the last successful one,
// and the check of a typed token. The token travels as a segment of the request path, so every
// address of this file is a secret: it is never logged, shown or stored, and the token (clear
// or encoded) is masked in every text built from the bank's answer.
//
// GET <base>/v1/rest/periods/<token>/<from>/<to>/transactions.json answers
//   {"accountStatement":{"info":{"accountId":…,"bankId":…,"iban":…,…},
//                        "transactionList":{"transaction":[{"column22":{"value":…},…},…]}}}
// where info names the account the token reads (its movements are stored as that account's),
// and column22 is the movement's id, column0 its date, column1 its amount in crowns,
// column14 the currency, column2 the counter account, column5/4/6 the variable, constant and
// specific symbols and column16 the message for the recipient; each column is null or an
// object with a `value`. A token is checked by asking the same for today alone: the "last"
// form would move the bank's bookmark of what was downloaded. The bank answers 409 to a token
// asked twice within 30 seconds and 500 to a token that does not exist or is not active.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bank/store.hpp"
#include "bank/types.hpp"
#include "models/time.hpp"
#include "settings/iban.hpp"

namespace pos {
class AppState;
}

namespace pos::bank {

inline constexpr std::string_view kFioBaseAddress = "https://fioapi.fio.cz";
// A successful download less than this long ago is not repeated: the bank refuses a token
// that asks more often than every 30 seconds.
inline constexpr std::chrono::seconds kFioSyncInterval{35};
// How far back the bank serves movements without the account holder's strong authorisation:
// a period starting before today minus this many days is refused (422), however often it is
// asked again. The earlier days come from a statement file instead.
inline constexpr int kFioDaysBack = 89;

inline constexpr std::string_view kFioTooOften =
    "Banka Fio přijímá od jednoho tokenu nejvýše jeden dotaz za 30 sekund. Počkejte půl minuty a zkuste to znovu.";
inline constexpr std::string_view kFioTokenRefused =
    "Banka Fio token odmítla: token je neplatný nebo není aktivní. Zkontrolujte ho v nastavení banky.";

// The start of every failure to reach the bank; the reason follows in Czech, then the client's
// own description in brackets.
inline constexpr std::string_view kFioConnectionFailed = "Spojení s bankou Fio selhalo: ";

// The account of a Czech or Slovak IBAN; none for none and for other countries.
std::optional<settings::DomesticAccount> iban_account(const std::optional<std::string>& iban);

// One answer of the bank, read.
struct FioStatement {
    // Converted; those that break a conversion rule are left out.
    std::vector<NewBankTransaction> movements;
    // One Czech sentence for every movement received that was left out for a date that is
    // missing or no calendar date.
    std::vector<std::string> notices;
    // The account the answer names in its "info" (IBAN, or number, with or without its prefix,
    // and bank code); none when it names none.
    std::optional<settings::DomesticAccount> account;
};

// Throws AppError::internal "Neočekávaný formát dat z FIO API: error decoding response body"
// when the text is not the answer's JSON.
FioStatement read_fio_statement(const std::string& body);

// The movements of one answer, as read_fio_statement reads them; `unread` (when given) gets the
// sentences naming those left out for their date.
std::vector<NewBankTransaction> parse_fio_response(const std::string& body, std::vector<std::string>* unread = nullptr);

// kFioConnectionFailed and the reason in Czech (the client's English description is left out).
std::string fio_failure(std::string_view description);

class FioApi {
public:
    using Clock = std::function<Time()>;

    explicit FioApi(Clock clock = &Time::now, std::chrono::milliseconds sync_limit = std::chrono::seconds(15),
                    std::chrono::milliseconds verify_limit = std::chrono::seconds(10));

    // The whole command: the run's row in bank_sync_logs, the run, its row finished, the audit
    // entry.
    BankSyncResult sync(AppState& state) const;
    // Everything from reading the stored token to the matching: the counts, and a warning
    // when the days since the last successful run reach further back than the bank serves.
    BankSyncResult run_fio_sync(AppState& state) const;
    // Whether the bank accepts `token`; a bank that refuses it for asking too soon (409) gives
    // AppError::internal kFioTooOften, since the token was not checked.
    bool verify(const std::string& token) const;

private:
    Clock clock_;
    std::chrono::milliseconds sync_limit_;
    std::chrono::milliseconds verify_limit_;
};

}  // namespace pos::bank
