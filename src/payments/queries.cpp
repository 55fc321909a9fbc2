/*
 * Stores rows in the payments table with a statement suited to each payment method, naming only
 * the columns that method uses. Ordinary payments, card terminal payments and refunds enter by
 * separate functions. QR rows need a symbol no other QR row has, so ordinary and refund inserts
 * share one loop that draws a symbol, tries the insert and draws again on a clash. Clock and draw
 * come from a SymbolSource, which lets a caller fix both. No transaction is opened here, and other
 * database errors pass to the caller.
 */
#include "payments/queries.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include <sqlite3.h>

#include "base/app_error.hpp"
#include "crypto/digest.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"

namespace pos::payments {

namespace {

// The refusal another symbol can cure: the unique index on the symbols of QR rows. A clash on
// the payment's id is the same kind of constraint but no new draw removes it.
bool is_symbol_clash(const db::DbError& e) {
    // The command tests get code 1555 for a repeated payment id, SQLite's primary key code, so
    // such a clash already stops here; the check below then parts vs from other unique columns.
    if (e.reason() != db::Failure::Database || e.code() != SQLITE_CONSTRAINT_UNIQUE) return false;
    constexpr std::string_view column = "payments.vs";
    const std::string& text = e.message();
    // Compares the end of a message such as "UNIQUE constraint failed: payments.vs". The length is
    // tested first because the subtraction would wrap round for a shorter text.
    return text.size() >= column.size() && text.compare(text.size() - column.size(), column.size(), column) == 0;
}

// Runs `insert(symbol)` with fresh symbols of one day until one is free or the draws run out.
template <class Insert>
void insert_with_fresh_symbol(const SymbolSource& source, Insert&& insert) {
    // Read once, so that redraws keep to one day even if midnight passes between them.
    const Time today = source.now();
    for (int draw = 1;; ++draw) {
        const std::uint32_t number = source.draw ? source.draw() : draw_symbol_number();
        try {
            // May run several times, so it must do nothing beyond its one INSERT, which leaves no
            // row when it fails.
            insert(variable_symbol(today, number));
            return;
        } catch (const db::DbError& e) {
            // Any other refusal is rethrown at once, and so is the clash of the last allowed draw,
            // which hands the caller the database's own message.
            if (!is_symbol_clash(e) || draw == kMaxSymbolDraws) throw;
        }
    }
}

}  // namespace

std::uint32_t draw_symbol_number() {
    // 60,000 is the largest multiple of 10,000 below 2^16: two bytes below it map onto 0..9999
    // evenly, anything above is drawn again.
    for (;;) {
        std::array<unsigned char, 2> bytes{};
        crypto::fill_random(bytes);
        // Bytes 0xEA 0x5F make 59999, which gives 9999; 0xEA 0x60 make 60000 and are thrown away.
        // Keeping 60000 to 65535 would make 0 to 5535 likelier than the rest.
        const std::uint32_t value = (std::uint32_t{bytes[0]} << 8) | bytes[1];
        if (value < 60000) return value % 10000;
    }
}

// Ten digits, YYMMDD of the UTC day and then the number: 1 April 2026 with 5 gives 2604010005.
std::string variable_symbol(const Time& at, std::uint32_t number) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(at.utc().seconds())};
    const int year = static_cast<int>(day.year());
    char text[16];
    // The doubled remainder keeps a negative year free of a sign, and number % 10000 keeps a
    // larger number from lengthening the symbol: 12345 becomes 2345.
    std::snprintf(text, sizeof text, "%02d%02u%02u%04u", ((year % 100) + 100) % 100, static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), number % 10000);
    return text;
}

// voucher_id is read for a voucher alone, qr_status and the source for QR alone; values given with
// other methods are dropped without an error. The amount's sign is not checked.
void insert_payment(db::Connection& c, const PaymentId& id, PaymentMethod method, std::int64_t amount,
                    const Time& timestamp, const std::optional<VoucherId>& voucher_id,
                    std::optional<QrStatus> qr_status, const SymbolSource& source) {
    // At the offset the time was given in: the register's own times are UTC, while records
    // handed in complete keep theirs.
    const std::string time = timestamp.text();
    switch (method) {
        case PaymentMethod::Cash:
        case PaymentMethod::Card:
            c.exec(
                "INSERT INTO \"payments\" (id, method, amount, timestamp) "
                "VALUES (:id, :method, :amount, :timestamp)",
                db::arg(":id", id), db::arg(":method", method), db::arg(":amount", amount),
                db::arg(":timestamp", time));
            return;
        case PaymentMethod::Credit:
            c.exec("INSERT INTO \"payments\" (id, method, amount, timestamp) VALUES (?1, 'CREDIT', ?2, ?3)", id, amount,
                   time);
            return;
        case PaymentMethod::Qr: {
            const QrStatus status = qr_status.value_or(QrStatus::Pending);
            insert_with_fresh_symbol(source, [&](const std::string& vs) {
                c.exec(
                    "INSERT INTO \"payments\" (id, method, amount, timestamp, vs, qr_status) "
                    "VALUES (:id, :method, :amount, :timestamp, :vs, :qr_status)",
                    db::arg(":id", id), db::arg(":method", method), db::arg(":amount", amount),
                    db::arg(":timestamp", time), db::arg(":vs", vs), db::arg(":qr_status", status));
            });
            return;
        }
        case PaymentMethod::Voucher:
            // A missing voucher is bound as NULL and left to the table's CHECK to refuse.
            c.exec(
                "INSERT INTO \"payments\" (id, method, amount, timestamp, voucher_id) "
                "VALUES (:id, :method, :amount, :timestamp, :voucher_id)",
                db::arg(":id", id), db::arg(":method", method), db::arg(":amount", amount), db::arg(":timestamp", time),
                db::arg(":voucher_id", voucher_id));
            return;
    }
}

// Writes the same CARD method as insert_payment does, but with the terminal's state and external
// id filled from the start.
void insert_card_payment(db::Connection& c, const PaymentId& id, std::int64_t amount, const Time& timestamp,
                         TerminalStatus terminal_status, const std::string& external_id) {
    c.exec(
        "INSERT INTO \"payments\" (id, method, amount, timestamp, terminal_status, external_id) "
        "VALUES (:id, 'CARD', :amount, :timestamp, :terminal_status, :external_id)",
        db::arg(":id", id), db::arg(":amount", amount), db::arg(":timestamp", timestamp.text()),
        db::arg(":terminal_status", terminal_status), db::arg(":external_id", external_id));
}

void insert_refund_payment(db::Connection& c, const PaymentId& id, PaymentMethod method, std::int64_t amount,
                           const RefundPaymentFields& fields, const SymbolSource& source) {
    // The caller hands in no time for a refund: the source's clock stamps it, turned to UTC, while
    // insert_payment keeps the offset it was given.
    const std::string time = source.now().utc().text();
    switch (method) {
        case PaymentMethod::Cash:
        case PaymentMethod::Card:
        case PaymentMethod::Credit:
            c.exec(
                "INSERT INTO \"payments\" (method, id, amount, timestamp, parent_payment_id, terminal_status, "
                "external_id) VALUES (:method, :id, :amount, :timestamp, :parent_payment_id, :terminal_status, "
                ":external_id)",
                db::arg(":method", method), db::arg(":id", id), db::arg(":amount", amount), db::arg(":timestamp", time),
                db::arg(":parent_payment_id", fields.parent_payment_id),
                // Only a card payout carries the card service's state.
                db::arg(":terminal_status",
                        method == PaymentMethod::Card ? fields.terminal_status : std::optional<TerminalStatus>()),
                db::arg(":external_id",
                        method == PaymentMethod::Card ? fields.external_id : std::optional<std::string>()));
            return;
        case PaymentMethod::Qr: {
            // Takes an optional so that one statement serves both a chosen and a drawn symbol;
            // either way the refund starts as PENDING.
            auto insert = [&](const std::optional<std::string>& vs) {
                c.exec(
                    "INSERT INTO \"payments\" (method, qr_status, id, amount, timestamp, vs, iban, message, "
                    "parent_payment_id) VALUES ('QR', 'PENDING', :id, :amount, :timestamp, :vs, :iban, :message, "
                    ":parent_payment_id)",
                    db::arg(":id", id), db::arg(":amount", amount), db::arg(":timestamp", time), db::arg(":vs", vs),
                    db::arg(":iban", fields.iban), db::arg(":message", fields.message),
                    db::arg(":parent_payment_id", fields.parent_payment_id));
            };
            // A symbol the caller chose is its own: stored as given, a clash refused at once.
            if (fields.vs) insert(fields.vs);
            else insert_with_fresh_symbol(source, [&](const std::string& vs) { insert(vs); });
            return;
        }
        case PaymentMethod::Voucher:
            c.exec(
                "INSERT INTO \"payments\" (method, id, amount, timestamp, voucher_id, parent_payment_id) "
                "VALUES ('VOUCHER', :id, :amount, :timestamp, :voucher_id, :parent_payment_id)",
                db::arg(":id", id), db::arg(":amount", amount), db::arg(":timestamp", time),
                db::arg(":voucher_id", fields.voucher_id), db::arg(":parent_payment_id", fields.parent_payment_id));
            return;
    }
}

CustomerId require_credit_customer(const std::optional<CustomerId>& customer_id) {
    // Throws when the customer is missing, so the caller gets a plain id and need not test the
    // optional again.
    if (!customer_id) throw AppError::validation("Platba kreditem vyžaduje přiřazeného zákazníka.");
    return *customer_id;
}

}  // namespace pos::payments
