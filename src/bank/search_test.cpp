// The movement list and its ignore flag through the commands, on movements, payments, sales
// and match rows written directly.
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/test_app.hpp"

namespace pos::bank {
namespace {

using nlohmann::json;
using test_support::TestApp;

// Drives the movement search and the ignore command by name with JSON arguments, then compares the
// JSON answers, the stored rows and the trail's entries. In the Search fixture, movement() inserts
// a row, with() lays chosen filters over no_filter(), search() calls the command and ids() reduces
// one page to its ids. Those ids are compared in order, so the dates given to the rows are part of
// each expectation. PragueTime pins the process's time zone for the test whose day bounds depend
// on it.
json no_filter() { return {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"status", nullptr}}; }

// The station's zone for one test: Prague's rules, written out so no zone file is needed.
class PragueTime {
public:
    // The old TZ is copied before setenv, which may invalidate the pointer getenv returned. In the
    // rule the sign counts westwards, so CET-1 is one hour ahead of UTC; summer time runs from the
    // last Sunday of March to the last Sunday of October. tzset makes the C library take the new
    // value, since localtime_r need not reread TZ by itself.
    PragueTime() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // Puts back exactly what was there, then calls tzset again so that later tests in the same
    // process do not go on with Prague's rules.
    ~PragueTime() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as set to an empty string: the
    // destructor then removes the variable instead of writing one.
    std::optional<std::string> saved_;
};

// Google Test builds a new fixture, and so a new `app`, for each test. The tests count on that:
// ids such as p1 and m recur, and some compare counts or contents of a whole table.
class Search : public ::testing::Test {
protected:
    void SetUp() override { app.login_manager(); }
    // Leaves the account column out, so the row gets the column's default, the "" of a movement
    // with no named account; tests that need an account insert their rows themselves. The status
    // is stored as given, with no check against match rows. Amounts are minor units: 10000 is
    // 100,00 Kč.
    void movement(const std::string& id, const std::string& date, std::int64_t amount = 10000,
                  std::optional<std::string> vs = std::nullopt, std::optional<std::string> sender = std::nullopt,
                  std::optional<std::string> message = std::nullopt, const std::string& status = "UNMATCHED",
                  const std::string& created_at = "2025-03-01T10:00:00Z") {
        app.db()->exec(
            "INSERT INTO bank_transactions (id, date, amount, currency, vs, ks, ss, sender_account, "
            "message_for_recipient, created_at, matching_status) VALUES (:id, :date, :amount, 'CZK', :vs, "
            "NULL, NULL, :sender, :message, :created_at, :status)",
            db::arg(":id", id), db::arg(":date", date), db::arg(":amount", amount), db::arg(":vs", vs),
            db::arg(":sender", sender), db::arg(":message", message), db::arg(":created_at", created_at),
            db::arg(":status", status));
    }
    // The expectation does not stop the test, so a refused call is reported with its answer and
    // the caller goes on with that JSON. A null cursor asks for the first page.
    json search(const json& query, const json& cursor = nullptr, std::int64_t limit = 20) {
        auto r = app.call("search_bank_transactions", {{"query", query}, {"cursor", cursor}, {"limit", limit}});
        EXPECT_TRUE(r.ok) << r.json;
        return r.json;
    }
    // Asks for up to 100 rows so that one page holds everything the calling test stored; a test
    // with more rows than that would be cut short here without notice.
    std::vector<std::string> ids(const json& query) {
        std::vector<std::string> out;
        // The page needs a name of its own: looping directly over search(...)["items"] would walk
        // a reference into a temporary that is already destroyed.
        const json page = search(query, nullptr, 100);
        for (const auto& item : page["items"]) out.push_back(item["id"]);
        return out;
    }
    // All four filter keys are sent each time, null unless named here, so a case states just the
    // filters it is about.
    json with(std::initializer_list<std::pair<const char*, json>> fields) {
        json q = no_filter();
        for (const auto& [key, value] : fields) q[key] = value;
        return q;
    }
    TestApp app;
};

using Ids = std::vector<std::string>;

TEST_F(Search, PagesByOffsetNewestFirst) {
    // m01 oldest ... m21 newest, one a day.
    for (int i = 1; i <= 21; ++i) {
        // The two-digit padding matters for both: ids and dates are compared as text, where
        // "2025-02-9" would sort after "2025-02-10".
        char id[8], date[16];
        std::snprintf(id, sizeof id, "m%02d", i);
        std::snprintf(date, sizeof date, "2025-02-%02d", i);
        movement(id, date);
    }
    json first = search(no_filter());
    // Asserted rather than expected, because the next lines index items 0 and 19.
    ASSERT_EQ(first["items"].size(), 20u);
    EXPECT_EQ(first["items"][0]["id"], "m21");
    EXPECT_EQ(first["items"][19]["id"], "m02");
    // The cursor is the next offset written as text: offset 0 plus a limit of 20. It is there only
    // because a 21st row is waiting.
    EXPECT_EQ(first["nextCursor"], "20");
    EXPECT_EQ(search(no_filter(), "abc"), first) << "a cursor that is no number starts at the first row";

    json last = search(no_filter(), first["nextCursor"]);
    ASSERT_EQ(last["items"].size(), 1u);
    EXPECT_EQ(last["items"][0]["id"], "m01");
    EXPECT_TRUE(last["nextCursor"].is_null());

    // An offset past the last row is an empty page, not an error.
    EXPECT_TRUE(search(no_filter(), "40")["items"].empty());
    // Row 0 is m21, so row 19 is m02. The cursor need not be a multiple of the limit, and the
    // limit may change between calls.
    EXPECT_EQ(search(no_filter(), "19", 5)["items"][0]["id"], "m02");

    // Leaves 20 rows, m02 to m21, the boundary at which a full page must not promise another.
    app.db()->exec("DELETE FROM bank_transactions WHERE id = 'm01'");
    json exactly = search(no_filter());
    EXPECT_EQ(exactly["items"].size(), 20u);
    EXPECT_TRUE(exactly["nextCursor"].is_null()) << "exactly a page has no next one";

    // A limit of 0 is answered with an empty page and no cursor, so a caller that follows cursors
    // stops instead of asking for the same offset again.
    json none = search(no_filter(), nullptr, 0);
    EXPECT_TRUE(none["items"].empty());
    EXPECT_TRUE(none["nextCursor"].is_null());
}

// The date decides first, so d comes last although it was stored latest. Of the three on 1 March,
// a and c were stored an hour after b and go before it, and their tie is broken by the id
// descending: c, then a.
TEST_F(Search, OrdersOneDayByStoringTimeThenId) {
    movement("b", "2025-03-01", 1, {}, {}, {}, "UNMATCHED", "2025-03-02T08:00:00Z");
    movement("a", "2025-03-01", 1, {}, {}, {}, "UNMATCHED", "2025-03-02T09:00:00Z");
    movement("c", "2025-03-01", 1, {}, {}, {}, "UNMATCHED", "2025-03-02T09:00:00Z");
    movement("d", "2025-02-28", 1, {}, {}, {}, "UNMATCHED", "2025-03-05T09:00:00Z");
    EXPECT_EQ(ids(no_filter()), (Ids{"c", "a", "b", "d"}));
}

TEST_F(Search, TextAndStatusFilters) {
    // Each of the first three rows has 42 in a different searched column: in the symbol 20250142,
    // in the account 1942000145399 and in the message. Dates fall from row to row, so expected
    // lists read in the order of insertion.
    movement("vs", "2025-03-05", 100, "20250142");
    movement("acct", "2025-03-04", 100, {}, "1942000145399");
    movement("msg", "2025-03-03", 100, {}, {}, "Záloha 42 – Novák");
    movement("other", "2025-03-02", 100, "777", "888", "nic", "IGNORED");
    movement("part", "2025-03-01", 100, {}, {}, "100% hotově", "PARTIALLY_MATCHED");
    movement("done", "2025-02-28", 100, {}, {}, "a_b", "MATCHED");
    // An outgoing movement is listed and filtered like the others; its stored UNMATCHED is what
    // the status filter finds.
    movement("out", "2025-02-27", -500000, {}, {}, "VÝBĚR DO BANKY");
    const Ids all = {"vs", "acct", "msg", "other", "part", "done", "out"};
    struct Case {
        const char* what;
        json query;
        Ids expected;
    };
    // None of these rows names an account, so they count as the shop's own and the UNMATCHED
    // filter keeps all four open ones. The wildcard cases work because the typed text goes into
    // the LIKE pattern unescaped: "0%h" becomes "%0%h%" and meets "100% hotově".
    const Case cases[] = {
        {"no filter", no_filter(), all},
        {"a blank query filters nothing", with({{"query", "  \t "}}), all},
        {"an empty query filters nothing", with({{"query", ""}}), all},
        {"digits in the symbol, the account or the message", with({{"query", "42"}}), {"vs", "acct", "msg"}},
        {"the query is trimmed", with({{"query", " 42 "}}), {"vs", "acct", "msg"}},
        {"letters beyond ASCII fold, as in the catalogue", with({{"query", "NOVÁK"}}), {"msg"}},
        {"ASCII letters fold", with({{"query", "ZáLOHA"}}), {"msg"}},
        {"a decomposed query meets the composed text", with({{"query", "za\u0301loha"}}), {"msg"}},
        {"a withdrawal's words in lower case", with({{"query", "výběr"}}), {"out"}},
        {"the message's own case", with({{"query", "Novák"}}), {"msg"}},
        {"% typed is a wildcard", with({{"query", "0%h"}}), {"part"}},
        {"_ typed is a wildcard", with({{"query", "a_b"}}), {"done"}},
        {"ignored only", with({{"status", "IGNORED"}}), {"other"}},
        {"partly matched only", with({{"status", "PARTIALLY_MATCHED"}}), {"part"}},
        {"matched only", with({{"status", "MATCHED"}}), {"done"}},
        {"unmatched only", with({{"status", "UNMATCHED"}}), {"vs", "acct", "msg", "out"}},
        {"status and text together", with({{"status", "UNMATCHED"}, {"query", "1942"}}), {"acct"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.what;
    auto bad = app.call("search_bank_transactions",
                        {{"query", with({{"status", "ignored"}})}, {"cursor", nullptr}, {"limit", 5}});
    // A status must be spelled as the wire type names it; lower case fails the call rather than
    // giving an empty or unfiltered page.
    EXPECT_FALSE(bad.ok);
}

// Movements hold bare dates while the filter gets instants, so local_date has to turn each bound
// into the station's day first. 2025-03-09T23:00Z is midnight of 10 March in Prague; taken as a
// UTC date it would let in the movement of the 9th. The neighbouring days are stored to catch such
// a slip.
TEST_F(Search, ADayIsTheStationsLocalDay) {
    PragueTime prague;
    for (const char* date : {"2025-03-09", "2025-03-10", "2025-03-11", "2025-03-29", "2025-03-30", "2025-03-31",
                             "2025-10-25", "2025-10-26", "2025-10-27"})
        movement(std::string("m") + date, date);
    // A null bound leaves that side of the range open. The two change days have other lengths, 23
    // hours on 30 March and 25 on 26 October, so adding a fixed 24 hours to a day's start would
    // miss their ends.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        Ids expected;
    };
    // The page sends a day as its local midnight and last millisecond in UTC.
    const Case cases[] = {
        {"10 March in winter time", "2025-03-09T23:00:00.000Z", "2025-03-10T22:59:59.999Z", {"m2025-03-10"}},
        {"30 March, the day summer time starts",
         "2025-03-29T23:00:00.000Z",
         "2025-03-30T21:59:59.999Z",
         {"m2025-03-30"}},
        {"26 October, the day summer time ends",
         "2025-10-25T22:00:00.000Z",
         "2025-10-26T22:59:59.999Z",
         {"m2025-10-26"}},
        {"a range of three days",
         "2025-03-28T23:00:00.000Z",
         "2025-03-31T21:59:59.999Z",
         {"m2025-03-31", "m2025-03-30", "m2025-03-29"}},
        {"from a day on", "2025-10-26T23:00:00.000Z", nullptr, {"m2025-10-27"}},
        {"up to a day", nullptr, "2025-03-09T22:59:59.999Z", {"m2025-03-09"}},
        {"a time with its own offset is the same instant",
         "2025-03-10T00:00:00+01:00",
         "2025-03-10T23:59:59+01:00",
         {"m2025-03-10"}},
    };
    for (const auto& c : cases) {
        // The null pointers are turned into JSON null by hand, because building a JSON string from
        // a null char pointer is undefined behaviour.
        json q =
            with({{"dateFrom", c.from ? json(c.from) : json(nullptr)}, {"dateTo", c.to ? json(c.to) : json(nullptr)}});
        EXPECT_EQ(ids(q), c.expected) << c.what;
    }
}

TEST_F(Search, MatchesAndTheirSales) {
    auto db = app.db();
    // Parents go in before the rows that name them: the user and the fiscal period, then the
    // closure, then the sales.
    db->exec("INSERT INTO users (id, name, role, pin, is_archived) VALUES ('u', 'Jana', 'CASHIER', 'x', 0)");
    db->exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES "
        "('fp', '25', '2025', '2025-01-01T00:00:00Z', '2025-12-31T23:59:59Z', 'OPEN')");
    db->exec(
        "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) "
        "VALUES ('c', 'Z-1', 'OPEN', '2025-03-01T08:00:00Z', 'u', 'fp', 0)");
    for (const char* sale : {"s1", "s2"})
        db->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES (?, ?, '2025-03-01T09:00:00Z', 3000, 'SALE', 'u', 'c')",
            sale, std::string("P-") + sale);
    db->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES "
        "('p1', 'QR', 6000, '2025-03-01T09:00:00Z', 'MATCHED', '1'), "
        "('p2', 'QR', 4000, '2025-03-01T09:00:00Z', 'MATCHED', '2')");
    // Payment p1 of 6000 is split over two sales, 3000 each, while p2 belongs to no sale. The pair
    // covers both ways the join with sales can change the number of rows or leave gaps.
    db->exec(
        "INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('s1', 'p1', 3000), "
        "('s2', 'p1', 3000)");
    movement("m", "2025-03-02", 10000, {}, {}, {}, "MATCHED");
    movement("lone", "2025-03-01", 500);
    // The times one second apart fix the order of the matches. x3 has no payment: its amount still
    // counts in the sum, but matches_of drops it from the list.
    db->exec(
        "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES "
        "('x1', 'm', 'p1', 6000, '2025-03-02T10:00:00Z'), ('x2', 'm', 'p2', 4000, '2025-03-02T10:00:01Z'), "
        "('x3', 'm', NULL, 7, '2025-03-02T10:00:02Z')");

    json page = search(no_filter());
    ASSERT_EQ(page["items"].size(), 2u);
    const json& m = page["items"][0];
    // 6000 + 4000 + 7. Summed over the rows joined with sales, p1 would count twice and give
    // 16007.
    EXPECT_EQ(m["matchedAmount"], 10007) << "each match row once, the one without a payment too";
    EXPECT_EQ(m["matchStatus"], "MATCHED");
    // p1 is listed once for each of its sales, both times with the match's 6000 and not the sale's
    // share of 3000. p2 stays in the list with a null sale, thanks to the left joins.
    EXPECT_EQ(m["matches"], json::parse(R"([
        {"paymentId":"p1","saleId":"s1","saleSequenceNumber":"P-s1","amount":6000,"paymentStatus":"MATCHED"},
        {"paymentId":"p1","saleId":"s2","saleSequenceNumber":"P-s2","amount":6000,"paymentStatus":"MATCHED"},
        {"paymentId":"p2","saleId":null,"saleSequenceNumber":null,"amount":4000,"paymentStatus":"MATCHED"}])"));
    const json& lone = page["items"][1];
    EXPECT_EQ(lone["matchedAmount"], 0);
    EXPECT_EQ(lone["matches"], json::array());
    // Looks at the raw text because an absent symbol must be sent as a null key, not left out.
    EXPECT_EQ(page.dump().find("\"ks\":null") != std::string::npos, true);

    db->exec("DELETE FROM bank_transaction_matches WHERE id = 'x3'");
    EXPECT_EQ(search(no_filter())["items"][0]["matchedAmount"], 10000);
}

TEST_F(Search, IgnoringAndTakingTheMarkBack) {
    auto db = app.db();
    db->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES "
        "('p1', 'QR', 10000, '2025-03-01T09:00:00Z', 'PARTIALLY_MATCHED', '1')");
    // All five start as UNMATCHED, whatever their match rows say. The status after the mark is
    // taken back therefore shows that it is worked out from the matches and not remembered: 4000
    // of 10000 gives partly matched, 10000 of 10000 matched, and 0 of 0 matched as well.
    movement("none", "2025-03-01", 10000);
    movement("zero", "2025-03-01", 0);
    movement("minus", "2025-03-01", -500);
    movement("part", "2025-03-01", 10000);
    movement("full", "2025-03-01", 10000);
    db->exec(
        "INSERT INTO bank_transaction_matches (id, bank_transaction_id, payment_id, amount, created_at) VALUES "
        "('x1', 'part', 'p1', 4000, '2025-03-02T10:00:00Z'), ('x2', 'full', 'p1', 10000, '2025-03-02T10:00:00Z')");
    const std::pair<const char*, const char*> outcomes[] = {
        // An outgoing movement has nothing to settle: taken back, it is unmatched, not "matched".
        {"none", "UNMATCHED"},         {"zero", "MATCHED"}, {"minus", "UNMATCHED"},
        {"part", "PARTIALLY_MATCHED"}, {"full", "MATCHED"},
    };
    for (const auto& [id, status] : outcomes) {
        auto r = app.call("set_bank_transaction_ignored", {{"id", id}, {"isIgnored", true}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_TRUE(r.json.is_null());
        EXPECT_EQ(db->one<std::string>("SELECT matching_status FROM bank_transactions WHERE id = ?", id), "IGNORED");
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "BANK_TRANSACTION_UPDATED");
        // The keys stand in alphabetical order because the JSON object sorts them. No account
        // appears, as these movements have none named.
        EXPECT_EQ(entry.details, std::string(R"({"isIgnored":true,"transactionId":")") + id + "\"}");
        r = app.call("set_bank_transaction_ignored", {{"id", id}, {"isIgnored", false}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(db->one<std::string>("SELECT matching_status FROM bank_transactions WHERE id = ?", id), status) << id;
        EXPECT_EQ(app.last_audit().details, std::string(R"({"isIgnored":false,"transactionId":")") + id + "\"}");
    }
    EXPECT_EQ(db->one<std::int64_t>("SELECT COUNT(*) FROM bank_transaction_matches"), 2) << "matches stay";
    // The mark belongs to the movement alone: neither its match rows nor the status of the payment
    // they lead to is touched.
    EXPECT_EQ(db->one<std::string>("SELECT qr_status FROM payments WHERE id = 'p1'"), "PARTIALLY_MATCHED");
}

// The ignore flag acts on one movement or refuses: never a success that changed nothing, never
// an entry in the trail for a change that did not happen.
TEST_F(Search, TheIgnoreFlagActsOrRefuses) {
    auto db = app.db();
    movement("solo", "2025-03-01");
    // Written directly because movement() cannot set an account. The created_at of 'x' is no time,
    // which does no harm here as this test never reads the list.
    db->exec(
        "INSERT INTO bank_transactions (id, account, date, amount, currency, created_at) VALUES "
        "('solo-own', '2900123456', '2025-03-02', 100, 'CZK', 'x'), "
        "('twice', '2900123456', '2025-03-02', 100, 'CZK', 'x'), ('twice', '19000111', '2025-03-02', 200, 'CZK', "
        "'x')");
    using Row = std::tuple<std::string, std::string, std::string>;
    // Takes the whole table, so a refusal is shown to have changed no movement at all, not just
    // the one asked for.
    const auto rows = [&] {
        return db->all<Row>("SELECT id, account, matching_status FROM bank_transactions ORDER BY id, account");
    };
    // The cases run in order on the same rows and their changes add up, which is why each one
    // takes its own "before" and the final table is checked after the loop.
    struct Case {
        const char* what;
        json args;
        std::string error;    // "" for a change
        std::string details;  // the trail's entry of a change
    };
    const Case cases[] = {
        {"the id's only movement, no account named",
         {{"id", "solo"}, {"isIgnored", true}},
         "",
         R"({"isIgnored":true,"transactionId":"solo"})"},
        {"the only movement is another account's",
         {{"id", "solo-own"}, {"account", nullptr}, {"isIgnored", true}},
         "",
         R"({"account":"2900123456","isIgnored":true,"transactionId":"solo-own"})"},
        {"an id no movement has",
         {{"id", "nothing"}, {"isIgnored", true}},
         "Bankovní pohyb nothing není uložen, nic nebylo změněno.",
         ""},
        {"an id on another account than named",
         {{"id", "solo"}, {"account", "19000111"}, {"isIgnored", true}},
         "Bankovní pohyb solo účtu 19000111 není uložen, nic nebylo změněno.",
         ""},
        {"an id two accounts hold",
         {{"id", "twice"}, {"isIgnored", true}},
         "Bankovní pohyb twice je uložen u více účtů (19000111, 2900123456). Uveďte účet, u jehož pohybu se má "
         "příznak změnit.",
         ""},
        {"the same, the account named",
         {{"id", "twice"}, {"account", "19000111"}, {"isIgnored", true}},
         "",
         R"({"account":"19000111","isIgnored":true,"transactionId":"twice"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before_rows = rows();
        const auto before = app.audit_count();
        auto r = app.call("set_bank_transaction_ignored", c.args);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(app.audit_count(), before + 1);
            EXPECT_EQ(app.last_audit().details, c.details);
        } else {
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(app.audit_count(), before) << "no entry for a change that did not happen";
            EXPECT_EQ(rows(), before_rows);
        }
    }
    // The other movement numbered "twice" keeps its status: an update by id alone would have
    // marked both.
    EXPECT_EQ(rows(), (std::vector<Row>{{"solo", "", "IGNORED"},
                                        {"solo-own", "2900123456", "IGNORED"},
                                        {"twice", "19000111", "IGNORED"},
                                        {"twice", "2900123456", "UNMATCHED"}}));
}

// Two accounts may number a movement alike: the list names each movement's account, tells the
// shop's own from another's by the settings' IBAN, and the ignore mark is set on the one named.
// A movement that paid a QR payment in part carries that payment's status.
TEST_F(Search, EachMovementWithItsAccount) {
    auto db = app.db();
    // The last sixteen digits of a Czech IBAN are the account's prefix and number, here 000000 and
    // 2900123456, so the shop's own account reads 2900123456, as the movements store it.
    db->exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456' WHERE id = 1");
    db->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES "
        "('p1', 'QR', 50000, '2025-03-01T09:00:00Z', 'PARTIALLY_MATCHED', '1')");
    db->exec(
        "INSERT INTO bank_transactions (id, account, date, amount, currency, vs, created_at) VALUES "
        "('2001', '2900123456', '2025-03-02', 20000, 'CZK', '1', '2025-03-02T10:00:00Z'), "
        "('2001', '19000111', '2025-03-02', 99900, 'CZK', '77', '2025-03-02T10:00:00Z'), "
        "('2001', '', '2025-03-02', 100, 'CZK', NULL, '2025-03-02T10:00:00Z')");
    // The match names the account as well as the id. Joined by id alone, its 20000 would show on
    // all three movements.
    db->exec(
        "INSERT INTO bank_transaction_matches (id, bank_transaction_id, bank_transaction_account, payment_id, amount, "
        "created_at) VALUES ('x1', '2001', '2900123456', 'p1', 20000, '2025-03-02T10:00:00Z')");
    db->exec("UPDATE bank_transactions SET matching_status = 'MATCHED' WHERE account = '2900123456'");
    json page = search(no_filter());
    ASSERT_EQ(page["items"].size(), 3u);
    // The three items share id, date and storing time, so they are told apart by account; "-"
    // stands for the null the list sends for no named account.
    std::map<std::string, json> by_account;
    for (const auto& item : page["items"])
        by_account[item["account"].is_null() ? "-" : item["account"].get<std::string>()] = item;
    EXPECT_EQ(by_account["2900123456"]["isOwnAccount"], true);
    EXPECT_EQ(by_account["2900123456"]["matchedAmount"], 20000);
    EXPECT_EQ(by_account["2900123456"]["matches"][0]["paymentStatus"], "PARTIALLY_MATCHED");
    EXPECT_EQ(by_account["19000111"]["isOwnAccount"], false);
    EXPECT_EQ(by_account["19000111"]["matches"], json::array());
    EXPECT_EQ(by_account["-"]["isOwnAccount"], true) << "a movement of no named account counts as the shop's";

    auto r = app.call("set_bank_transaction_ignored", {{"id", "2001"}, {"account", "19000111"}, {"isIgnored", true}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(app.last_audit().details, R"({"account":"19000111","isIgnored":true,"transactionId":"2001"})");
    // "" names the movement of no named account, as the page sends it.
    r = app.call("set_bank_transaction_ignored", {{"id", "2001"}, {"account", ""}, {"isIgnored", true}});
    // An empty account is a choice, unlike one left out: with none given, this id would be
    // refused, since three movements hold it.
    ASSERT_TRUE(r.ok) << r.json;
    using Row = std::tuple<std::string, std::string>;
    EXPECT_EQ(db->all<Row>("SELECT account, matching_status FROM bank_transactions ORDER BY account"),
              (std::vector<Row>{{"", "IGNORED"}, {"19000111", "IGNORED"}, {"2900123456", "MATCHED"}}));

    // Without an IBAN the settings cannot tell: every movement counts as the shop's.
    db->exec("UPDATE settings SET merchant_iban = NULL WHERE id = 1");
    const json unknown_own = search(no_filter());
    for (const auto& item : unknown_own["items"]) EXPECT_EQ(item["isOwnAccount"], true) << item.dump();
}

// The status filter finds what the list shows: another account's movement is no movement to
// match, and one wholly matched to a QR payment paid only in part shows as partly matched.
TEST_F(Search, StatusFilterFindsWhatTheListShows) {
    auto db = app.db();
    db->exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456' WHERE id = 1");
    db->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES "
        "('part', 'QR', 50000, '2025-03-01T09:00:00Z', 'PARTIALLY_MATCHED', '1'), "
        "('paid', 'QR', 20000, '2025-03-01T09:00:00Z', 'MATCHED', '2')");
    struct Row {
        const char* id;
        const char* account;
        const char* status;
        const char* payment;  // the QR payment the movement's match row went to, if any
    };
    // own-part-paid is stored as MATCHED but its payment is paid only in part, so it must move to
    // the partly matched filter. own-ignored-part-paid has the same payment and stays ignored,
    // because that rule applies to MATCHED movements alone.
    const Row rows[] = {
        {"own-open", "2900123456", "UNMATCHED", nullptr},
        {"unnamed-open", "", "UNMATCHED", nullptr},
        {"other-open", "19000111", "UNMATCHED", nullptr},
        {"other-ignored", "19000111", "IGNORED", nullptr},
        {"other-paid", "19000111", "MATCHED", "paid"},
        {"own-paid", "2900123456", "MATCHED", "paid"},
        {"own-part-paid", "2900123456", "MATCHED", "part"},
        {"own-partly", "2900123456", "PARTIALLY_MATCHED", "paid"},
        {"own-ignored-part-paid", "2900123456", "IGNORED", "part"},
    };
    // Runs from 0 to 8, giving 20 down to 12 March; the day keeps two digits, so the dates sort
    // correctly as text.
    int n = 0;
    for (const Row& r : rows) {
        // One a day, so the list's order is the table's.
        const std::string date = "2025-03-" + std::to_string(20 - n++);
        db->exec(
            "INSERT INTO bank_transactions (id, account, date, amount, currency, created_at, matching_status) "
            "VALUES (?, ?, ?, 20000, 'CZK', '2025-03-21T10:00:00Z', ?)",
            r.id, r.account, date, r.status);
        if (r.payment)
            db->exec(
                "INSERT INTO bank_transaction_matches (id, bank_transaction_id, bank_transaction_account, payment_id, "
                "amount, created_at) VALUES (?, ?, ?, ?, 20000, '2025-03-21T10:00:00Z')",
                std::string("x-") + r.id, r.id, r.account, r.payment);
    }
    struct Case {
        const char* status;
        Ids expected;
    };
    // The four filters together find eight of the nine rows. The one left over is other-open,
    // which no status finds while the settings name the shop's account.
    const Case cases[] = {
        {"UNMATCHED", {"own-open", "unnamed-open"}},
        {"PARTIALLY_MATCHED", {"own-part-paid", "own-partly"}},
        {"MATCHED", {"other-paid", "own-paid"}},
        {"IGNORED", {"other-ignored", "own-ignored-part-paid"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(with({{"status", c.status}})), c.expected) << c.status;
    EXPECT_EQ(ids(no_filter()).size(), std::size(rows)) << "the unfiltered list shows every movement";

    // Without an IBAN nothing tells another account: every unmatched movement is to be matched.
    db->exec("UPDATE settings SET merchant_iban = NULL WHERE id = 1");
    // other-open now joins the result, in third place by its date.
    EXPECT_EQ(ids(with({{"status", "UNMATCHED"}})), (Ids{"own-open", "unnamed-open", "other-open"}));
}

}  // namespace
}  // namespace pos::bank
