#pragma once
// Wire shapes of bank movements (from the Fio API or GPC statements) and their matches to QR
// payments. A movement's id is the bank's own, not a UUID, so it travels as plain text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"

namespace pos::bank {

struct BankSyncResult {
    std::int64_t insertedCount = 0;
    std::int64_t matchedCount = 0;
    // What else the person should know, in Czech: what was skipped or could not be read.
    std::vector<std::string> notices;
    // What the person must look into, in Czech: money that came back after it settled a QR
    // payment, days the bank would not serve.
    std::vector<std::string> warnings;
};
POS_RECORD(BankSyncResult, insertedCount, matchedCount, notices, warnings);

// Taken under the argument name `query`. Both date keys must be present (null allowed).
struct BankTransactionSearchQuery {
    std::optional<std::string> query;  // variable symbol, sender's account, message for the recipient
    std::optional<Time> dateFrom;
    std::optional<Time> dateTo;
    std::optional<BankTransactionMatchStatus> status;
};
POS_RECORD(BankTransactionSearchQuery, query, dateFrom, dateTo, status);

// Read back from the JSON array the search query assembles, so both directions use these keys.
struct BankTransactionMatchItem {
    std::optional<PaymentId> paymentId;
    std::optional<SaleId> saleId;
    std::optional<std::string> saleSequenceNumber;
    std::int64_t amount = 0;
    // How far the matched QR payment is settled: a movement that paid only part of it is
    // itself wholly matched, and the list says so by this.
    std::optional<QrStatus> paymentStatus;
};
POS_RECORD(BankTransactionMatchItem, paymentId, saleId, saleSequenceNumber, amount, paymentStatus);

struct BankTransactionItem {
    std::string id;  // the bank's movement id
    Date date;
    std::int64_t amount = 0;
    std::string currency;
    std::optional<std::string> vs;
    std::optional<std::string> ks;
    std::optional<std::string> ss;
    std::optional<std::string> senderAccount;
    std::optional<std::string> messageForRecipient;
    std::int64_t matchedAmount = 0;
    BankTransactionMatchStatus matchStatus{};
    std::vector<BankTransactionMatchItem> matches;
    // The shop's account the movement was booked on, as its statement or the settings' IBAN
    // named it; none when nothing named it. With `id` it names the movement.
    std::optional<std::string> account;
    // Whether the movement counts as the shop's own account's, whose money settles QR payments:
    // no account named, the settings' IBAN cannot tell, or the two agree.
    bool isOwnAccount = true;
    // For a reversal, the id of the credit it took back; for a credit taken back, the
    // reversal's. Such a movement settles nothing any more.
    std::optional<std::string> reverses;
    std::optional<std::string> reversedBy;
};
POS_RECORD(BankTransactionItem, id, date, amount, currency, vs, ks, ss, senderAccount, messageForRecipient,
           matchedAmount, matchStatus, matches, account, isOwnAccount, reverses, reversedBy);

struct BankTransactionSearchResponse {
    std::vector<BankTransactionItem> items;
    std::optional<std::string> nextCursor;  // the next page's offset in decimal
};
POS_RECORD(BankTransactionSearchResponse, items, nextCursor);

}  // namespace pos::bank
