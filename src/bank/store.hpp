#pragma once
// The store of the account's movements and their matching to QR payments by variable symbol.
// Both importers (the bank API download and the statement import) hand their movements to
// insert_bank_transactions and then run match_bank_transactions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/pool_fwd.hpp"
#include "models/enums.hpp"
#include "models/time.hpp"

namespace pos::bank {

// One movement as an importer read it; `id` is the bank's own (or one derived from the
// statement line), the primary key of bank_transactions.
struct NewBankTransaction {
    std::string id;
    Date date;
    std::int64_t amount = 0;  // minor units, signed as the importer gives it
    std::string currency;
    std::optional<std::string> vs;
    std::optional<std::string> ks;
    std::optional<std::string> ss;
    std::optional<std::string> message_for_recipient;
    std::optional<std::string> sender_account;
    // The shop's account the movement was booked on, as the statement names it (digits, leading
    // zeros dropped); none when nothing named it, which counts as the shop's own account.
    std::optional<std::string> account;

    // The account and counter account of a statement whose bank writes them in another order,
    // as they read taken as written: how earlier releases stored the movement.
    struct AsWritten {
        std::string account;
        std::optional<std::string> sender_account;
        friend bool operator==(const AsWritten&, const AsWritten&) = default;
    };
    std::optional<AsWritten> as_written;

    // For a movement known by its statement line's content (its statement's document numbers
    // name no movement), the document number it carries: earlier releases stored it under that.
    std::optional<std::string> document_number;
    // For a movement known by its document number, the id its line's content gives it (as for a
    // statement whose numbers name no movement): a statement of that kind may have stored it so.
    std::optional<std::string> content_id;

    friend bool operator==(const NewBankTransaction&, const NewBankTransaction&) = default;
};

// Stores the movements not stored yet, in one transaction (all or nothing), and returns how
// many were new. A movement is known by its bank id and its account, two columns of the key:
// one whose id is stored already for its account, also earlier in the same list, is skipped
// and the stored row left as it was. A row of no named account (stored before accounts were
// read) becomes the account's own only when it is the same movement (date, amount, variable
// symbol and counter account agree), which stores nothing new; otherwise the movement is
// stored beside it. A movement of no named account is known when its id is stored with the
// same terms on some account. A row stored as its statement's accounts read taken as written
// (`as_written`), or with no account and that counter account, becomes the movement's, with
// both accounts read right, when its date, amount and variable symbol agree; it is not new.
// So does a row stored under the `document_number` of a movement known by its content, with
// the movement's id taken over. A movement known by its number is known too when a row of its
// `content_id` is the same movement (the same account, date, amount, symbols and counter
// account): one movement is one row whichever way its statements name it.
// `stored`, when given, receives the movements stored as new, in list order.
std::int64_t insert_bank_transactions(db::Pool& pool, std::vector<NewBankTransaction> transactions,
                                      std::vector<NewBankTransaction>* stored = nullptr);

// The money a reversal line moves, as a positive amount whichever sign its statement wrote it
// with (the least amount's magnitude held at the largest).
std::int64_t reversed_amount(const NewBankTransaction& reversal);

// What a reversal stored by store_reversals took back of one QR payment.
struct ReversedPayment {
    std::string payment_id;
    std::vector<std::string> documents;  // the sales' numbers the payment belongs to
    std::int64_t taken = 0;              // minor units, positive
    QrStatus status{};                   // as it is now
    std::int64_t remaining = 0;          // what is left to pay of it, 0 when paid in full
};

// A reversal stored, and the credit it takes back.
struct StoredReversal {
    NewBankTransaction reversal;  // as stored: its amount negative
    std::string credit_id;
    std::string credit_account;
    Date credit_date;
    std::vector<ReversedPayment> payments;  // empty when the credit had settled nothing
};

// Stores the reversals of credits (money the bank took back) whose credit is stored: each is
// stored as the movement it is, its amount negative, and linked to the credit it takes back,
// the latest one of its symbol and amount on its account booked by the reversal's day, never
// one taken back already. What the credit settled is taken back: the reversal is linked to each
// of the credit's QR payments for the credit's part negated, and the payment's status follows
// what is left (paid in full, in part, or pending again). A reversal whose credit is not stored,
// or that is stored already, stores nothing. One transaction for all of them.
std::vector<StoredReversal> store_reversals(db::Pool& pool, const std::vector<NewBankTransaction>& reversals);

// Links every unlinked movement to the open QR payment whose variable symbol it carries (dated
// no earlier than three days before the payment), each link for the movement's whole amount,
// and sets the statuses of what it linked; all in one transaction. Returns the links made.
// Only money received on the shop's own account (the IBAN of the settings) settles a payment:
// a movement booked on another account named by its statement is never linked. While the
// settings hold no IBAN whose account can be told, every account counts as the shop's. A credit
// taken back by a reversal is never linked.
std::int64_t match_bank_transactions(db::Pool& pool);

// The same for an importer whose movements are stored already: a failed matching is logged
// and counts as none matched.
std::int64_t match_or_none(db::Pool& pool);

}  // namespace pos::bank
