// Customers and their notes through the real dispatcher: what is stored, what the trail says,
// the array form of the two data records, and who may call the nine commands.
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::customers {
namespace {

using nlohmann::json;
using test_support::TestApp;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// A consent must refer to an existing legal document, and a fresh TestApp already has this one.
const std::string kSeedDocument = "019d4db1-c93c-78c3-8bb8-d338eac24453";

// A table name cannot be bound as a parameter, so it is joined into the statement; the callers
// here pass literals.
std::int64_t count(TestApp& app, const std::string& table) {
    return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM " + table);
}

TEST(Customers, ACustomerIsStoredWithItsConsentOrNotAtAll) {
    TestApp app;
    app.login_cashier();
    // Taken after the login, so entries the login itself may add do not count.
    const auto entries = app.audit_count();
    // The customer alone would be valid. It is the consent, the second insert, that fails on the
    // unknown document.
    auto bad = app.call("add_customer", {{"data", {{"familyName", "Nová"}, {"legalDocumentId", "no-such-document"}}}});
    EXPECT_THAT(bad.error(), EndsWith("FOREIGN KEY constraint failed"));
    EXPECT_EQ(count(app, "customers"), 0);
    EXPECT_EQ(count(app, "customer_consents"), 0);
    // The name index has to be rolled back with the row, or a search could find a customer who was
    // never stored.
    EXPECT_EQ(count(app, "customers_fts"), 0);
    EXPECT_EQ(app.audit_count(), entries);

    // Leaves out the e-mail and adds a key the record does not know: the first comes back as null,
    // the second is ignored without an error.
    auto r = app.call("add_customer", {{"data",
                                        {{"givenName", "Jana"},
                                         {"familyName", "Nová"},
                                         {"phone", "777 123 456"},
                                         {"unknownKey", 1},
                                         {"legalDocumentId", kSeedDocument}}}});
    ASSERT_TRUE(r.ok) << r.json;
    const std::string id = r.json["id"];
    EXPECT_EQ(r.json.dump(), json({{"id", id},
                                   {"givenName", "Jana"},
                                   {"familyName", "Nová"},
                                   {"email", nullptr},
                                   {"phone", "777 123 456"},
                                   {"isArchived", false},
                                   {"creditBalance", 0}})
                                 .dump());
    EXPECT_EQ(app.db()->one<std::string>("SELECT legal_document_id FROM customer_consents WHERE customer_id = ?", id),
              kSeedDocument);
    // A consent counts as in force while revoked_at is NULL, which is how a new one starts.
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM customer_consents WHERE revoked_at IS NULL"), 1);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CUSTOMER_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    // The phone number was given above but must not appear in the trail.
    EXPECT_EQ(entry.details, R"({"customerId":")" + id + R"(","email":null,"familyName":"Nová","givenName":"Jana"})");

    auto found = app.call("find_customer", {{"id", id}});
    ASSERT_TRUE(found.ok) << found.json;
    // add_customer builds its answer without reading the row, so this comparison is what shows
    // that the answer and the stored row agree.
    EXPECT_EQ(found.json, r.json);
    auto missing = app.call("find_customer", {{"id", "nobody"}});
    ASSERT_TRUE(missing.ok) << missing.json;
    // An unknown id is a successful call with a null result.
    EXPECT_TRUE(missing.json.is_null());
}

TEST(Customers, AnUpdateReplacesEveryContactValue) {
    TestApp app;
    app.login_cashier();
    auto r = app.call("add_customer", {{"data",
                                        {{"givenName", "Jana"},
                                         {"familyName", "Nová"},
                                         {"email", "jana@nova.cz"},
                                         {"phone", "777"},
                                         {"legalDocumentId", kSeedDocument}}}});
    ASSERT_TRUE(r.ok) << r.json;
    const std::string id = r.json["id"];
    // Set directly in the table, so that the update below can be seen to leave the balance alone.
    app.db()->exec("UPDATE customers SET credit_balance = 300 WHERE id = ?", id);

    // Only the family name is sent, so the given name, e-mail and phone must all be cleared.
    auto u = app.call("update_customer", {{"id", id}, {"data", {{"familyName", "Dvořáková"}}}});
    ASSERT_TRUE(u.ok) << u.json;
    EXPECT_TRUE(u.json.is_null());
    auto found = app.call("find_customer", {{"id", id}});
    EXPECT_EQ(found.json, json({{"id", id},
                                {"givenName", nullptr},
                                {"familyName", "Dvořáková"},
                                {"email", nullptr},
                                {"phone", nullptr},
                                {"isArchived", false},
                                {"creditBalance", 300}}));
    EXPECT_EQ(app.last_audit().details,
              R"({"customerId":")" + id + R"(","email":null,"familyName":"Dvořáková","givenName":null})");
    // The name index follows the row.
    auto page = [&](const char* query) {
        // An ASSERT cannot be used in a lambda that returns a value, hence EXPECT here.
        auto s = app.call("search_customers", {{"query", query}, {"cursor", nullptr}, {"limit", 10}});
        EXPECT_TRUE(s.ok) << s.json;
        return s.json["items"].size();
    };
    // The given name was cleared and the family name replaced, so neither old value may still be
    // found.
    EXPECT_EQ(page("Jana"), 0u);
    EXPECT_EQ(page("Nov"), 0u);
    // The three letters stand in the middle of Dvořáková, so the search is not limited to the
    // start of a name.
    EXPECT_EQ(page("řák"), 1u);

    // An unknown id changes nothing and is still recorded.
    const auto entries = app.audit_count();
    // An empty object is valid, as all four contact fields are optional in an update.
    auto none = app.call("update_customer", {{"id", "nobody"}, {"data", json::object()}});
    ASSERT_TRUE(none.ok) << none.json;
    EXPECT_EQ(app.audit_count(), entries + 1);
    EXPECT_EQ(app.last_audit().details, R"({"customerId":"nobody","email":null,"familyName":null,"givenName":null})");
}

TEST(Customers, TheDataRecordsAlsoComeAsArrays) {
    TestApp app;
    app.login_cashier();
    // The order is given name, family name, e-mail, phone, legal document. An absent value needs a
    // null in its place, or the ones after it would move up.
    auto r = app.call("add_customer", {{"data", json::array({"Jan", nullptr, "jan@x.cz", nullptr, kSeedDocument})}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["givenName"], "Jan");
    EXPECT_TRUE(r.json["familyName"].is_null());
    EXPECT_EQ(r.json["email"], "jan@x.cz");
    const std::string id = r.json["id"];

    // An update has no legal document, so its array has four elements instead of five.
    auto u = app.call("update_customer", {{"id", id}, {"data", json::array({nullptr, "Malý", nullptr, "606"})}});
    ASSERT_TRUE(u.ok) << u.json;
    // In SQL, joining text with a NULL gives NULL, so this reads Malý606 only if both values were
    // stored.
    EXPECT_EQ(app.db()->one<std::string>("SELECT family_name || phone FROM customers WHERE id = ?", id), "Malý606");

    struct Case {
        const char* command;
        json data;
        const char* error;
    };
    // An array must have the exact length, so one element too few and one too many are both
    // refused, as are a wrong element type, a plain value in place of the record, and an object
    // without the required document.
    const Case refused[] = {
        {"add_customer", json::array({"Jan", nullptr, nullptr, nullptr}),
         "invalid length 4, expected struct CreateCustomerDto with 5 elements"},
        {"add_customer", json::array({"Jan", nullptr, nullptr, nullptr, kSeedDocument, 1}),
         "invalid length 6, expected struct CreateCustomerDto with 5 elements"},
        {"add_customer", json::array({1, nullptr, nullptr, nullptr, kSeedDocument}), "invalid type: integer `1`"},
        {"add_customer", "Jan", "expected struct CreateCustomerDto"},
        {"add_customer", {{"givenName", "Jan"}}, "missing field `legalDocumentId`"},
        {"update_customer", json::array({nullptr}),
         "invalid length 1, expected struct UpdateCustomerDto with 4 elements"},
        {"update_customer", 5, "expected struct UpdateCustomerDto"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.data.dump());
        json args = {{"data", c.data}};
        // The id travels beside the data. It is filled in so that the refusal comes from the data
        // and not from a missing id.
        if (std::string(c.command) == "update_customer") args["id"] = id;
        auto bad = app.call(c.command, args);
        EXPECT_THAT(bad.error(), HasSubstr(c.error));
    }
    // The one customer is the one added at the start; no refused call stored another.
    EXPECT_EQ(count(app, "customers"), 1);
}

TEST(Notes, NotesKeepTheirAuthorAndTheirSeverityIsOneOfThree) {
    TestApp app;
    // The note is written by this manager and edited later by a cashier, which shows that editing
    // does not change the author.
    const auto author = app.login_manager("Petr");
    auto customer = app.call("add_customer", {{"data", {{"familyName", "Nová"}, {"legalDocumentId", kSeedDocument}}}});
    ASSERT_TRUE(customer.ok) << customer.json;
    const std::string cid = customer.json["id"];

    const auto entries = app.audit_count();
    // Severity names are case-sensitive, so the upper-case form is refused even though the word is
    // right.
    auto shouted = app.call("add_customer_note", {{"customerId", cid}, {"content", "x"}, {"severity", "INFO"}});
    // Refused while the arguments are read, naming the field and its three values.
    EXPECT_THAT(shouted.error(), HasSubstr("invalid args `severity` for command `add_customer_note`: "));
    EXPECT_THAT(shouted.error(), HasSubstr("`info`, `warning`, `critical`"));
    // These arguments are well formed, so the call gets as far as the insert, where the foreign
    // key refuses the unknown customer.
    auto orphan = app.call("add_customer_note", {{"customerId", "nobody"}, {"content", "x"}, {"severity", "info"}});
    EXPECT_THAT(orphan.error(), EndsWith("FOREIGN KEY constraint failed"));
    // Neither kind of refusal, while reading the arguments or in the database, may leave an audit
    // entry.
    EXPECT_EQ(app.audit_count(), entries);
    EXPECT_EQ(count(app, "customer_notes"), 0);

    // Empty content is valid and must come back as an empty string, not as null.
    ASSERT_TRUE(app.call("add_customer_note", {{"customerId", cid}, {"content", ""}, {"severity", "warning"}}).ok);
    EXPECT_EQ(app.last_audit().action, "CUSTOMER_NOTE_CREATED");
    EXPECT_EQ(app.last_audit().details, R"({"customerId":")" + cid + R"(","noteSeverity":"warning"})");
    auto notes = app.call("get_customer_notes", {{"customerId", cid}});
    ASSERT_TRUE(notes.ok) << notes.json;
    ASSERT_EQ(notes.json.size(), 1u);
    const json first = notes.json[0];
    EXPECT_EQ(first["author"], json({{"id", author.id}, {"name", "Petr"}}));
    EXPECT_EQ(first["content"], "");
    EXPECT_EQ(first["createdAt"], first["updatedAt"]);
    const std::string nid = first["id"];

    // Lets the clock move on, so that the later update time is truly greater than the first and
    // not equal to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.login_cashier("Jana");
    ASSERT_TRUE(app.call("update_customer_note", {{"id", nid}, {"content", "Dluží"}, {"severity", "critical"}}).ok);
    EXPECT_EQ(app.last_audit().details, R"({"noteId":")" + nid + R"(","noteSeverity":"critical"})");
    // A refused edit comes after a good one; the reads below must still show the good one.
    auto refused = app.call("update_customer_note", {{"id", nid}, {"content", "?"}, {"severity", "urgent"}});
    EXPECT_THAT(refused.error(), HasSubstr("invalid args `severity` for command `update_customer_note`: "));
    EXPECT_THAT(refused.error(), HasSubstr("`urgent`"));
    auto edited = app.call("get_customer_notes", {{"customerId", cid}}).json[0];
    EXPECT_EQ(edited["author"], first["author"]);
    EXPECT_EQ(edited["createdAt"], first["createdAt"]);
    // The times are compared as text, the same way the listing orders them.
    EXPECT_GT(edited["updatedAt"].get<std::string>(), first["updatedAt"].get<std::string>());
    EXPECT_EQ(edited["content"], "Dluží");
    EXPECT_EQ(edited["severity"], "critical");

    // Newest first by the stored text: the whole second before the later fraction of it.
    app.db()->exec("UPDATE customer_notes SET created_at = '2026-04-01T10:00:00Z'");
    // Placed half a second after the first note, which was just set to the whole second.
    app.db()->exec(
        "INSERT INTO customer_notes (id, customer_id, author_id, content, severity, created_at, updated_at) "
        "VALUES ('n2', ?, ?, 'později', 'info', '2026-04-01T10:00:00.5Z', '2026-04-01T10:00:00.5Z')",
        cid, author.id);
    // The two times are alike up to the seconds. Then Z (0x5A) meets the dot (0x2E), so in
    // descending order the whole second comes first although it is the earlier time.
    auto listed = app.call("get_customer_notes", {{"customerId", cid}}).json;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], nid);
    EXPECT_EQ(listed[1]["id"], "n2");
    EXPECT_EQ(listed[1]["createdAt"], "2026-04-01T10:00:00.5Z");
    EXPECT_EQ(app.call("get_customer_notes", {{"customerId", "nobody"}}).json, json::array());

    const auto before = app.audit_count();
    // The second round deletes a note that no longer exists. It succeeds like the first and is
    // recorded again, which accounts for the two entries counted below.
    for (int i = 0; i < 2; ++i) {
        auto d = app.call("delete_customer_note", {{"id", nid}});
        ASSERT_TRUE(d.ok) << d.json;
        EXPECT_EQ(app.last_audit().action, "CUSTOMER_NOTE_DELETED");
        EXPECT_EQ(app.last_audit().severity, "WARN");
        EXPECT_EQ(app.last_audit().details, R"({"noteId":")" + nid + R"("})");
    }
    EXPECT_EQ(app.audit_count(), before + 2);
    // Only n2 is left, so the deletes touched no other note.
    EXPECT_EQ(count(app, "customer_notes"), 1);
}

TEST(Customers, NobodyLoggedInReadsOrWritesNothing) {
    TestApp app;
    // With nobody logged in the commands cannot be used to prepare data, so the rows go straight
    // into the tables. The user comes before the note, which names it as author.
    app.db()->exec("INSERT INTO customers (id, family_name, email) VALUES ('c1', 'Nová', 'nova@x.cz')");
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('u1', 'Jana', 'CASHIER', 'x')");
    app.db()->exec(
        "INSERT INTO customer_notes (id, customer_id, author_id, content, severity, created_at, updated_at) "
        "VALUES ('n1', 'c1', 'u1', 'Poznámka', 'info', '2026-04-01T10:00:00Z', '2026-04-01T10:00:00Z')");
    const auto entries = app.audit_count();
    // All arguments are complete and name existing rows where an id is needed, so nothing but the
    // missing login can cause the refusal.
    const std::pair<const char*, json> calls[] = {
        {"add_customer", {{"data", {{"familyName", "Malá"}, {"legalDocumentId", kSeedDocument}}}}},
        {"update_customer", {{"id", "c1"}, {"data", {{"familyName", "Malá"}}}}},
        {"find_customer", {{"id", "c1"}}},
        {"search_customers", {{"query", nullptr}, {"cursor", nullptr}, {"limit", 10}}},
        {"add_customer_note", {{"customerId", "c1"}, {"content", "x"}, {"severity", "info"}}},
        {"update_customer_note", {{"id", "n1"}, {"content", "x"}, {"severity", "info"}}},
        {"delete_customer_note", {{"id", "n1"}}},
        {"get_customer_notes", {{"customerId", "c1"}}},
        {"get_customer_credit_transactions", {{"customerId", "c1"}}},
    };
    for (const auto& [command, args] : calls) {
        // Names the command in a failure message, as all nine share the same check.
        SCOPED_TRACE(command);
        EXPECT_EQ(app.call(command, args).error(), "Authentication failed");
    }
    // The update and the add both carried the name Malá. Neither may have reached the table, so
    // the single row still reads Nová.
    EXPECT_EQ(app.db()->one<std::string>("SELECT family_name FROM customers"), "Nová");
    EXPECT_EQ(count(app, "customers"), 1);
    EXPECT_EQ(app.db()->one<std::string>("SELECT content FROM customer_notes"), "Poznámka");
    // Calls refused for want of a login are not written to the audit trail.
    EXPECT_EQ(app.audit_count(), entries);
}

}  // namespace
}  // namespace pos::customers
