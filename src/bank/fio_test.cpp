// The bank API download and token check against a loopback stand-in speaking the bank's JSON,
// with the clock set where the guard and the window's dates are the point.
#include "bank/fio.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "crypto/secret.hpp"
#include "db/db.hpp"
#include "net/http.hpp"
#include "support/https_stand_in.hpp"
#include "support/qr_refunds_fixture.hpp"
#include "support/test_app.hpp"

namespace pos::bank {
namespace {

using nlohmann::json;
using test_support::HttpsStandIn;
using test_support::RecordedRequest;
using test_support::ScopedEnv;
using test_support::ScriptedAnswer;
using test_support::TestApp;

// The result of parse_time is dereferenced unchecked, so the text must be a time it can read; the
// tests pass UTC times ending in Z, some with a fraction of a second.
Time at(const char* text) { return *parse_time(text); }

// By default the answer names only an account number, with neither bank code nor IBAN. That number
// is also the one inside CZ8620100000002900123456, so a test that stores this IBAN in the settings
// and passes no info gets movements of the shop's own account.
std::string answer_of(const json& transactions, const json& info = {{"accountId", "2900123456"}}) {
    // nlohmann turns a braced list into an object when each element is a pair starting with a
    // string, and into an array otherwise. The nesting of the braces therefore decides the shape
    // of the answer; `transactions` goes in as given, which lets a test pass movements of a wrong
    // form.
    return json({{"accountStatement", {{"info", info}, {"transactionList", {{"transaction", transactions}}}}}}).dump();
}

// Returns its argument unchanged: the parameter type is what turns a braced list of column pairs
// into one JSON object before it becomes an element of the list of movements.
json tx(const json& columns) { return columns; }
// A column as an object with a value and two further keys the conversion has to pass over.
// col(nullptr) is an object whose value is null, which the reader treats differently from a column
// that is itself null.
json col(const json& value) { return {{"value", value}, {"name", "ignored"}, {"id", 1}}; }

// An incoming payment with every column the conversion reads.
json incoming(const json& id, double amount, const char* vs = "202501") {
    // The amount is in crowns while the database holds hundredths: 250 here is compared with a
    // payment of 25000. The default symbol 202501 is the one the tests give their waiting payment,
    // so an incoming of 250 settles it unless the test changes something. column6 is null as a
    // whole, the form of a column without data.
    return {{"column22", col(id)},
            {"column0", col("2025-03-11+0100")},
            {"column1", col(amount)},
            {"column14", col("CZK")},
            {"column2", col("2900123456/2010")},
            {"column5", col(vs)},
            {"column4", col("0308")},
            {"column6", nullptr},
            {"column16", col("Za zboží")},
            {"column7", col("ignored")}};
}

// What the operator reads when no answer comes: the connection refused or dropped, the time
// limit, a certificate the client does not trust.
const std::string kUnreachable =
    "Spojení s bankou Fio selhalo: banka je nedostupná, neodpověděla včas nebo se nepodařilo ověřit její šifrované "
    "spojení.";

// Sets up a logged-in station with a stored token and a local bank that the environment variables
// point the client at. A test scripts the bank's answer, runs sync or verify at a fixed time, then
// looks at the requests received and at the rows, audit entries and log left behind. Runs are kept
// in bank_sync_logs between calls of one test, so a test that syncs repeatedly has to clear them
// or move the clock on.
class Fio : public ::testing::Test {
protected:
    // The key has to be in place before set_token encrypts with it, and the log is directed into
    // the test's own directory because everything_kept reads it back from there.
    void SetUp() override {
        crypto::Key key{};
        // Every test fills the same bytes. As the process keeps the first key it is given, a
        // different key per test would have no effect after the first.
        key.fill(7);
        crypto::encryption_key().fill(key);  // once per process; later calls keep the first key
        logging::init(app.dir() / "logs");
        app.login_manager();
        set_token(kToken);
    }
    // Stores the token encrypted, the form sync expects to decipher. It updates the settings row
    // with id 1 and inserts none, so that row must exist already.
    void set_token(const std::string& token) {
        app.db()->exec("UPDATE settings SET fio_api_token = ? WHERE id = 1", crypto::encrypt_secret(token));
    }
    // The returned API reads the same instant however often it asks for the time, because the
    // lambda holds its own copy of it. The one limit serves both the download and the token check.
    FioApi at_time(const char* now, std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
        const Time t = at(now);
        return FioApi([t] { return t; }, limit, limit);
    }
    // Gives the message of a failed sync and an empty string for a successful one. Only AppError
    // is caught; another exception type leaves the function and fails the test.
    std::string sync_error(const FioApi& api) {
        try {
            api.sync(app.state());
        } catch (const AppError& e) {
            return e.message();
        }
        return "";
    }
    // One row of bank_sync_logs as the tests compare it: `error` is none for a NULL message, and
    // `finished` tells only whether an end time was stored, not which.
    struct Run {
        std::string status;
        std::optional<std::string> error;
        std::int64_t count;
        bool finished;
    };
    // Ordered by the start time and not by insertion, so back() is the run with the latest start.
    // A test that reads back() after several runs needs the run it means to have the latest clock.
    std::vector<Run> runs() {
        std::vector<Run> out;
        for (const auto& [status, error, count, finished] :
             app.db()->all<std::tuple<std::string, std::optional<std::string>, std::int64_t, bool>>(
                 "SELECT status, error_message, new_transactions_count, finished_at IS NOT NULL FROM bank_sync_logs "
                 "ORDER BY started_at, id"))
            out.push_back({status, error, count, finished});
        return out;
    }
    // Plants a successful run without asking the bank. Its id starts with "run-", which lets a
    // test delete the runs made by sync with a LIKE pattern and keep the planted ones.
    void success_at(const char* started_at) {
        app.db()->exec(
            "INSERT INTO bank_sync_logs (id, started_at, finished_at, status, new_transactions_count) "
            "VALUES (?, ?, ?, 'SUCCESS', 0)",
            std::string("run-") + started_at, started_at, started_at);
    }
    // Every text the system keeps or shows of the runs so far, the log file included.
    std::string everything_kept() {
        // Each text ends with a newline, so a searched token cannot appear to be found across the
        // joint of two texts. A log file that does not exist adds nothing to the result.
        std::string all;
        for (const auto& r : runs()) all += r.error.value_or("") + "\n";
        for (const auto& e : app.audit_entries()) all += e.details.value_or("") + "\n";
        std::ifstream log(app.dir() / "logs" / "talmeno-pos.log");
        std::stringstream text;
        text << log.rdbuf();
        return all + text.str();
    }

    // Holds a slash, a question mark, a hash and two dots, each of which would change the request
    // address if sent unencoded. The clear and the encoded form differ, so a search for a leaked
    // token has to look for both.
    static constexpr const char* kToken = "tok/en?x#y..z";
    TestApp app;
    HttpsStandIn bank;
    ScopedEnv env{{"POS_TEST_FIO_URL", bank.base_address()}, {"POS_TEST_CA_FILE", bank.ca_file().string()}};
};

// Covers the two ways the first day of the period is chosen: the oldest day served when no run has
// succeeded, and otherwise the day of the last success.
TEST_F(Fio, AsksForTheDaysSinceTheLastSuccessfulRun) {
    const std::string segment = net::path_segment(kToken);
    EXPECT_EQ(segment, "tok%2Fen%3Fx%23y%2E%2Ez");
    bank.answer({.body = answer_of(json::array())});
    // With no earlier run the period starts 89 days before 31 March 2025: 30 days lead back to 1
    // March, 28 more to 1 February and 31 more to 1 January.
    auto result = at_time("2025-03-31T12:00:00Z").sync(app.state());
    EXPECT_EQ(result.insertedCount, 0);
    ASSERT_EQ(bank.requests().size(), 1u);
    EXPECT_EQ(bank.requests()[0].method, "GET");
    // Today and the 89 days before it: the most the bank serves without strong authorisation.
    EXPECT_EQ(bank.requests()[0].path, "/v1/rest/periods/" + segment + "/2025-01-01/2025-03-31/transactions.json");
    EXPECT_EQ(bank.requests()[0].body, "");

    bank.clear_requests();
    // Removes the success the first sync has just recorded, so that the planted run alone decides
    // where the next period starts.
    app.db()->exec("DELETE FROM bank_sync_logs");
    // Ten seconds before midnight UTC, when it is already 11 March in Prague. The expected period
    // starts on 10 March, which fixes the day as the UTC one; taking the local day would lose the
    // movements of the 10th.
    success_at("2025-03-10T23:59:50Z");
    bank.answer({.body = answer_of(json::array())});
    at_time("2025-03-12T08:00:00Z").sync(app.state());
    ASSERT_EQ(bank.requests().size(), 1u);
    EXPECT_EQ(bank.requests()[0].path, "/v1/rest/periods/" + segment + "/2025-03-10/2025-03-12/transactions.json");
}

// The comparison is strict: at 34.9 seconds the bank is not asked, at exactly 35.0 it is. A
// success whose start lies ahead of the clock does not hold the download back, or a clock once set
// wrong would block it until that time came.
TEST_F(Fio, AGuardOf35SecondsAfterASuccessfulRun) {
    success_at("2025-03-10T10:00:00Z");
    struct Case {
        const char* what;
        const char* now;
        bool asks;
    };
    const Case cases[] = {
        {"34.9 s later", "2025-03-10T10:00:34.9Z", false},
        {"a start 10 s in the future counts as none", "2025-03-10T09:59:50Z", true},
        {"35.0 s later", "2025-03-10T10:00:35Z", true},
    };
    for (const auto& c : cases) {
        // Keeps the planted success and drops the run of the case before. The run at 10:00:34.9 is
        // itself stored as SUCCESS, a tenth of a second before the third case's time, and it would
        // also spoil the count of two rows below.
        app.db()->exec("DELETE FROM bank_sync_logs WHERE id NOT LIKE 'run-%'");
        bank.clear_requests();
        bank.answer({.body = answer_of(json::array())});
        const auto audits = app.audit_count();
        auto result = at_time(c.now).sync(app.state());
        EXPECT_EQ(result.insertedCount, 0) << c.what;
        EXPECT_EQ(result.matchedCount, 0) << c.what;
        EXPECT_EQ(bank.requests().size(), c.asks ? 1u : 0u) << c.what;
        // Even a run the guard cut short is a successful run with an audit entry.
        const auto rows = runs();
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_EQ(rows.back().status, "SUCCESS") << c.what;
        EXPECT_EQ(app.audit_count(), audits + 1) << c.what;
        EXPECT_EQ(app.last_audit().action, "BANK_FIO_SYNCED");
        // The audit entry carries the two counts alone; the notices and warnings of the result are
        // not part of it.
        EXPECT_EQ(app.last_audit().details, R"({"insertedCount":0,"matchedCount":0})");
    }
}

// The bank refuses a period that starts more than 89 days before its today (422) unless the
// holder authorised it strongly; asked again, it refuses again. However long ago the last
// success was, or however far ahead the clock stood when it was stored, the sync asks only for
// what the bank serves and says which days a statement must bring.
TEST_F(Fio, NeverAsksFurtherBackThanTheBankServes) {
    const Date bank_today{std::chrono::year{2025} / 3 / 31};
    bank.set_handler([&](const RecordedRequest& request) {
        // /v1/rest/periods/<token>/<from>/<to>/transactions.json
        const std::string& path = request.path;
        const auto end = path.rfind("/transactions.json");
        // Counts back from the end of the path, so the length of the encoded token does not
        // matter: two dates of 10 characters and the slash between them make 21, and the first 10
        // of those are the start of the period.
        const std::string from = path.substr(end - 21, 10);
        const auto first = parse_date(from);
        const Date oldest{std::chrono::year_month_day{std::chrono::sys_days(bank_today.ymd) - std::chrono::days(89)}};
        if (!first || *first < oldest)
            return ScriptedAnswer{
                .status = 422, .body = R"({"errorCode":422,"message":"Data starší 90 dní vyžadují silné ověření."})"};
        // The same movement F1 is sent whatever period was asked for, so the count of inserted
        // rows shows only that the request was accepted and its answer stored.
        return ScriptedAnswer{.body = answer_of(json::array({incoming("F1", 10)}))};
    });
    struct Case {
        const char* what;
        std::vector<const char*> successes;
        std::string from;
        std::vector<std::string> warnings;
    };
    // A warning is due only when the last success lies before the first day asked for. The days it
    // names run from the day of that success to the day before the period: for a success on 31
    // December 2024 and a period from 1 January 2025 that is the single day 31 December. The text
    // says 90 days because it counts today along with the 89 before it.
    const Case cases[] = {
        {"no success yet", {}, "2025-01-01", {}},
        {"the last success on the oldest day served", {"2025-01-01T06:00:00Z"}, "2025-01-01", {}},
        {"the last success a day before it",
         {"2024-12-31T23:59:59Z"},
         "2025-01-01",
         {"Poslední úspěšná synchronizace proběhla 31. 12. 2024. Banka bez silného ověření vydá pohyby nejvýše 90 "
          "dní nazpět, proto byly staženy pohyby od 1. 1. 2025. Pohyby od 31. 12. 2024 do 31. 12. 2024 doplňte "
          "importem výpisu GPC."}},
        {"the last success half a year ago",
         {"2024-09-15T10:00:00Z"},
         "2025-01-01",
         {"Poslední úspěšná synchronizace proběhla 15. 9. 2024. Banka bez silného ověření vydá pohyby nejvýše 90 "
          "dní nazpět, proto byly staženy pohyby od 1. 1. 2025. Pohyby od 15. 9. 2024 do 31. 12. 2024 doplňte "
          "importem výpisu GPC."}},
        {"a success stored while the clock ran ahead counts as none", {"2025-07-01T08:00:00Z"}, "2025-01-01", {}},
        {"before it, the newest success that has happened counts",
         {"2025-03-20T08:00:00Z", "2026-01-01T00:00:00Z"},
         "2025-03-20",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.db()->exec("DELETE FROM bank_sync_logs");
        // F1 comes back in each case and would be a known movement from the second case on; with
        // the table emptied, insertedCount is 1 each time.
        app.db()->exec("DELETE FROM bank_transactions");
        for (const char* started : c.successes) success_at(started);
        bank.clear_requests();
        auto result = at_time("2025-03-31T12:00:00Z").sync(app.state());
        ASSERT_EQ(bank.requests().size(), 1u);
        EXPECT_EQ(bank.requests()[0].path.substr(bank.requests()[0].path.rfind("/transactions.json") - 21, 10), c.from);
        EXPECT_EQ(result.insertedCount, 1);
        EXPECT_EQ(result.warnings, c.warnings);
        EXPECT_EQ(runs().back().status, "SUCCESS");
        // The next run, a minute on, starts from today.
        bank.clear_requests();
        // Sixty seconds are past the guard of 35, so the bank is asked again. The success stored
        // at 12:00 is now the newest one not ahead of the clock, which takes precedence over the
        // planted runs, even the one dated in the future.
        at_time("2025-03-31T12:01:00Z").sync(app.state());
        ASSERT_EQ(bank.requests().size(), 1u);
        EXPECT_NE(bank.requests()[0].path.find("/2025-03-31/2025-03-31/"), std::string::npos)
            << bank.requests()[0].path;
    }
}

// One list holds the movements that are kept, those dropped silently and those dropped with a
// notice, so the test also shows that a dropped movement does not disturb its neighbours or their
// order.
TEST_F(Fio, ConvertsTheBanksColumns) {
    // The sign is judged before rounding: 0 is dropped, while 0.004 is kept and becomes 0
    // hundredths. 0.125 gives 12.5 and rounds to 13; 1.015 gives 101, since the nearest double
    // lies just below it. Numeric ids become text, while true, null or a missing id drops the
    // movement. The date "2024-01-1" is one character short; the one ending in \xC5\xA1 has the
    // full ten bytes, but its last two are no digits.
    const json list = json::array({
        incoming("1", -250),
        incoming("2", 0),
        tx({{"column22", col("3")}, {"column0", col("2025-03-11")}}),  // no amount
        incoming("4", 0.004),
        incoming("5", 0.125),
        incoming("6", 1.015),
        incoming(987, 250),
        incoming(true, 250),
        incoming(nullptr, 250),
        tx({{"column0", col("2025-03-11")}, {"column1", col(10)}}),  // no id
        tx({{"column22", col("9b")}, {"column0", col("2024-02-30+0100")}, {"column1", col(1)}}),
        tx({{"column22", col("9c")}, {"column0", col("2024-01-1")}, {"column1", col(1)}}),
        tx({{"column22", col("9d")},
            {"column0", col("2024-01-15+0100")},
            {"column1", col(1)},
            {"column14", nullptr},
            {"column5", col("00000123")},
            {"column4", col("0000000000")},
            {"column2", col("2900123456/2010")}}),
        tx({{"column22", col("9e")}, {"column0", col("2024-01-\xC5\xA1")}, {"column1", col(1)}}),
        tx({{"column22", col("9f")}, {"column1", col(1)}}),  // no date
        tx({{"column22", col("9g")}, {"column0", nullptr}, {"column1", col(1)}}),
        tx({{"column22", col("9h")}, {"column0", col("")}, {"column1", col(1)}}),
        tx({{"column22", col(12.5)}, {"column0", col("2024-01-15")}, {"column1", col(1)}}),
    });
    std::vector<std::string> unread;
    const auto rows = parse_fio_response(answer_of(list), &unread);
    std::vector<std::string> got;
    // Joins all fields into one line, with a dash for an absent one, so a single comparison covers
    // every row and a failure prints it whole. The expected lines show that symbols lose their
    // leading zeros, that a symbol of zeros alone counts as absent, that the slash leaves the
    // counter account and that a missing or null currency becomes CZK.
    for (const auto& r : rows)
        got.push_back(r.id + " " + r.date.text() + " " + std::to_string(r.amount) + " " + r.currency + " " +
                      r.vs.value_or("-") + " " + r.ks.value_or("-") + " " + r.ss.value_or("-") + " " +
                      r.sender_account.value_or("-") + " " + r.message_for_recipient.value_or("-"));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "4 2025-03-11 0 CZK 202501 308 - 29001234562010 Za zboží",
                       "5 2025-03-11 13 CZK 202501 308 - 29001234562010 Za zboží",
                       "6 2025-03-11 101 CZK 202501 308 - 29001234562010 Za zboží",
                       "987 2025-03-11 25000 CZK 202501 308 - 29001234562010 Za zboží",
                       "9d 2024-01-15 100 CZK 123 - - 29001234562010 -",
                       "12.5 2024-01-15 100 CZK - - - - -",
                   }));
    // A date that is missing, short or no calendar date is not made up: the movement is named
    // and not stored.
    std::vector<std::string> named;
    // The notices follow the order of the answer. Movements dropped for their sign, a missing
    // amount or an unusable id are not among them: only an unreadable date is reported.
    for (const char* id : {"9b", "9c", "9e", "9f", "9g", "9h"})
        named.push_back(std::string("Pohyb ") + id + ": datum nelze přečíst, pohyb nebyl uložen.");
    EXPECT_EQ(unread, named);
}

// An answer of the wrong shape fails as a whole and nothing of it is stored, unlike a movement
// that merely breaks a conversion rule, which is left out while the rest goes in.
TEST_F(Fio, UnreadableAnswers) {
    struct Case {
        const char* what;
        std::string body;
    };
    // The types are strict except for the id: a numeric symbol or a textual amount fails the
    // answer, while a numeric id is accepted. A null value inside a text column fails too,
    // although a null column is fine. The repeated key needs a check of its own, because
    // nlohmann's ordinary parse accepts it without an error.
    const Case cases[] = {
        {"transaction null", R"({"accountStatement":{"transactionList":{"transaction":null}}})"},
        {"no accountStatement", R"({"statement":{}})"},
        {"no transactionList", R"({"accountStatement":{}})"},
        {"a symbol sent as a number",
         answer_of(json::array(
             {{{"column22", col("1")}, {"column0", col("2025-03-11")}, {"column1", col(10)}, {"column5", col(123)}}}))},
        {"an amount sent as text", answer_of(json::array({{{"column22", col("1")}, {"column1", col("10")}}}))},
        {"a text column with a null value",
         answer_of(json::array({{{"column22", col("1")}, {"column16", col(nullptr)}}}))},
        {"a column without its value", answer_of(json::array({{{"column22", {{"name", "id"}}}}}))},
        {"a movement that is no object", answer_of(json::array({1}))},
        {"a key given twice", R"({"accountStatement":{"transactionList":{"transaction":[],"transaction":[]}}})"},
        {"not JSON", "<html>maintenance</html>"},
        {"an empty body", ""},
    };
    for (const auto& c : cases) {
        bank.answer({.body = c.body});
        app.db()->exec("DELETE FROM bank_sync_logs");
        EXPECT_EQ(sync_error(at_time("2025-03-31T12:00:00Z")),
                  "Neočekávaný formát dat z FIO API: error decoding response body")
            << c.what;
        const auto rows = runs();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, "ERROR") << c.what;
        EXPECT_EQ(rows[0].error, "Neočekávaný formát dat z FIO API: error decoding response body") << c.what;
    }
    // Checked once after all the cases, as no case may have left a movement behind.
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions"), 0);
}

// Follows a run from the command to the stored rows, then a second run whose matching is made to
// fail.
TEST_F(Fio, StoresMatchesAndRecordsTheRun) {
    app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
        "VALUES ('qr', 'QR', 25000, '2025-03-10T09:00:00Z', 'PENDING', '202501')");
    // A1 is 250 crowns with the payment's symbol and settles it. A2 is outgoing and is not stored.
    // A3 is stored, but its symbol 9 belongs to no payment. That makes two inserted and one
    // matched.
    bank.answer({.body = answer_of(json::array({incoming("A1", 250), incoming("A2", -100), incoming("A3", 10, "9")}))});
    auto r = app.call("sync_fio_transactions");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.text, R"({"insertedCount":2,"matchedCount":1,"notices":[],"warnings":[]})");
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr'"), "MATCHED");
    const auto rows = runs();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "SUCCESS");
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_TRUE(rows[0].finished);
    EXPECT_FALSE(rows[0].error);
    EXPECT_EQ(app.last_audit().details, R"({"insertedCount":2,"matchedCount":1})");

    // A failing matching does not fail the run.
    app.db()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON bank_transaction_matches "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // 100 hundredths with symbol 55 is exactly what B1 brings, so only the trigger keeps this
    // payment from being matched.
    app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
        "VALUES ('qr2', 'QR', 100, '2025-03-10T09:00:00Z', 'PENDING', '55')");
    json bad_date = incoming("B2", 5, "55");
    bad_date["column0"] = col("2025-02-30+0100");
    bank.answer({.body = answer_of(json::array({incoming("B1", 1, "55"), bad_date}))});
    auto later = at_time("2099-01-01T00:00:00Z").sync(app.state());
    EXPECT_EQ(later.insertedCount, 1);
    EXPECT_EQ(later.matchedCount, 0);
    EXPECT_EQ(later.notices, std::vector<std::string>{"Pohyb B2: datum nelze přečíst, pohyb nebyl uložen."});
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions WHERE id = 'B2'"), 0);
    EXPECT_EQ(runs().back().status, "SUCCESS");
}

// The token reads the shop's account: its movements carry the account of the settings' IBAN,
// so another account's statement numbering a movement alike neither hides nor relabels it,
// whichever comes first, and a row stored before accounts were read is taken over only by the
// same movement.
TEST_F(Fio, MovementsCarryTheAccountOfTheSettingsIban) {
    // The IBAN is made up of the bank code 2010, an empty prefix and the number 2900123456, which
    // is the account expected on the downloaded rows.
    app.db()->exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456' WHERE id = 1");
    // A movement of a different account that has the same id 2001 as the download but another
    // amount and symbol. Rows are therefore told apart by id and account together, not by id
    // alone.
    NewBankTransaction other;
    other.id = "2001";
    other.date = *parse_date("2025-03-11");
    other.amount = 99900;
    other.currency = "CZK";
    other.vs = "77";
    other.account = "19000111";
    using Row = std::tuple<std::string, std::int64_t, std::string>;
    const auto rows = [&] {
        return app.db()->all<Row>("SELECT id, amount, account FROM bank_transactions ORDER BY id, account");
    };
    for (const bool statement_first : {true, false}) {
        SCOPED_TRACE(statement_first ? "the statement first" : "the download first");
        app.db()->exec("DELETE FROM bank_transaction_matches");
        app.db()->exec("DELETE FROM bank_transactions");
        app.db()->exec("DELETE FROM payments");
        // Both rounds sync at the same instant. Were the first round's success left in place, it
        // would be 0 seconds old in the second and the guard would skip the download.
        app.db()->exec("DELETE FROM bank_sync_logs");
        app.db()->exec(
            "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
            "VALUES ('qr', 'QR', 40000, '2025-03-10T09:00:00Z', 'PENDING', '202501')");
        if (statement_first) {
            ASSERT_EQ(insert_bank_transactions(*app.db(), {other}), 1);
        }
        // The id is sent as a number and stored as the text 2001, and 400 crowns become the 40000
        // the waiting payment asks for.
        bank.answer({.body = answer_of(json::array({incoming(2001, 400)}))});
        auto r = at_time("2025-03-31T12:00:00Z").sync(app.state());
        EXPECT_EQ(r.insertedCount, 1);
        EXPECT_EQ(r.matchedCount, 1);
        if (!statement_first) {
            EXPECT_EQ(insert_bank_transactions(*app.db(), {other}), 1);
        }
        EXPECT_EQ(rows(), (std::vector<Row>{{"2001", 99900, "19000111"}, {"2001", 40000, "2900123456"}}));
        EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr'"), "MATCHED");
    }

    // After the upgrade: the movement stored with no account is the download's own.
    app.db()->exec("DELETE FROM bank_transaction_matches");
    app.db()->exec("DELETE FROM bank_transactions");
    // Neither row names an account, which reads back as an empty text. The first agrees with the
    // coming download in date, amount, symbol and counter account; the second shares only the id,
    // date and currency with its counterpart.
    app.db()->exec(
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, sender_account, created_at) VALUES "
        "('2001', '2025-03-11', 40000, 'CZK', '202501', '29001234562010', '2025-03-11T12:00:00Z'), "
        "('2002', '2025-03-11', 100, 'CZK', '1', NULL, '2025-03-11T12:00:00Z')");
    bank.answer({.body = answer_of(json::array({incoming(2001, 400), incoming(2002, 2)}))});
    // A month after the earlier runs, so the guard lets this one through without the log being
    // cleared. The first row receives the account and is not counted; the second stays as it was,
    // and the downloaded 2002 is added beside it.
    auto r = at_time("2025-04-30T12:00:00Z").sync(app.state());
    EXPECT_EQ(r.insertedCount, 1) << "the same movement is taken over, a different one stored beside";
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"2001", 40000, "2900123456"}, {"2002", 100, ""}, {"2002", 200, "2900123456"}}));
}

// The answer names its account: the settings' account is stored as today; another is kept under
// that account, where it settles none of the shop's QR payments, and the result names both.
TEST_F(Fio, TheAccountTheAnswerNamesIsTheOneStored) {
    const std::string other_warning =
        "Banka Fio poslala pohyby účtu 2000000000/2010, účet obchodu v nastavení banky je ale 2900123456/2010. "
        "Pohyby byly uloženy jako pohyby účtu 2000000000/2010 a QR platby obchodu nehradí. Zkontrolujte token Fio "
        "API v nastavení banky.";
    struct Case {
        const char* what;
        const char* iban;  // the settings'
        json info;
        std::string account;  // stored
        bool settles;
        std::vector<std::string> warnings;
    };
    // An IBAN in the answer outweighs its accountId, as the fifth case shows, and an IBAN that is
    // null counts as absent. A number sent without its prefix still passes for the settings'
    // account and is stored with the prefix, 19 and 2000145399 as 192000145399. The number
    // 2900123456 at bank 2010 keeps its bank code when the settings name bank 0800, or it would be
    // confused with the shop's own account. With no IBAN in the settings there is nothing to
    // compare, so payments are settled without a warning.
    const Case cases[] = {
        {"the settings' account by number and bank",
         "CZ8620100000002900123456",
         {{"accountId", "2900123456"}, {"bankId", "2010"}, {"iban", nullptr}},
         "2900123456",
         true,
         {}},
        {"the settings' account by IBAN",
         "CZ8620100000002900123456",
         {{"iban", "CZ8620100000002900123456"}},
         "2900123456",
         true,
         {}},
        {"no account named", "CZ8620100000002900123456", json::object(), "2900123456", true, {}},
        {"another account by number and bank",
         "CZ8620100000002900123456",
         {{"accountId", "2000000000"}, {"bankId", "2010"}},
         "2000000000",
         false,
         {other_warning}},
        {"another account by IBAN",
         "CZ8620100000002900123456",
         {{"accountId", "2900123456"}, {"iban", "CZ8220100000002000000000"}},
         "2000000000",
         false,
         {other_warning}},
        {"the same number at another bank",
         "CZ7208000000002900123456",
         {{"accountId", "2900123456"}, {"bankId", "2010"}},
         "2900123456/2010",
         false,
         {"Banka Fio poslala pohyby účtu 2900123456/2010, účet obchodu v nastavení banky je ale 2900123456/0800. "
          "Pohyby byly uloženy jako pohyby účtu 2900123456/2010 a QR platby obchodu nehradí. Zkontrolujte token Fio "
          "API v nastavení banky."}},
        {"the settings' account with a prefix, named by its number alone",
         "CZ6508000000192000145399",
         {{"accountId", "2000145399"}, {"bankId", "0800"}},
         "192000145399",
         true,
         {}},
        {"the settings' account with a prefix, named with it",
         "CZ6508000000192000145399",
         {{"accountId", "19-2000145399"}, {"bankId", "0800"}},
         "192000145399",
         true,
         {}},
        {"another account of the bank whose code starts with a zero",
         "CZ6508000000192000145399",
         {{"accountId", "2900123456"}, {"bankId", "0800"}},
         "2900123456",
         false,
         {"Banka Fio poslala pohyby účtu 2900123456/0800, účet obchodu v nastavení banky je ale 19-2000145399/0800. "
          "Pohyby byly uloženy jako pohyby účtu 2900123456/0800 a QR platby obchodu nehradí. Zkontrolujte token Fio "
          "API v nastavení banky."}},
        {"an account number of no Czech form",
         "CZ8620100000002900123456",
         {{"accountId", "AT-611904300234573201"}},
         "AT611904300234573201",
         false,
         {"Banka Fio poslala pohyby účtu AT611904300234573201, účet obchodu v nastavení banky je ale "
          "2900123456/2010. Pohyby byly uloženy jako pohyby účtu AT611904300234573201 a QR platby obchodu nehradí. "
          "Zkontrolujte token Fio API v nastavení banky."}},
        {"settings that cannot tell the account",
         nullptr,
         {{"accountId", "2000000000"}, {"bankId", "2010"}},
         "2000000000",
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.db()->exec("DELETE FROM bank_transaction_matches");
        app.db()->exec("DELETE FROM bank_transactions");
        app.db()->exec("DELETE FROM payments");
        app.db()->exec("DELETE FROM bank_sync_logs");
        app.db()->exec("UPDATE settings SET merchant_iban = ? WHERE id = 1",
                       c.iban ? std::optional<std::string>(c.iban) : std::nullopt);
        // The payment agrees with movement A1 in amount and symbol in every case, so whether it is
        // settled depends on the account alone.
        app.db()->exec(
            "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
            "VALUES ('qr', 'QR', 25000, '2025-03-10T09:00:00Z', 'PENDING', '202501')");
        bank.answer({.body = answer_of(json::array({incoming("A1", 250)}), c.info)});
        const auto r = at_time("2025-03-31T12:00:00Z").sync(app.state());
        EXPECT_EQ(r.insertedCount, 1);
        EXPECT_EQ(r.matchedCount, c.settles ? 1 : 0);
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(app.db()->one<std::string>("SELECT account FROM bank_transactions WHERE id = 'A1'"), c.account);
        EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr'"),
                  c.settles ? "MATCHED" : "PENDING");
    }
    // The warning stands also when the other account sent nothing new, and says nothing was
    // stored: neither from an empty answer nor from one of movements stored already.
    app.db()->exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456' WHERE id = 1");
    const std::vector<std::string> nothing_stored{
        "Banka Fio poslala pohyby účtu 2000000000/2010, účet obchodu v nastavení banky je ale 2900123456/2010. "
        "Žádný nový pohyb toho účtu nebyl uložen. Zkontrolujte token Fio API v nastavení banky."};
    // The second answer relies on the state the loop above leaves: its last case stored A1 under
    // account 2000000000, so here the movement is already known and nothing is inserted.
    // Reordering the cases or clearing the table would change that count.
    for (const json& movements : {json::array(), json::array({incoming("A1", 250)})}) {
        // Both rounds use the same clock time, and a success left from the first would make the
        // guard skip the second request.
        app.db()->exec("DELETE FROM bank_sync_logs");
        bank.answer({.body = answer_of(movements, {{"accountId", "2000000000"}, {"bankId", "2010"}})});
        const auto r = at_time("2025-03-31T12:00:00Z").sync(app.state());
        EXPECT_EQ(r.insertedCount, 0);
        EXPECT_EQ(r.warnings, nothing_stored);
    }
}

// A downloaded credit quoting a QR refund's symbol and amount pays nothing of it; the sale's own
// symbol still settles the sale.
TEST_F(Fio, ACreditWithARefundsSymbolLeavesTheRefundWaiting) {
    // Loads one QR sale and the refunds listed in kRefunds, all waiting. The credits below are
    // built from the same constants, so each agrees with its payment in symbol and amount.
    app.db()->with_connection([](db::Connection& c) { c.execute_batch(test_fixture::kQrSaleAndRefunds); });
    json list = json::array();
    // Amounts in the fixture are in hundredths, and `incoming` takes crowns, hence the division by
    // 100.
    for (const auto& r : test_fixture::kRefunds)
        list.push_back(incoming(std::string("R-") + r.id, static_cast<double>(r.amount) / 100, r.vs));
    list.push_back(incoming("S", static_cast<double>(test_fixture::kSale.amount) / 100, test_fixture::kSale.vs));
    bank.answer({.body = answer_of(list)});
    const auto r = at_time("2025-03-31T12:00:00Z").sync(app.state());
    // All the credits are stored, the three with a refund's symbol and the sale's own, but only
    // the last is matched. The refunds' credits remain as unmatched movements and are not dropped.
    EXPECT_EQ(r.insertedCount, 4);
    EXPECT_EQ(r.matchedCount, 1);
    using Row = std::tuple<std::string, std::string>;
    EXPECT_EQ(app.db()->all<Row>("SELECT id, qr_status FROM payments ORDER BY id"),
              (std::vector<Row>{
                  {"free-qr", "PENDING"}, {"payout-qr", "PENDING"}, {"refund-qr", "PENDING"}, {"sale-qr", "MATCHED"}}));
    EXPECT_EQ(
        app.db()->all<Row>("SELECT id, matching_status FROM bank_transactions ORDER BY id"),
        (std::vector<Row>{
            {"R-free-qr", "UNMATCHED"}, {"R-payout-qr", "UNMATCHED"}, {"R-refund-qr", "UNMATCHED"}, {"S", "MATCHED"}}));
}

// A bank that cannot be reached (nothing listens on the port) answers in Czech, the client's
// reason after the sentence, for the download and the token check alike.
TEST_F(Fio, AnUnreachableBankAnswersInCzech) {
    // Replaces the address set by the fixture for the rest of this test. It works on an app that
    // is already running because the address is looked up after this point, when a request is
    // made.
    ScopedEnv nowhere{{"POS_TEST_FIO_URL", "https://127.0.0.1:1"}};
    EXPECT_EQ(sync_error(at_time("2025-03-31T12:00:00Z")), kUnreachable);
    // Read before the command below adds its own run, so back() can only be the failed one.
    EXPECT_EQ(runs().back().error, kUnreachable);
    EXPECT_EQ(app.call("sync_fio_transactions").error(), kUnreachable);
    EXPECT_EQ(app.call("verify_fio_token", {{"token", "x"}}).error(), kUnreachable);
    EXPECT_EQ(bank.requests().size(), 0u);
}

// Each case makes the sync fail in a different place and expects the same text in the exception
// and in the run's row. The rows must be finished as well, so a failure leaves no run looking as
// if it were still going on.
TEST_F(Fio, FailurePathsRecordTheirTextAndKeepTheTokenOut) {
    const std::string segment = net::path_segment(kToken);
    // `arrange` is called after the loop has reset the token, the log table and the requests, so a
    // case sets up only what differs from a working download. `limit` is shortened just for the
    // slow answer, where 300 ms run out before the 1500 ms delay.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error;
        std::chrono::milliseconds limit = std::chrono::seconds(15);
    };
    // Contains the token both encoded, inside the path, and clear, so masking only one of the
    // forms would be noticed.
    const std::string echo = "{\"path\":\"/v1/rest/periods/" + segment + "/x\",\"token\":\"" + kToken + "\"}";
    // With 409 and 500 the bank's body is replaced by a fixed sentence, while another status shows
    // it after masking. The expected text for 422 is built with net::conceal, the clear token
    // first and then the encoded one; the searches at the end of the loop check the result
    // independently of that helper. An empty body leaves the text ending after the colon.
    const Case cases[] = {
        {"asked again within 30 seconds", [&] { bank.answer({.status = 409, .body = "Příliš mnoho dotazů"}); },
         std::string(kFioTooOften)},
        {"a token that does not exist or is not active", [&] { bank.answer({.status = 500, .body = echo}); },
         std::string(kFioTokenRefused)},
        {"another refusal echoing the request", [&] { bank.answer({.status = 422, .body = echo}); },
         "FIO API vrátilo chybu HTTP 422: " + net::conceal(net::conceal(echo, kToken), segment)},
        {"a status without a phrase", [&] { bank.answer({.status = 599, .body = ""}); },
         "FIO API vrátilo chybu HTTP 599: "},
        {"no answer", [&] { bank.answer({.drop = true}); }, kUnreachable},
        {"a slow answer",
         [&] { bank.answer({.body = answer_of(json::array()), .delay = std::chrono::milliseconds(1500)}); },
         kUnreachable, std::chrono::milliseconds(300)},
        {"a body cut short", [&] { bank.answer({.body = answer_of(json::array()), .cut_body = true}); },
         "Spojení s bankou Fio selhalo: odpověď nedošla celá."},
        {"no token stored", [&] { app.db()->exec("UPDATE settings SET fio_api_token = NULL"); },
         "Fio API token není nastaven."},
        {"a token that does not decipher", [&] { app.db()->exec("UPDATE settings SET fio_api_token = 'AAAA'"); },
         "Uložený API klíč nelze přečíst: byl uložen pod jiným klíčem pokladny (například před obnovou zálohy na "
         "jiném počítači). Zadejte API klíč znovu v Nastavení – Bankovní spojení. Chyba dešifrování tokenu: Invalid "
         "ciphertext length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last two cases overwrite the stored token. Setting it anew each time keeps a case
        // independent of its place in the list.
        set_token(kToken);
        app.db()->exec("DELETE FROM bank_sync_logs");
        bank.clear_requests();
        c.arrange();
        const auto audits = app.audit_count();
        const std::string error = sync_error(at_time("2025-03-31T12:00:00Z", c.limit));
        EXPECT_EQ(error, c.error);
        const auto rows = runs();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, "ERROR");
        EXPECT_EQ(rows[0].error, c.error);
        EXPECT_EQ(rows[0].count, 0);
        EXPECT_TRUE(rows[0].finished);
        EXPECT_EQ(app.audit_count(), audits) << "a failed run writes no audit entry";
        // No text the system builds names the address; a body that echoes it is the bank's.
        if (c.what != std::string("another refusal echoing the request")) {
            EXPECT_EQ(error.find("/rest/"), std::string::npos);
            EXPECT_EQ(everything_kept().find("/rest/"), std::string::npos);
        }
        EXPECT_EQ(error.find(kToken), std::string::npos);
        EXPECT_EQ(error.find(segment), std::string::npos);
        // The loop never empties the log file, so each search also covers what the earlier cases
        // wrote.
        EXPECT_EQ(everything_kept().find(kToken), std::string::npos);
        EXPECT_EQ(everything_kept().find(segment), std::string::npos);
    }
    // Through the command the reply is the same text.
    set_token(kToken);
    bank.answer({.status = 409, .body = "x"});
    app.db()->exec("DELETE FROM bank_sync_logs");
    // The sentences are written out here, whereas the table above compares with the constants. A
    // change of wording in the header therefore fails at this point.
    EXPECT_EQ(app.call("sync_fio_transactions").error(),
              "Banka Fio přijímá od jednoho tokenu nejvýše jeden dotaz za 30 sekund. Počkejte půl minuty a zkuste "
              "to znovu.");
    bank.answer({.status = 500, .body = "x"});
    app.db()->exec("DELETE FROM bank_sync_logs");
    EXPECT_EQ(app.call("sync_fio_transactions").error(),
              "Banka Fio token odmítla: token je neplatný nebo není aktivní. Zkontrolujte ho v nastavení banky.");
}

// The check asks for today's movements in the periods form, which moves none of the bank's
// bookmark of what was downloaded (the "last" form would, and the shop's accounting program
// would then miss those movements).
TEST_F(Fio, TheTokenCheck) {
    const std::string token = "a/b?c#d../e";
    // A tenth of a second before midnight UTC. The day must come from rounding down: rounding to
    // the nearest second would ask for 1 April.
    const FioApi api = at_time("2025-03-31T23:59:59.900Z");
    const auto path_of = [](const std::string& segment) {
        return "/v1/rest/periods/" + segment + "/2025-03-31/2025-03-31/transactions.json";
    };
    // The status alone decides: "{}" is no statement, yet it is accepted with 200, and 204 is
    // accepted as well. A refusal is returned as false and is not thrown.
    const std::pair<int, bool> cases[] = {{200, true}, {204, true}, {401, false}, {404, false}, {500, false}};
    for (const auto& [status, accepted] : cases) {
        bank.clear_requests();
        bank.answer({.status = status, .body = "{}"});
        EXPECT_EQ(api.verify(token), accepted) << status;
        ASSERT_EQ(bank.requests().size(), 1u);
        EXPECT_EQ(bank.requests()[0].path, path_of("a%2Fb%3Fc%23d%2E%2E%2Fe"));
    }
    // Through the command, on the station's own clock: the day is the UTC day of the call, which
    // a run across midnight sees as the day before or the day after.
    const auto utc_day = [] {
        return Date{std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(Time::now().seconds())}}.text();
    };
    bank.clear_requests();
    bank.answer({.status = 200, .body = "{}"});
    // Taken on both sides of the call, so that if midnight passes in between, one of the two days
    // is still the one the command used.
    const std::string before = utc_day();
    auto r = app.call("verify_fio_token", {{"token", token}});
    const std::string after = utc_day();
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, true);
    ASSERT_EQ(bank.requests().size(), 1u);
    const std::string segment = "/v1/rest/periods/a%2Fb%3Fc%23d%2E%2E%2Fe/";
    EXPECT_TRUE(bank.requests()[0].path == segment + before + "/" + before + "/transactions.json" ||
                bank.requests()[0].path == segment + after + "/" + after + "/transactions.json")
        << bank.requests()[0].path;
    // Refused for asking too soon, the token was not checked at all.
    bank.answer({.status = 409, .body = "{}"});
    // Neither true nor false would be right here, so the command fails with the text that asks the
    // operator to wait.
    EXPECT_EQ(app.call("verify_fio_token", {{"token", token}}).error(), kFioTooOften);
    bank.answer({.drop = true});
    EXPECT_EQ(app.call("verify_fio_token", {{"token", token}}).error(), kUnreachable);
    // The token is sent as typed, blank or not.
    bank.clear_requests();
    bank.answer({.status = 401});
    EXPECT_EQ(api.verify(" "), false);
    // A single space is encoded and sent, not trimmed or refused beforehand, and the bank's 401
    // gives the verdict.
    EXPECT_EQ(bank.requests().at(0).path, path_of("%20"));
    // Checks of a token leave no row among the runs. Otherwise they could be taken for downloads
    // by the guard and by the choice of the period's first day.
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_sync_logs"), 0);
    // Searches for the beginning of the clear token, which is enough to find the whole of it or a
    // version cut short after these five characters.
    EXPECT_EQ(everything_kept().find("a/b?c"), std::string::npos);
}

}  // namespace
}  // namespace pos::bank
