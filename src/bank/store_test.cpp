// The movement store and the matching to QR payments, on a migrated database with payments
// written directly (the register's checkout is not needed to have a QR payment waiting).
#include "bank/store.hpp"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audit/trail.hpp"
#include "audit/upgrade_entries.hpp"
#include "db/db.hpp"
#include "models/sql_types.hpp"
#include "support/qr_refunds_fixture.hpp"
#include "support/temp_db.hpp"

namespace pos::bank {
namespace {

using test_support::TempDb;

// A payment row written straight into the table. The text fields are borrowed pointers, so they
// must outlive the insert; string literals do.
struct Payment {
    const char* id;
    const char* method;
    std::int64_t amount;
    // UTC text. The matching counts its window from the calendar day in it, so a time near
    // midnight decides which movements are early enough.
    const char* timestamp;
    const char* qr_status;  // nullptr: none
    const char* vs;         // nullptr: none
};

// A bank movement for the tables of cases. It names no account, so tests that need one build the
// movement with of_account() instead.
struct Movement {
    const char* id;
    const char* date;
    std::int64_t amount;
    const char* vs;
    // The default lets a case stop after the symbol; only a case about another starting status,
    // such as IGNORED, spells it out.
    const char* status = "UNMATCHED";
};

// Sets only what the tests here compare or match by and leaves the account unset. The date must be
// a valid YYYY-MM-DD text, because the parsed result is dereferenced without a check.
NewBankTransaction movement(std::string id, const char* date, std::int64_t amount, std::optional<std::string> vs) {
    NewBankTransaction t;
    t.id = std::move(id);
    t.date = *parse_date(date);
    t.amount = amount;
    t.currency = "CZK";
    t.vs = std::move(vs);
    return t;
}

// Turns a null pointer into nullopt, which is bound as SQL NULL. Building a std::string from the
// null pointer itself would be undefined behaviour.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

// gtest builds a new fixture object for every test, so each test starts with its own TempDb and
// sees no rows of another. Tests that loop over cases share one database and must empty the tables
// themselves.
class Store : public ::testing::Test {
protected:
    // Bypasses the register's rules, so a test can also write rows such as a QR payment without a
    // symbol or a card payment with a QR status.
    void add(const Payment& p) {
        pool().exec("INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES (?, ?, ?, ?, ?, ?)",
                    p.id, p.method, p.amount, p.timestamp, opt(p.qr_status), opt(p.vs));
    }
    // Must stay void, because ASSERT_EQ returns from the function it stands in. A failure leaves
    // only this helper, and the calling test goes on. The expected count of 1 means the movement
    // must not be stored yet.
    void add(const Movement& m) {
        std::vector<NewBankTransaction> list{movement(m.id, m.date, m.amount, opt(m.vs))};
        ASSERT_EQ(insert_bank_transactions(pool(), std::move(list)), 1);
        // The insert takes no status, so the wanted one is written afterwards. The row is found by
        // id alone, so the id must be unique among all accounts here.
        pool().exec("UPDATE bank_transactions SET matching_status = ? WHERE id = ?", m.status, m.id);
    }
    // A NULL status reads as an empty string, so a comparison with a real status fails plainly
    // instead of throwing.
    std::string payment_status(const std::string& id) {
        return pool().one<std::optional<std::string>>("SELECT qr_status FROM payments WHERE id = ?", id).value_or("");
    }
    std::string movement_status(const std::string& id) {
        return pool().one<std::string>("SELECT matching_status FROM bank_transactions WHERE id = ?", id);
    }
    // Each link as "movement>payment:amount", in the order of the movements.
    std::vector<std::string> links() {
        // The order is that of text, not of numbers or insertion: "m10" would come before "m2".
        // Expected lists have to be written in that order.
        std::vector<std::string> out;
        for (const auto& [bt, p, amount] : pool().all<std::tuple<std::string, std::string, std::int64_t>>(
                 "SELECT bank_transaction_id, payment_id, amount FROM bank_transaction_matches "
                 "ORDER BY bank_transaction_id, payment_id"))
            out.push_back(bt + ">" + p + ":" + std::to_string(amount));
        return out;
    }
    // The member db has the name of the namespace, yet db::Pool still works: a name before :: is
    // looked up only among namespaces and types.
    db::Pool& pool() { return *db.pool(); }
    TempDb db;
};

// Goes through the three ways an id can repeat: within one list, in a later list with other
// contents, and in a later list unchanged. No movement here names an account, so the id alone
// decides.
TEST_F(Store, StoresEachIdOnceAndLeavesStoredRowsAlone) {
    EXPECT_EQ(insert_bank_transactions(pool(), {}), 0);

    // The repeated "a" differs in date, amount and symbol, so the amount read back tells which one
    // won: 100 is the first, 999 would be the second.
    std::vector<NewBankTransaction> first{movement("a", "2025-03-01", 100, "1"), movement("b", "2025-03-02", 200, "2"),
                                          movement("a", "2025-03-03", 999, "9")};
    EXPECT_EQ(insert_bank_transactions(pool(), first), 2) << "the second \"a\" of the list is skipped";
    EXPECT_EQ(pool().one<std::int64_t>("SELECT amount FROM bank_transactions WHERE id = 'a'"), 100);
    // Kept to prove below that the second call does not touch the creation time of a row it skips.
    const auto created = pool().one<std::string>("SELECT created_at FROM bank_transactions WHERE id = 'b'");
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(DISTINCT created_at) FROM bank_transactions"), 1)
        << "one call stores one creation time";
    EXPECT_EQ(movement_status("a"), "UNMATCHED");

    // A status other than the one new rows get, so that a row written again would show as
    // UNMATCHED.
    pool().exec("UPDATE bank_transactions SET matching_status = 'IGNORED' WHERE id = 'b'");
    // Here "b" returns with another date and amount and no symbol, while "c" is new. Only "c" is
    // counted, so the call returns 1.
    std::vector<NewBankTransaction> again{movement("b", "2024-01-01", 1, std::nullopt),
                                          movement("c", "2025-03-04", 5, {})};
    EXPECT_EQ(insert_bank_transactions(pool(), again), 1);
    // Each column that the repeated "b" would have changed must still hold its first value, and
    // the status set by hand must stay.
    const auto [date, amount, vs, status, created_after] =
        pool().one<std::tuple<std::string, std::int64_t, std::optional<std::string>, std::string, std::string>>(
            "SELECT date, amount, vs, matching_status, created_at FROM bank_transactions WHERE id = 'b'");
    EXPECT_EQ(date, "2025-03-02");
    EXPECT_EQ(amount, 200);
    EXPECT_EQ(vs, "2");
    EXPECT_EQ(status, "IGNORED");
    EXPECT_EQ(created_after, created);

    // Everything in this list is stored already, so the count is 0 and the table still has its
    // three rows a, b and c.
    std::vector<NewBankTransaction> stored{movement("a", "2025-03-01", 100, "1"), movement("c", "2025-03-04", 5, {})};
    EXPECT_EQ(insert_bank_transactions(pool(), stored), 0);
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions"), 3);
}

// Each case writes payments and movements, runs the matching once and compares the returned count,
// the links and the statuses on both sides. To cover a new rule, add a row to the table; the loop
// below needs no change.
TEST_F(Store, MatchingFollowsSymbolDateAndStatusRules) {
    struct Case {
        const char* what;
        std::vector<Payment> payments;
        std::vector<Movement> movements;
        // Counts linked movements, not settled payments: two halves of 5000 for one payment of
        // 10000 give 2.
        std::int64_t matched;
        std::vector<std::string> links;
        // Only the ids named here and in the map below are checked, so a case has to list every
        // row whose status matters.
        std::map<std::string, std::string> payment_statuses;
        std::map<std::string, std::string> movement_statuses;
    };
    // For a payment of 2025-03-10 the window opens on 2025-03-07: a movement of that day links and
    // one of 2025-03-06 does not. Ten days later, 2025-03-20, still links. The time 00:30Z guards
    // the use of UTC: in a zone west of it the payment would fall on 2025-03-09, and the movement
    // of 2025-03-06 would be just three days early and link.
    const Case cases[] = {
        {"no open QR payment: nothing to do",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "MATCHED", "123"}},
         {{"m1", "2025-03-10", 10000, "123"}},
         0,
         {},
         {{"p1", "MATCHED"}},
         {{"m1", "UNMATCHED"}}},
        {"two halves, three days before and later, settle the payment",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-07", 5000, "123"}, {"m2", "2025-03-20", 5000, "123"}},
         2,
         {"m1>p1:5000", "m2>p1:5000"},
         {{"p1", "MATCHED"}},
         {{"m1", "MATCHED"}, {"m2", "MATCHED"}}},
        {"four days before is too early; the payment's date is its UTC date",
         {{"p1", "QR", 10000, "2025-03-10T00:30:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-06", 10000, "123"}},
         0,
         {},
         {{"p1", "PENDING"}},
         {{"m1", "UNMATCHED"}}},
        {"a part of the amount leaves the payment partly matched",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-10", 6000, "123"}},
         1,
         {"m1>p1:6000"},
         {{"p1", "PARTIALLY_MATCHED"}},
         {{"m1", "MATCHED"}}},
        {"an overpayment is matched with its whole amount",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-11", 15000, "123"}},
         1,
         {"m1>p1:15000"},
         {{"p1", "MATCHED"}},
         {{"m1", "MATCHED"}}},
        {"an ignored movement settles the payment and stays ignored",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-10", 10000, "123", "IGNORED"}},
         1,
         {"m1>p1:10000"},
         {{"p1", "MATCHED"}},
         {{"m1", "IGNORED"}}},
        {"symbols compare as exact text",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-10", 10000, "0123"}},
         0,
         {},
         {{"p1", "PENDING"}},
         {{"m1", "UNMATCHED"}}},
        {"a symbol that begins with the payment's, or that the payment's begins with, is another symbol",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"},
          {"p2", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "98765"}},
         {{"m1", "2025-03-10", 10000, "1234"}, {"m2", "2025-03-10", 10000, "9876"}},
         0,
         {},
         {{"p1", "PENDING"}, {"p2", "PENDING"}},
         {{"m1", "UNMATCHED"}, {"m2", "UNMATCHED"}}},
        {"other methods, QR without a symbol, settled and written-off payments are left alone",
         {{"card", "CARD", 10000, "2025-03-10T10:00:00Z", "PENDING", "1"},
          {"nosym", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", nullptr},
          {"done", "QR", 10000, "2025-03-10T10:00:00Z", "MATCHED", "2"},
          {"off", "QR", 10000, "2025-03-10T10:00:00Z", "WRITTEN_OFF", "3"}},
         {{"m1", "2025-03-10", 10000, "1"}, {"m2", "2025-03-10", 10000, "2"}, {"m3", "2025-03-10", 10000, "3"}},
         0,
         {},
         {{"card", "PENDING"}, {"nosym", "PENDING"}, {"done", "MATCHED"}, {"off", "WRITTEN_OFF"}},
         {{"m1", "UNMATCHED"}, {"m2", "UNMATCHED"}, {"m3", "UNMATCHED"}}},
        {"an outgoing movement with the payment's symbol is never linked",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-10", -2000, "123"}, {"m2", "2025-03-10", 0, "123"}},
         0,
         {},
         {{"p1", "PENDING"}},
         {{"m1", "UNMATCHED"}, {"m2", "UNMATCHED"}}},
        {"an outgoing movement beside an incoming one: only the incoming settles",
         {{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "123"}},
         {{"m1", "2025-03-10", -10000, "123"}, {"m2", "2025-03-11", 10000, "123"}},
         1,
         {"m2>p1:10000"},
         {{"p1", "MATCHED"}},
         {{"m1", "UNMATCHED"}, {"m2", "MATCHED"}}},
    };
    // The cases reuse the ids p1 and m1, so leftovers of one would collide with the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Pool& p = pool();
        // Links name rows of the two other tables, so they are deleted before them.
        p.exec("DELETE FROM bank_transaction_matches");
        p.exec("DELETE FROM bank_transactions");
        p.exec("DELETE FROM payments");
        for (const auto& pay : c.payments)
            p.exec("INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES (?, ?, ?, ?, ?, ?)",
                   pay.id, pay.method, pay.amount, pay.timestamp, opt(pay.qr_status), opt(pay.vs));
        for (const auto& m : c.movements) {
            // Written out here instead of calling add(): a failed ASSERT_EQ in this place ends the
            // whole test, where inside the helper it would end only the helper.
            ASSERT_EQ(insert_bank_transactions(p, {movement(m.id, m.date, m.amount, opt(m.vs))}), 1);
            // Has to come before the matching, since the case of the ignored movement is about the
            // status a movement has when the run begins.
            p.exec("UPDATE bank_transactions SET matching_status = ? WHERE id = ?", m.status, m.id);
        }
        EXPECT_EQ(match_bank_transactions(p), c.matched);
        std::vector<std::string> got;
        for (const auto& [bt, pay, amount] : p.all<std::tuple<std::string, std::string, std::int64_t>>(
                 "SELECT bank_transaction_id, payment_id, amount FROM bank_transaction_matches ORDER BY 1, 2"))
            got.push_back(bt + ">" + pay + ":" + std::to_string(amount));
        // An exact comparison, so a link too many fails the case as well as a missing one.
        EXPECT_EQ(got, c.links);
        for (const auto& [id, status] : c.payment_statuses)
            EXPECT_EQ(p.one<std::string>("SELECT qr_status FROM payments WHERE id = ?", id), status) << id;
        for (const auto& [id, status] : c.movement_statuses)
            EXPECT_EQ(p.one<std::string>("SELECT matching_status FROM bank_transactions WHERE id = ?", id), status)
                << id;
    }
}

// The date is the same for all, so two movements built with equal arguments are the same movement
// in every term, and tests vary just the number, amount, symbol or account. A null account means
// that the statement named none.
NewBankTransaction of_account(std::string id, std::int64_t amount, const char* vs, const char* account) {
    NewBankTransaction t = movement(std::move(id), "2025-03-10", amount, opt(vs));
    t.account = opt(account);
    return t;
}

// A statement of two accounts may number a movement of each alike: each is its own, and a
// second reading of the statement, or of either account, stores neither again. The account is
// a column of the key, so no number's text stands in for another account's movement.
TEST_F(Store, AMovementIsKnownByItsIdAndItsAccount) {
    // The number 2001 stands under both accounts. If the id alone were the key, the second
    // movement would be dropped and the count would be 2.
    std::vector<NewBankTransaction> two{of_account("2001", 100, "1", "2900123456"),
                                        of_account("2001", 200, "2", "19000111"),
                                        of_account("2002", 300, "3", "19000111")};
    // Receives the movements the call really stored, in the order of the list. A call that stores
    // none leaves it empty, even if it held movements before.
    std::vector<NewBankTransaction> stored;
    EXPECT_EQ(insert_bank_transactions(pool(), two, &stored), 3);
    EXPECT_EQ(stored, two);
    using Row = std::tuple<std::string, std::int64_t, std::string>;
    // Reads the table anew at each call. Accounts sort as text, so "19000111" comes before
    // "2900123456" although the expected amounts then run 200, 100.
    const auto rows = [&] {
        return pool().all<Row>("SELECT id, amount, account FROM bank_transactions ORDER BY id, account");
    };
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"2001", 200, "19000111"}, {"2001", 100, "2900123456"}, {"2002", 300, "19000111"}}));
    EXPECT_EQ(insert_bank_transactions(pool(), two, &stored), 0);
    EXPECT_TRUE(stored.empty());

    // A number written as another account's key is a number like any other.
    EXPECT_EQ(insert_bank_transactions(pool(), {of_account("2001@19000111", 500, "5", "2900123456")}), 1);
    // The row just added has a number that spells out this movement's number and account; the real
    // movement must still be found under its own key.
    EXPECT_EQ(insert_bank_transactions(pool(), {of_account("2001", 200, "2", "19000111")}), 0);

    // Where no account is named, the same movement stored with its account is known; another
    // movement of the number is stored beside the accounts' ones.
    EXPECT_EQ(insert_bank_transactions(pool(), {of_account("2001", 100, "1", nullptr)}), 0);
    // Amount 700 and symbol 7 agree with neither account's movement 2001, so this one gets a row
    // without an account. Reading it a second time then finds that row.
    EXPECT_EQ(insert_bank_transactions(pool(), {of_account("2001", 700, "7", nullptr)}), 1);
    EXPECT_EQ(insert_bank_transactions(pool(), {of_account("2001", 700, "7", nullptr)}), 0);
    // Three from the first list, the number with the account written in it, and the 700 without an
    // account.
    EXPECT_EQ(rows().size(), 5u);
}

// Movements stored before statements' accounts were read have none. Only the same movement
// (date, amount, symbol and counter account) takes such a row over, with its links; another
// account's movement of that number is stored beside it and counted, and the stored one is
// never stored twice.
TEST_F(Store, MovementsStoredWithoutAnAccountAreTakenOverOnlyByTheSameMovement) {
    // The IBAN ends in 2900123456, the account that the shop's own movement is given further down.
    pool().exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456' WHERE id = 1");
    add({"p-shop", "QR", 40000, "2025-03-10T10:00:00Z", "PENDING", "55"});
    // Its symbol and amount are those of the other account's movement, so nothing but the account
    // can keep the two from being linked.
    add({"p-other", "QR", 99900, "2025-03-10T10:00:00Z", "PENDING", "77"});
    pool().exec(
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, sender_account, created_at) "
        "VALUES ('2001', '2025-03-10', 40000, 'CZK', '55', '123', '2025-03-10T12:00:00Z')");
    // A movement without an account counts as the shop's, so the old row settles p-shop. The link
    // made here is the one that must survive the takeover.
    EXPECT_EQ(match_bank_transactions(pool()), 1);

    // Another account's movement of the same number.
    NewBankTransaction other = of_account("2001", 99900, "77", "19000111");
    std::vector<NewBankTransaction> stored;
    EXPECT_EQ(insert_bank_transactions(pool(), {other}, &stored), 1);
    EXPECT_EQ(stored, std::vector<NewBankTransaction>{other});
    EXPECT_EQ(match_bank_transactions(pool()), 0) << "another account's money settles nothing";
    using Row = std::tuple<std::int64_t, std::string, std::string>;
    const auto rows = [&] {
        return pool().all<Row>(
            "SELECT amount, account, matching_status FROM bank_transactions WHERE id = '2001' ORDER BY account");
    };
    // The old row has an empty account, which sorts first. It stays as it was, although a movement
    // of the same number has been stored.
    EXPECT_EQ(rows(), (std::vector<Row>{{40000, "", "MATCHED"}, {99900, "19000111", "UNMATCHED"}}));

    // The shop's statement differing in any term is another movement; the same one takes the
    // row over, stores nothing and keeps the row's link.
    NewBankTransaction own = of_account("2001", 40000, "55", "2900123456");
    // The old row has this counter account, so it must be set here too; without it the movement
    // would differ in one term and take nothing over.
    own.sender_account = "123";
    // Each change alters one term of a fresh copy of the shop's movement, so every term is proved
    // to count by itself. The lambdas have different types, and std::function lets them share one
    // vector.
    for (const auto& [what, change] : std::vector<std::pair<const char*, std::function<void(NewBankTransaction&)>>>{
             {"amount", [](NewBankTransaction& t) { t.amount = 40001; }},
             {"date", [](NewBankTransaction& t) { t.date = *parse_date("2025-03-11"); }},
             {"symbol", [](NewBankTransaction& t) { t.vs = std::nullopt; }},
             {"counter account", [](NewBankTransaction& t) { t.sender_account = "124"; }}}) {
        SCOPED_TRACE(what);
        NewBankTransaction differing = own;
        change(differing);
        // Holds only if the round before removed its row. Otherwise the insert could find that row
        // and the round would prove nothing about the old one.
        ASSERT_EQ(pool().one<bool>("SELECT EXISTS (SELECT 1 FROM bank_transactions WHERE id = '2001' "
                                   "AND account = '2900123456')"),
                  false);
        EXPECT_EQ(insert_bank_transactions(pool(), {differing}), 1);
        // The old row, the other account's and the differing one.
        EXPECT_EQ(rows().size(), 3u);
        // Clears the way for the next round and for the real takeover, which must meet the old row
        // without a rival of the same number and account.
        pool().exec("DELETE FROM bank_transactions WHERE id = '2001' AND account = '2900123456'");
    }
    // The takeover returns 0 and reports nothing stored, though it changes the row's account: the
    // count is of new rows.
    EXPECT_EQ(insert_bank_transactions(pool(), {own}, &stored), 0);
    EXPECT_TRUE(stored.empty());
    // The row of 40000 has moved behind the other account's because it now has an account to sort
    // by, and it is still MATCHED.
    EXPECT_EQ(rows(), (std::vector<Row>{{99900, "19000111", "UNMATCHED"}, {40000, "2900123456", "MATCHED"}}));
    // The link names its movement by number and account, so it must have received the new account
    // along with the row.
    EXPECT_EQ(pool().one<std::string>("SELECT bank_transaction_id || '/' || bank_transaction_account || '>' || "
                                      "payment_id FROM bank_transaction_matches"),
              "2001/2900123456>p-shop");
    // After the takeover both movements are found by their full key, so reading both at once
    // stores nothing.
    EXPECT_EQ(insert_bank_transactions(pool(), {own, other}), 0);
    EXPECT_EQ(payment_status("p-shop"), "MATCHED");
    EXPECT_EQ(payment_status("p-other"), "PENDING");
}

// Three payments of equal amount and date differ only in symbol, and each has one movement on a
// different kind of account. Which links appear therefore depends on the account alone.
TEST_F(Store, OnlyTheShopsOwnAccountSettlesQrPayments) {
    struct Case {
        const char* what;
        // Null writes NULL into the settings, the case of a shop without an IBAN.
        const char* iban;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"the shop's account and movements of no named account settle",
         "CZ8620100000002900123456",
         {"own>p1:100", "unnamed>p3:100"}},
        {"an IBAN stored with spaces before IBANs were checked names the same account",
         "CZ86 2010 0000 0029 0012 3456",
         {"own>p1:100", "unnamed>p3:100"}},
        {"without an IBAN every account counts as the shop's",
         nullptr,
         {"other>p2:100", "own>p1:100", "unnamed>p3:100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pool().exec("DELETE FROM bank_transaction_matches");
        pool().exec("DELETE FROM bank_transactions");
        pool().exec("DELETE FROM payments");
        pool().exec("UPDATE settings SET merchant_iban = ? WHERE id = 1", opt(c.iban));
        // Six values fit only Payment, so the braces need no type name. The pointer from c_str()
        // belongs to a temporary that lives until the end of this statement, long enough for the
        // insert.
        for (const char* vs : {"1", "2", "3"})
            add({(std::string("p") + vs).c_str(), "QR", 100, "2025-03-10T10:00:00Z", "PENDING", vs});
        ASSERT_EQ(insert_bank_transactions(pool(), {of_account("own", 100, "1", "2900123456"),
                                                    of_account("other", 100, "2", "19000111"),
                                                    of_account("unnamed", 100, "3", nullptr)}),
                  3);
        match_bank_transactions(pool());
        // The links are compared as text in order, hence "other" before "own" before "unnamed" in
        // the expected lists.
        EXPECT_EQ(links(), c.links);
    }
}

// A QR refund is money the shop owes: a credit quoting its symbol and amount (a customer's
// typing slip, a transfer sent back) leaves it waiting and is itself left for the owner, while
// the sale's own symbol still settles the sale.
TEST_F(Store, MoneyComingInNeverPaysARefund) {
    // Writes the sale and its refunds as a batch of SQL; the constants used below must agree with
    // those rows.
    pool().with_connection([](db::Connection& c) { c.execute_batch(test_fixture::kQrSaleAndRefunds); });
    std::vector<NewBankTransaction> credits;
    // Each credit gets the refund's own id, so one id below looks up both the payment and the
    // movement. It quotes the refund's amount and symbol, leaving no other reason why it is not
    // linked.
    for (const auto& r : test_fixture::kRefunds) credits.push_back(movement(r.id, "2025-03-11", r.amount, r.vs));
    credits.push_back(movement("sale", "2025-03-11", test_fixture::kSale.amount, test_fixture::kSale.vs));
    ASSERT_EQ(insert_bank_transactions(pool(), credits), 4);
    // All four credits are offered and only the one for the sale counts.
    EXPECT_EQ(match_bank_transactions(pool()), 1);
    EXPECT_EQ(links(), std::vector<std::string>{"sale>sale-qr:50000"});
    EXPECT_EQ(payment_status("sale-qr"), "MATCHED");
    for (const auto& r : test_fixture::kRefunds) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(payment_status(r.id), "PENDING");
        EXPECT_EQ(movement_status(r.id), "UNMATCHED");
    }
    // A later run does not take them either.
    EXPECT_EQ(match_bank_transactions(pool()), 0);
}

// What the upgrade undid reaches the audit trail at the start-up, one entry a link naming the
// refund and the credit, and is not written twice.
TEST_F(Store, UndoneRefundMatchesAreWrittenToTheTrail) {
    // Declared before the trail, so it is destroyed after it: the pool is let go before the
    // directory with its file.
    test_support::TempDir dir;
    const db::PoolHandle trail = audit::init_audit_db(dir.path() / "audit.db");
    // The undone rows name refunds by id, and the entry's documentNumber has to come from
    // elsewhere, since the inserted rows hold none.
    pool().with_connection([](db::Connection& c) { c.execute_batch(test_fixture::kQrSaleAndRefunds); });
    pool().exec(
        "INSERT INTO bank_refund_matches_undone (match_id, payment_id, bank_transaction_id, bank_transaction_account, "
        "amount, payment_status, undone_at) VALUES ('m1', 'refund-qr', '9104', '', 3000, 'MATCHED', 'x'), "
        "('m2', 'free-qr', '9105', '2900123456', 2000, 'PARTIALLY_MATCHED', 'x')");
    EXPECT_EQ(audit::record_undone_refund_matches(pool(), trail), 2u);
    const auto details = trail->all<std::string>(
        "SELECT details_json FROM audit_logs WHERE action = 'BANK_REFUND_MATCH_UNDONE' ORDER BY sequence_number");
    // Compared as exact text, so key order matters too. Missing values are left out instead of
    // written as null: the first entry has no account because the stored one is empty, the second
    // has no documentNumber.
    EXPECT_EQ(details, (std::vector<std::string>{
                           R"({"amount":3000,"documentNumber":"V-1","paymentId":"refund-qr",)"
                           R"("previousQrStatus":"MATCHED","transactionId":"9104"})",
                           R"({"account":"2900123456","amount":2000,"paymentId":"free-qr",)"
                           R"("previousQrStatus":"PARTIALLY_MATCHED","transactionId":"9105"})",
                       }));
    // The rows are gone once written to the trail, which is why the second call finds nothing and
    // returns 0.
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM bank_refund_matches_undone"), 0);
    EXPECT_EQ(audit::record_undone_refund_matches(pool(), trail), 0u);
}

// Runs the matching after each new movement on the same payment, following it from waiting through
// partly matched to settled.
TEST_F(Store, ALaterRunMatchesOnlyNewMovements) {
    add(Payment{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "77"});
    // The type has to be named: four values would fit the first fields of Payment as well, and the
    // call to add() would be ambiguous.
    add(Movement{"m1", "2025-03-10", 6000, "77"});
    EXPECT_EQ(match_bank_transactions(pool()), 1);
    EXPECT_EQ(payment_status("p1"), "PARTIALLY_MATCHED");
    EXPECT_EQ(match_bank_transactions(pool()), 0) << "nothing new, nothing linked";

    add(Movement{"m2", "2025-03-12", 4000, "77"});
    // Counts only the new link, yet the payment is judged by all of them: 6000 from the first run
    // and 4000 now make 10000, so it is settled.
    EXPECT_EQ(match_bank_transactions(pool()), 1);
    EXPECT_EQ(links(), (std::vector<std::string>{"m1>p1:6000", "m2>p1:4000"}));
    EXPECT_EQ(payment_status("p1"), "MATCHED");
    EXPECT_EQ(movement_status("m2"), "MATCHED");

    // A settled payment takes no further transfer with its symbol.
    add(Movement{"m3", "2025-03-13", 4000, "77"});
    // The date and symbol fit, so only the settled status of the payment keeps this one out.
    EXPECT_EQ(match_bank_transactions(pool()), 0);
    EXPECT_EQ(movement_status("m3"), "UNMATCHED");
}

// Uses triggers to make one late step fail, then checks that the earlier steps of the same call
// are undone as well.
TEST_F(Store, AFailureInsideTheRunLeavesNothingOfIt) {
    add(Payment{"p1", "QR", 10000, "2025-03-10T10:00:00Z", "PENDING", "5"});
    add(Payment{"p2", "QR", 10000, "2025-03-10T11:00:00Z", "PENDING", "6"});
    // Both movements must be added before the trigger exists, because add() itself updates
    // matching_status and would be refused.
    add(Movement{"m1", "2025-03-10", 10000, "5"});
    add(Movement{"m2", "2025-03-10", 10000, "6"});
    // The last step of the run, the movements' statuses, is refused.
    pool().exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF matching_status ON bank_transactions "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // RAISE(ABORT) undoes just the refused statement in SQLite. The links and payment statuses
    // written before it disappear only if the whole run is one transaction.
    EXPECT_THROW(match_bank_transactions(pool()), AppError);
    EXPECT_TRUE(links().empty());
    EXPECT_EQ(payment_status("p1"), "PENDING");
    EXPECT_EQ(payment_status("p2"), "PENDING");

    pool().exec("DROP TRIGGER refuse");
    // With the trigger gone the same data gives both matches, so the failed run left nothing that
    // hinders a later one.
    EXPECT_EQ(match_bank_transactions(pool()), 2);

    // A store that fails keeps nothing of its list.
    pool().exec(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON bank_transactions WHEN NEW.id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The good movement stands ahead of the refused one, so its row would remain if the rows were
    // stored one by one without a common transaction.
    std::vector<NewBankTransaction> list{movement("ok", "2025-03-11", 1, {}), movement("bad", "2025-03-11", 1, {})};
    EXPECT_THROW(insert_bank_transactions(pool(), list), AppError);
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions WHERE id = 'ok'"), 0);
}

// Several threads store the same list and match it on one pool. How the work is divided among them
// is left open; the test checks the totals and that none of them fails.
TEST_F(Store, RunsAtOnceLinkNoPairTwiceAndAllFinish) {
    constexpr int kPayments = 150;
    for (int i = 0; i < kPayments; ++i) {
        // Symbols run from 1000 to 1149, one for each payment, so every movement fits exactly one
        // payment.
        const std::string id = "p" + std::to_string(i), vs = std::to_string(1000 + i);
        pool().exec(
            "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
            "VALUES (?, 'QR', 100, '2025-03-10T10:00:00Z', 'PENDING', ?)",
            id, vs);
    }
    std::vector<NewBankTransaction> list;
    for (int i = 0; i < kPayments; ++i)
        list.push_back(movement("m" + std::to_string(i), "2025-03-11", 100, std::to_string(1000 + i)));

    constexpr int kRuns = 4;
    // Sized before the threads start, one slot for each run. A thread writes only its own
    // elements, so no lock is needed.
    std::vector<std::int64_t> inserted(kRuns), matched(kRuns);
    std::vector<std::string> failures(kRuns);
    std::vector<std::thread> runs;
    // The index is captured by value, as the loop changes it while threads are running; the rest
    // is captured by reference and outlives them, because they are joined below.
    for (int r = 0; r < kRuns; ++r)
        runs.emplace_back([&, r] {
            // An exception that leaves a thread's function ends the program, so the error is kept
            // as text and reported by the main thread.
            try {
                inserted[r] = insert_bank_transactions(pool(), list);
                matched[r] = match_bank_transactions(pool());
            } catch (const AppError& e) {
                failures[r] = e.message();
            }
        });
    // The slots may be read only after every thread has been joined.
    for (auto& t : runs) t.join();
    std::int64_t inserted_total = 0, matched_total = 0;
    for (int r = 0; r < kRuns; ++r) {
        EXPECT_EQ(failures[r], "") << "run " << r;
        inserted_total += inserted[r];
        matched_total += matched[r];
    }
    // A movement is counted by the one run that stored it, so the four counts may be split in any
    // way, such as 150, 0, 0, 0, but add up to 150.
    EXPECT_EQ(inserted_total, kPayments);
    // A run may match movements another run stored, so its two counts need not agree; only the
    // sums do.
    EXPECT_EQ(matched_total, kPayments);
    // The sum could hide a pair written twice, so the table itself is counted as well.
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM bank_transaction_matches"), kPayments);
    EXPECT_EQ(pool().one<std::int64_t>("SELECT COUNT(*) FROM payments WHERE qr_status = 'MATCHED'"), kPayments);
}

}  // namespace
}  // namespace pos::bank
