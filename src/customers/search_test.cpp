// The customer search on a small register: what the name index, the e-mail and phone patterns
// and the order make of a query, and the offset paging.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::customers {
namespace {

using nlohmann::json;
using test_support::TestApp;

struct Person {
    const char* id;
    const char* given;
    const char* family;  // nullptr: none
    const char* email;
    const char* phone;
    bool archived = false;
};

const Person kRegister[] = {
    {"c01", "Jan", "Novák", "jan.novak@example.cz", "777111222"},
    {"c02", "Petr", "Dvořák", "petr@post.cz", "603000111"},
    {"c03", "Eva", "DVOŘÁKOVÁ", "eva@post.com", nullptr},
    {"c04", "Zdeněk", "Zeman", "zz@firma.com", "777000999"},
    {"c05", "Sára", "Šťastná", "sarka@email.cz", nullptr},
    {"c06", "Čeněk", "Černý", nullptr, nullptr},
    {"c07", "Žofie", "Žáková", "zofie@mail.com", nullptr},
    {"c08", "Anna", nullptr, nullptr, nullptr},
    {"c09", "Karel", "Novotný", "karel.novotny@mail.cz", "777555666", true},
    {"c10", "Ivana", "Hanová", "ivana@abc.cz", nullptr},
    {"c11", "Sean", "O\"Brien", "sean@irl.ie", nullptr},
    {"c12", "Adam", "Zeman", nullptr, nullptr},
    {"c13", "adam", "Zeman", nullptr, nullptr},
};

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        app.login_cashier();
        for (const auto& p : kRegister)
            app.db()->exec(
                "INSERT INTO customers (id, given_name, family_name, email, phone, is_archived) "
                "VALUES (:id, :given, :family, :email, :phone, :archived)",
                db::arg(":id", p.id), db::arg(":given", p.given),
                db::arg(":family", p.family ? std::optional<std::string>(p.family) : std::nullopt),
                db::arg(":email", p.email ? std::optional<std::string>(p.email) : std::nullopt),
                db::arg(":phone", p.phone ? std::optional<std::string>(p.phone) : std::nullopt),
                db::arg(":archived", p.archived));
    }
    json search(const json& query, const json& cursor = nullptr, std::int64_t limit = 50) {
        auto r = app.call("search_customers", {{"query", query}, {"cursor", cursor}, {"limit", limit}});
        EXPECT_TRUE(r.ok) << r.json;
        return r.json;
    }
    std::vector<std::string> ids(const json& query) {
        std::vector<std::string> out;
        const json page = search(query);
        for (const auto& item : page["items"]) out.push_back(item["id"]);
        return out;
    }
    TestApp app;
};

using Ids = std::vector<std::string>;

TEST_F(Search, QueriesFindWhatTheIndexAndPatternsAllow) {
    const Ids everybody = {"c08", "c03", "c02", "c10", "c01", "c11", "c12", "c13", "c04", "c06", "c05", "c07"};
    struct Case {
        const char* what;
        json query;
        Ids expected;
    };
    const Case cases[] = {
        {"null lists every active customer", nullptr, everybody},
        {"empty lists every active customer", "", everybody},
        {"blanks list every active customer", "  ", everybody},
        {"Unicode blanks too", "\u00a0\u3000\t", everybody},
        {"two letters: e-mail and phone only", "no", {"c01"}},
        {"a fragment of a name, any case, diacritics kept", "dvo", {"c03", "c02"}},
        {"the query is trimmed of Unicode blanks", "\u2003dvo\u00a0", {"c03", "c02"}},
        {"diacritics are not folded", "dvorak", {}},
        {"a name opening on a Czech capital, typed in capitals", "ČERNÝ", {"c06"}},
        {"a name opening on a Czech capital, typed in lower case", "šťastná", {"c05"}},
        {"a Czech name as stored", "Žáková", {"c07"}},
        {"digits of a phone", "777", {"c01", "c04"}},
        {"an e-mail fragment", "NOVAK@", {"c01"}},
        {"a quote is plain text", "O\"B", {"c11"}},
        {"OR is plain text", "nov OR dvo", {}},
        {"a star is plain text", "Nov*", {}},
        {"a column filter is plain text", "given_name:Jan", {}},
        {"a bracket is plain text", "(Jan", {}},
        {"percent is a wildcard", "a%z", {"c10", "c01", "c05"}},
        {"underscore is a wildcard", "zofie_mail", {"c07"}},
        {"given and family name together find nothing", "Jan Novák", {}},
        {"an archived customer is never listed", "Novotný", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(c.query), c.expected);
    }
    auto found = app.call("find_customer", {{"id", "c09"}});
    ASSERT_TRUE(found.ok) << found.json;
    EXPECT_EQ(found.json["isArchived"], true);

    EXPECT_EQ(search("dvo")["items"][0].dump(), json({{"id", "c03"},
                                                      {"givenName", "Eva"},
                                                      {"familyName", "DVOŘÁKOVÁ"},
                                                      {"email", "eva@post.com"},
                                                      {"phone", nullptr},
                                                      {"creditBalance", 0}})
                                                    .dump());
}

// The e-mail and phone patterns are lowered as fully as the name index folds: a letter beyond
// ASCII typed in another case still finds the address.
TEST_F(Search, ContactPatternsFoldLettersBeyondAscii) {
    app.db()->exec(
        "INSERT INTO customers (id, given_name, family_name, email, phone, is_archived) "
        "VALUES ('c20', 'B', 'K', 'Šárka.Nová@Příklad.cz', NULL, 0)");
    EXPECT_EQ(ids("NOVÁ@PŘ"), (Ids{"c20"}));
    EXPECT_EQ(ids("šárka"), (Ids{"c20"}));
    EXPECT_EQ(ids("ŠÁ"), (Ids{"c20"}));
    EXPECT_EQ(ids("nova@"), (Ids{}));
}

TEST_F(Search, PagesFollowTheOffsetCursor) {
    app.db()->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
        "INSERT INTO customers (id, family_name) SELECT printf('p%02d', i), 'Pokorný' FROM n");
    // 12 + 40 = 52 active customers.
    auto first = search(nullptr, nullptr, 20);
    EXPECT_EQ(first["items"].size(), 20u);
    EXPECT_EQ(first["nextCursor"], "20");
    auto second = search(nullptr, "20", 20);
    EXPECT_EQ(second["items"].size(), 20u);
    EXPECT_EQ(second["nextCursor"], "40");
    EXPECT_NE(second["items"][0], first["items"][0]);
    auto last = search(nullptr, "40", 20);
    EXPECT_EQ(last["items"].size(), 12u);
    EXPECT_TRUE(last["nextCursor"].is_null());
    auto exact = search("Pokorn", "20", 20);
    EXPECT_EQ(exact["items"].size(), 20u);
    EXPECT_TRUE(exact["nextCursor"].is_null());

    for (const char* cursor : {"x", "", "+", "20x", "99999999999999999999"}) {
        SCOPED_TRACE(cursor);
        EXPECT_EQ(search(nullptr, cursor, 20), first);
    }
    // A negative offset reads the first page and the next cursor points forward from it.
    EXPECT_EQ(search(nullptr, "-5", 20), first);
    EXPECT_EQ(search(nullptr, "+20", 20), second);
    for (std::int64_t limit : {0, -1}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(search(nullptr, nullptr, limit), json({{"items", json::array()}, {"nextCursor", nullptr}}));
    }
}

}  // namespace
}  // namespace pos::customers
