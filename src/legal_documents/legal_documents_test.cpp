// Legal documents through the real dispatcher: the seed, the one default kept by the commands
// and by the table's triggers, the list order and the audit entries.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::legal_documents {
namespace {

using nlohmann::json;
using test_support::TestApp;

const std::string seed_id = "019d4db1-c93c-78c3-8bb8-d338eac24453";

json doc(const std::string& name, bool is_default, std::int64_t days = 365) {
    return {{"name", name}, {"retentionDays", days}, {"isDefault", is_default}};
}

// The names of the documents marked default.
std::vector<std::string> defaults(TestApp& app) {
    return app.db()->all<std::string>("SELECT name FROM legal_documents WHERE is_default = 1 ORDER BY name");
}

TEST(LegalDocuments, ANewDatabaseHoldsTheSeedDocument) {
    TestApp app;
    auto r = app.call("get_legal_documents");
    ASSERT_TRUE(r.ok) << r.json;
    ASSERT_EQ(r.json.size(), 1u);
    const auto& d = r.json[0];
    EXPECT_EQ(d["id"], seed_id);
    EXPECT_EQ(d["name"], "Základní souhlas se zpracováním osobních údajů");
    EXPECT_EQ(d["retentionDays"], 1095);
    EXPECT_EQ(d["isDefault"], true);
    EXPECT_EQ(d["isArchived"], false);
    EXPECT_TRUE(
        std::regex_match(d["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << d["createdAt"];
}

TEST(LegalDocuments, TheDefaultMovesThroughCommands) {
    TestApp app;
    app.login_manager();
    const std::string seed = "Základní souhlas se zpracováním osobních údajů";
    auto a = app.call("add_legal_document", {{"data", doc("A", false, 0)}});
    ASSERT_TRUE(a.ok) << a.json;
    const std::string a_id = a.json["id"];
    EXPECT_EQ(defaults(app), std::vector<std::string>{seed});

    struct Step {
        const char* what;
        json id;  // null: add a document
        json data;
        std::vector<std::string> defaults_after;
    };
    const std::vector<Step> steps = {
        {"a new default takes the mark", nullptr, doc("B", true, -7), {"B"}},
        {"an existing one takes it back", a_id, doc("A", true), {"A"}},
        {"the default saved as default stays it", a_id, doc("A2", true), {"A2"}},
        {"saved as not default leaves none", a_id, doc("A2", false), {}},
        {"the seed becomes the default again", seed_id, doc(seed, true, 1095), {seed}},
        {"an added document without the mark changes nothing", nullptr, doc("C", false), {seed}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        auto r = s.id.is_null() ? app.call("add_legal_document", {{"data", s.data}})
                                : app.call("update_legal_document", {{"id", s.id}, {"data", s.data}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["name"], s.data["name"]);
        EXPECT_EQ(r.json["retentionDays"], s.data["retentionDays"]);
        EXPECT_EQ(r.json["isDefault"], s.data["isDefault"]);
        EXPECT_EQ(defaults(app), s.defaults_after);
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, s.id.is_null() ? "LEGAL_DOCUMENT_CREATED" : "LEGAL_DOCUMENT_UPDATED");
        EXPECT_EQ(entry.severity, "INFO");
        EXPECT_EQ(entry.details, R"({"documentId":")" + r.json["id"].get<std::string>() + R"(","name":")" +
                                     s.data["name"].get<std::string>() + R"("})");
    }
}

TEST(LegalDocuments, AFailedUpdateKeepsTheDefault) {
    TestApp app;
    app.login_manager();
    auto audits = app.audit_count();
    EXPECT_EQ(app.call("update_legal_document", {{"id", "missing"}, {"data", doc("X", true)}}).error(),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(defaults(app), std::vector<std::string>{"Základní souhlas se zpracováním osobních údajů"});
    EXPECT_EQ(app.audit_count(), audits);
}

TEST(LegalDocuments, TheTriggersKeepOneDefaultForDirectWrites) {
    TestApp app;
    auto pool = app.db();
    pool->exec(
        "INSERT INTO legal_documents (id, name, retention_days, is_default, created_at) "
        "VALUES ('d1', 'D1', 1, 1, 'x')");
    EXPECT_EQ(defaults(app), std::vector<std::string>{"D1"});
    pool->exec("UPDATE legal_documents SET is_default = 1 WHERE id = ?", seed_id);
    EXPECT_EQ(defaults(app), std::vector<std::string>{"Základní souhlas se zpracováním osobních údajů"});
    pool->exec(
        "INSERT INTO legal_documents (id, name, retention_days, is_default, created_at) "
        "VALUES ('d2', 'D2', 1, 0, 'x')");
    EXPECT_EQ(defaults(app), std::vector<std::string>{"Základní souhlas se zpracováním osobních údajů"});
}

TEST(LegalDocuments, ListsByNameIgnoringAsciiCaseWithArchivedOnes) {
    TestApp app;
    app.login_manager();
    std::vector<std::string> ids;
    for (const char* name : {"cesta", "Banka", "apple", "Apple", "ďábel"}) {
        auto r = app.call("add_legal_document", {{"data", doc(name, false)}});
        ASSERT_TRUE(r.ok) << r.json;
        ids.push_back(r.json["id"]);
        std::string created = r.json["createdAt"];
        EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z)")))
            << created;
    }
    auto archived = app.call("archive_legal_document", {{"id", ids[1]}});
    EXPECT_TRUE(archived.ok);
    EXPECT_TRUE(archived.json.is_null());
    auto r = app.call("get_legal_documents");
    std::vector<std::string> names;
    for (const auto& d : r.json) {
        names.push_back(d["name"]);
        if (d["id"] == ids[1]) {
            EXPECT_EQ(d["isArchived"], true);
        }
    }
    ASSERT_EQ(names.size(), 6u);
    // apple/Apple tie in either order; letters with diacritics sort after the plain ones.
    EXPECT_EQ(names[0].size(), 5u);
    EXPECT_EQ(names[1].size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string>{"Banka", "cesta", "Základní souhlas se zpracováním osobních údajů", "ďábel"}));
}

TEST(LegalDocuments, ArchivingKeepsTheDefaultAndAcceptsUnknownIds) {
    TestApp app;
    app.login_manager();
    for (const std::string& id : {seed_id, std::string("no-such-document")}) {
        auto r = app.call("archive_legal_document", {{"id", id}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_TRUE(r.json.is_null());
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "LEGAL_DOCUMENT_ARCHIVED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, R"({"documentId":")" + id + R"("})");
    }
    EXPECT_EQ(defaults(app), std::vector<std::string>{"Základní souhlas se zpracováním osobních údajů"});
    // An archived document may still be edited; it stays archived.
    auto r = app.call("update_legal_document", {{"id", seed_id}, {"data", doc("Souhlas", true)}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["isArchived"], true);
    EXPECT_EQ(r.json["isDefault"], true);
}

}  // namespace
}  // namespace pos::legal_documents
