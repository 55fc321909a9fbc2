#include "customers/queries.hpp"

#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "db/unicode_lower.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"

namespace pos::customers {

void apply_customer_credit(db::Connection& tx, const CustomerId& customer_id,
                           const std::optional<PaymentId>& payment_id, std::int64_t amount, CreditTransactionType type,
                           std::string_view note, const UserId& created_by) {
    // Never read the balance and write it back: two moves at once would both pass the test.
    const auto changed =
        tx.exec("UPDATE customers SET credit_balance = credit_balance + ?1 WHERE id = ?2 AND credit_balance + ?1 >= 0",
                amount, customer_id);
    if (changed == 0) throw db::invalid_data(kInsufficientCredit);
    tx.exec(
        "INSERT INTO customer_credit_transactions "
        "(id, customer_id, payment_id, amount, type, note, created_at, created_by) "
        "VALUES (:id, :customer_id, :payment_id, :amount, :type, :note, :created_at, :created_by)",
        db::arg(":id", new_id()), db::arg(":customer_id", customer_id), db::arg(":payment_id", payment_id),
        db::arg(":amount", amount), db::arg(":type", type), db::arg(":note", note), db::arg(":created_at", now_text()),
        db::arg(":created_by", created_by));
}

std::string name_phrase(std::string_view text) {
    std::string phrase = "\"";
    for (char c : text) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

namespace {

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

CustomerSearchQuery customer_search_query(std::string_view text) {
    CustomerSearchQuery query;
    const std::string composed = db::unicode_nfc(text);
    query.phrase = name_phrase(composed);
    const std::string lowered = db::unicode_lower(composed);
    // The trigram index finds a phrase of three characters or more as a substring, exactly: the
    // contact index keeps its letters' case, and both sides are lowered already.
    if (lowered.find_first_of("%_") == std::string::npos && code_points(lowered) >= 3) {
        query.sql = kSearchCustomersSql;
        query.contacts = name_phrase(lowered);
    } else {
        query.sql = kSearchCustomersByPatternSql;
        query.contacts = "%" + lowered + "%";
    }
    return query;
}

}  // namespace pos::customers
