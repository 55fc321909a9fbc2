#pragma once
// GPC (also called ABO): the fixed-position statement files of Czech banks. One record a line;
// positions count characters of the decoded line, so the file is decoded first, by its
// byte-order mark (UTF-8, UTF-16 LE or BE) or, without one, as windows-1250.
//
// Read here: record "074", the statement's header, whose [3, 19) is the account the movements
// after it were booked on (a file may hold the statements of several accounts, one header each),
// and whose [114, 122), where a bank writes it, is the start of that account's IBAN: country,
// check digits and the bank code at [118, 122). The 16 digits of an account are its prefix (6)
// and number (10) as written, or, from Komerční banka (0100), in the format's "internal format",
// the same digits in another order (see internal_account_digits); a header that is not the
// settings' account as written is also read that way.
// Record "075", one account movement
//   [19, 35) counter account   [35, 48) document number   [48, 60) amount in minor units
//   [60, 61) accounting code   [61, 71) variable symbol   [77, 81) constant symbol
//   [81, 91) specific symbol   [97, 117) counter-party name  [118, 122) currency code
//   [122, 124) day  [124, 126) month  [126, 128) two-digit year
// and record "078", message text of the movement before it, in four parts of 35 characters from
// position 3. The accounting code is 1 for a debit, 2 for a credit, 4 and 5 for the reversal
// of a debit and of a credit; Česká spořitelna (0800) writes its own, 3 and 4 for the reversal
// of a debit and of a credit. Only credits, money received, are imported. Some banks leave the
// accounting code blank and sign the amount instead ("+" or "-" at position 48): a "+" is a
// credit, a "-" a debit. Česká spořitelna's 5 is a credit's reversal too.
//
// The document number [35, 48) is the movement's id, except in a statement whose numbers are
// no movements' (Komerční banka's internal format writes the entry date, 000 and the
// statement's number there; elsewhere, one number standing on two different lines): each of
// its movements is then known by its line without the number, hashed as a line without a
// number is, and by its ordinal among the file's lines of that content ("-2" after the second).
// A movement known by its number carries that identity too (`content_id`), so that a later
// statement reading it the other way finds it stored. Records "076" and "079"
// (further details some banks add) are passed over; any other line is one the import cannot read, and it is named by
// its number. A field that runs past the end of its line is what is left of it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/store.hpp"
#include "models/time.hpp"
#include "settings/iban.hpp"

namespace pos::bank {

// The largest statement file read, in bytes.
inline constexpr std::size_t kMaxStatementBytes = 50 * 1024 * 1024;

// The file's bytes: opened without blocking, read only when it is a regular file of at most
// kMaxStatementBytes. Otherwise AppError::internal "Nelze přečíst soubor: " and a Czech reason.
std::string read_statement_file(const std::string& path);

// The file's text by its byte-order mark (the mark itself dropped).
std::u32string decode_statement(std::string_view bytes);

// A line the import could not read: its number, from 1, and why, when it was a movement whose
// amount or date cannot be read ("částku nelze přečíst"); empty for a line of no known record.
struct UnreadLine {
    std::size_t number = 0;
    std::string reason;

    friend bool operator==(const UnreadLine&, const UnreadLine&) = default;
};

// Everything a statement file held, as read.
struct GpcStatement {
    // The credits, in file order, each with the account of the header before it (none when no
    // header came first).
    std::vector<NewBankTransaction> credits;
    // The reversals, of credits and of debits alike (banks differ in their codes), read like
    // credits, with the amount as written. Those read as a credit's reversal by the codes of the
    // statement's bank are stored where their credit is (store_reversals); a debit's are not.
    std::vector<NewBankTransaction> reversal_movements;
    // Whether each of reversal_movements is read as a credit's reversal, by its index.
    std::vector<bool> credit_reversal;
    std::int64_t outgoing = 0;                 // debits, skipped
    std::int64_t reversals = 0;                // reversals of debits and of credits
    std::vector<UnreadLine> unreadable_lines;  // in file order; nothing of them is stored
    // The accounts of the headers as people write them ("115-214740207/0100"), by the key the
    // movements carry.
    std::map<std::string, std::string> account_texts;

    // Whether any movement record was read, whether it is imported or skipped by its code.
    bool has_movements() const { return !credits.empty() || outgoing > 0 || reversals > 0; }
};

// A movement record whose amount is not a whole number of minor units, or whose day, month and
// two-digit year do not form a real calendar date, is an unread line: nothing of it is stored.
// `own` is the settings' account: a header that is it, read either way, is the shop's account
// (its key on the movements), and its bank code tells the codes of a header that names none.
GpcStatement read_gpc(std::string_view bytes, const std::optional<settings::DomesticAccount>& own = std::nullopt);

// The credit movements of a statement, in file order.
std::vector<NewBankTransaction> parse_gpc(std::string_view bytes);

// The 16 digits of an account (prefix 6, number 10) from their internal format, where they stand
// in the order of the number's 10th, 8th, 9th, 6th, 1st to 5th and 7th digits and then the prefix:
// "7204021470000115" is "0001150214740207", account 115-214740207. None unless 16 digits.
std::optional<std::string> internal_account_digits(std::u32string_view digits);

// The id of a movement without a document number: SHA-1 (hex) of MD5 (hex) of s, followed by
// s, where s is one space and the line's UTF-8 text, untrimmed and without its line break.
std::string derived_movement_id(std::string_view line_utf8);

}  // namespace pos::bank
