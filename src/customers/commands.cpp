/*
 * Carries out the customer operations in SQL on the pool of AppState. A write puts contact values
 * in normal form where it has them, runs its statements and only then adds an audit entry, so a
 * statement that throws leaves no entry behind. Reads turn rows into records through the FromRow
 * specialisations, which go by column position: a SELECT and its reader have to change together.
 * The search pages by offset and picks between the plain list and the name search.
 */
#include "customers/commands.hpp"

#include "audit/audit.hpp"
#include "base/json.hpp"
#include "crypto/uuid.hpp"
#include "customers/queries.hpp"
#include "db/db.hpp"
#include "db/unicode_lower.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "models/time.hpp"
#include "state/app_state.hpp"
#include "text/trim.hpp"

// Follows the column order of the SELECT in find_customer. Columns 1 to 4 have the same type, so
// swapping two of them would still compile and would put, say, the phone in the e-mail field.
template <>
struct pos::db::FromRow<pos::customers::Customer> {
    static pos::customers::Customer read(const Row& r) {
        return {r.get<CustomerId>(0),
                r.get<std::optional<std::string>>(1),
                r.get<std::optional<std::string>>(2),
                r.get<std::optional<std::string>>(3),
                r.get<std::optional<std::string>>(4),
                r.get<bool>(5),
                r.get<std::int64_t>(6)};
    }
};

// Column 1 is the JSON object with id and name that the query builds from the joined user, read as
// a single value.
template <>
struct pos::db::FromRow<pos::customers::CustomerNote> {
    static pos::customers::CustomerNote read(const Row& r) {
        return {r.get<CustomerNoteId>(0), r.get<IdNameRef<UserId>>(1),
                r.get<std::string>(2),    r.get<std::string>(3),
                r.get<Time>(4),           r.get<Time>(5)};
    }
};

// Here the user's JSON object comes last, at column 5. A stored type that is no known name makes
// the read fail with an error that gives column 2.
template <>
struct pos::db::FromRow<pos::customers::CreditTransaction> {
    static pos::customers::CreditTransaction read(const Row& r) {
        return {r.get<CreditTransactionId>(0),        r.get<std::int64_t>(1), r.get<CreditTransactionType>(2),
                r.get<std::optional<std::string>>(3), r.get<Time>(4),         r.get<IdNameRef<UserId>>(5)};
    }
};

namespace pos::customers {

namespace {

// An absent value becomes an explicit null, so the audit details have the same keys for every
// customer.
nlohmann::json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// What the trail keeps of a customer's data: the names and e-mail, not the phone number.
nlohmann::json customer_details(const CustomerId& id, const std::optional<std::string>& given_name,
                                const std::optional<std::string>& family_name,
                                const std::optional<std::string>& email) {
    return {{"customerId", id.value},
            {"email", or_null(email)},
            {"familyName", or_null(family_name)},
            {"givenName", or_null(given_name)}};
}

// The contact values in the one normal form the searches compare (unicode_nfc): a name typed
// on one keyboard composed and imported from elsewhere decomposed is stored, shown and found as
// the same name.
template <class Dto>
Dto composed(Dto data) {
    // Works for both request types, as each has these four optional fields. The list holds
    // addresses, so the loop changes the copy taken as parameter and not the caller's request;
    // absent values stay absent.
    for (auto* value : {&data.givenName, &data.familyName, &data.email, &data.phone})
        if (*value) **value = db::unicode_nfc(**value);
    return data;
}

}  // namespace

// The result is put together from the values just written, without reading the row back. It
// therefore has to agree with what the table stores: not archived, as the INSERT says, and a
// balance of 0, which the INSERT leaves to the column's default.
Customer add_customer(AppState& state, const CreateCustomerDto& request) {
    const CreateCustomerDto data = composed(request);
    auto pool = state.db_pool();
    const CustomerId id(new_id());
    const std::string consent_id = new_id();
    const std::string granted_at = now_text();
    // The customer and the consent under which the data are held are stored together or not
    // at all: a document that does not exist fails the consent and takes the customer back.
    pool->transaction([&](db::Transaction& tx) {
        // The consent row refers to this customer's id, so the customer goes in first.
        tx.exec(
            "INSERT INTO customers (id, given_name, family_name, email, phone, is_archived) "
            "VALUES (:id, :given_name, :family_name, :email, :phone, 0)",
            db::arg(":id", id), db::arg(":given_name", data.givenName), db::arg(":family_name", data.familyName),
            db::arg(":email", data.email), db::arg(":phone", data.phone));
        tx.exec(
            "INSERT INTO customer_consents (id, customer_id, legal_document_id, granted_at) "
            "VALUES (:id, :customer_id, :legal_document_id, :granted_at)",
            db::arg(":id", consent_id), db::arg(":customer_id", id),
            db::arg(":legal_document_id", data.legalDocumentId), db::arg(":granted_at", granted_at));
    });
    // Reached only when the transaction went through; a refused consent throws past this line.
    audit::log_audit(state, "CUSTOMER_CREATED", audit::Severity::Info,
                     customer_details(id, data.givenName, data.familyName, data.email));
    return {id, data.givenName, data.familyName, data.email, data.phone, false, 0};
}

// The balance and the archive flag are not in the SET list and keep their values. The number of
// changed rows is not looked at, so the audit entry is written for an unknown id too.
void update_customer(AppState& state, const CustomerId& id, const UpdateCustomerDto& request) {
    const UpdateCustomerDto data = composed(request);
    auto pool = state.db_pool();
    // Every contact value is replaced: one left out is cleared. An unknown id changes nothing.
    pool->exec(
        "UPDATE customers SET given_name = :given_name, family_name = :family_name, email = :email, "
        "phone = :phone WHERE id = :id",
        db::arg(":given_name", data.givenName), db::arg(":family_name", data.familyName), db::arg(":email", data.email),
        db::arg(":phone", data.phone), db::arg(":id", id));
    audit::log_audit(state, "CUSTOMER_UPDATED", audit::Severity::Info,
                     customer_details(id, data.givenName, data.familyName, data.email));
}

// An unknown id gives an empty optional, not an error.
std::optional<Customer> find_customer(AppState& state, const CustomerId& id) {
    auto pool = state.db_pool();
    return pool->optional<Customer>(
        "SELECT id, given_name, family_name, email, phone, is_archived, credit_balance FROM customers WHERE id = ?",
        id);
}

CustomerSearch search_customers(AppState& state, const std::optional<std::string>& query,
                                const std::optional<std::string>& cursor, std::int64_t limit) {
    // Paging is by position in the result, so customers added or removed between two calls can
    // shift the rows of the next page.
    const std::int64_t offset = parse_offset_cursor(cursor);
    auto pool = state.db_pool();
    CustomerSearch page;
    // A limit below 1 is an empty last page: limit + 1 rows of 0 or -1 would be none or all.
    auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;

    // No query and a query of nothing but spaces end up alike, as empty text, and both list all
    // customers.
    const std::string_view text = query ? text::trim_unicode_space(*query) : std::string_view();
    std::vector<CustomerSearchItem> rows;
    if (text.empty()) {
        rows = pool->all<CustomerSearchItem>(kListCustomersSql, *fetch, offset);
    } else {
        // The name search runs on a db::Connection instead of the pool, so one is lent to it for
        // the length of the lambda.
        const CustomerSearchQuery search = customer_search_query(text);
        rows = pool->with_connection(
            [&](db::Connection& conn) { return find_customers_page(conn, search, *fetch, offset); });
    }
    // One row more than the limit was asked for, which shows whether another page follows: with a
    // limit of 10, an eleventh row does. The callback ignores its item, since the cursor depends
    // only on offset and limit. This has to come before rows is moved from.
    page.nextCursor =
        take_page(rows, limit, [&](const CustomerSearchItem&) { return next_offset_cursor(offset, limit); });
    page.items = std::move(rows);
    return page;
}

// The author is the logged-in user taken from the state, not something the caller passes. Both
// times come from the one :now value, so a note never edited has equal creation and update times.
void add_customer_note(AppState& state, const CustomerId& customer_id, const wire::LongText& content,
                       NoteSeverity severity) {
    const UserId author(state.current_user_id());
    auto pool = state.db_pool();
    // Content is stored as written, empty included.
    pool->exec(
        "INSERT INTO customer_notes (id, customer_id, author_id, content, severity, created_at, updated_at) "
        "VALUES (:id, :customer_id, :author_id, :content, :severity, :now, :now)",
        db::arg(":id", new_id()), db::arg(":customer_id", customer_id), db::arg(":author_id", author),
        db::arg(":content", content), db::arg(":severity", severity), db::arg(":now", now_text()));
    // The entry holds the severity but not the text of the note.
    audit::log_audit(state, "CUSTOMER_NOTE_CREATED", audit::Severity::Info,
                     {{"customerId", customer_id.value}, {"noteSeverity", std::string(wire::enum_text(severity))}});
}

void update_customer_note(AppState& state, const CustomerNoteId& id, const wire::LongText& content,
                          NoteSeverity severity) {
    auto pool = state.db_pool();
    // The author and the creation time stay those of the note's first writing.
    pool->exec("UPDATE customer_notes SET content = :content, severity = :severity, updated_at = :now WHERE id = :id",
               db::arg(":content", content), db::arg(":severity", severity), db::arg(":now", now_text()),
               db::arg(":id", id));
    audit::log_audit(state, "CUSTOMER_NOTE_UPDATED", audit::Severity::Info,
                     {{"noteId", id.value}, {"noteSeverity", std::string(wire::enum_text(severity))}});
}

// Deleting a note that is already gone is no error, and each call adds its own entry, at Warn
// severity.
void delete_customer_note(AppState& state, const CustomerNoteId& id) {
    auto pool = state.db_pool();
    pool->exec("DELETE FROM customer_notes WHERE id = ?", id);
    audit::log_audit(state, "CUSTOMER_NOTE_DELETED", audit::Severity::Warn, {{"noteId", id.value}});
}

// The author's name is read from users at the time of the call, so a renamed user shows under the
// new name on old notes. An unknown customer gives an empty list.
std::vector<CustomerNote> get_customer_notes(AppState& state, const CustomerId& customer_id) {
    auto pool = state.db_pool();
    // Newest first by the stored text: a note made at a whole second sorts before one made
    // later in that second ("Z" sorts above ".").
    return pool->all<CustomerNote>(
        "SELECT n.id, json_object('id', u.id, 'name', u.name), n.content, n.severity, n.created_at, n.updated_at "
        "FROM customer_notes n JOIN users u ON u.id = n.author_id WHERE n.customer_id = ? "
        "ORDER BY n.created_at DESC",
        customer_id);
}

// Lists the whole ledger of one customer without paging, ordered by the stored text of the time as
// the notes are.
std::vector<CreditTransaction> get_customer_credit_transactions(AppState& state, const CustomerId& customer_id) {
    auto pool = state.db_pool();
    return pool->all<CreditTransaction>(
        "SELECT t.id, t.amount, t.type, t.note, t.created_at, json_object('id', u.id, 'name', u.name) "
        "FROM customer_credit_transactions t JOIN users u ON u.id = t.created_by WHERE t.customer_id = ? "
        "ORDER BY t.created_at DESC",
        customer_id);
}

}  // namespace pos::customers
