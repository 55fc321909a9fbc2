// Document numbers: the series name and padding, counters that move only with the transaction
// that stores the document, and series told apart (or joined) by their names alone.
#include "closures/sequence.hpp"

#include <gtest/gtest.h>

#include "closures/test_fixture.hpp"

namespace pos::closures {
namespace {

using namespace testing;

// Compared with the whole error message below, so rewording it in the database layer fails the
// missing-row test.
constexpr const char* kSequenceNoRows = "no rows returned by a query that expected to return at least one row";

struct NumberCase {
    std::int64_t value;
    const char* expected;
};

class SequenceNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(SequenceNumberText, PadsToFourDigitsAndWritesLongerNumbersInFull) {
    EXPECT_EQ(sequence_number_text("C-DEV1-2026", GetParam().value), GetParam().expected);
}

// The values straddle the padding edge: 9999 just fills the four digits, 10000 is the first to
// outgrow them. The value goes into the test's name, so each value may be listed only once.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceNumberText,
                         ::testing::Values(NumberCase{1, "C-DEV1-2026-0001"}, NumberCase{12, "C-DEV1-2026-0012"},
                                           NumberCase{9999, "C-DEV1-2026-9999"}, NumberCase{10000, "C-DEV1-2026-10000"},
                                           NumberCase{1234567, "C-DEV1-2026-1234567"}),
                         [](const auto& info) { return "value_" + std::to_string(info.param.value); });

// Draws one number in a transaction of its own, which commits when the lambda returns. The next
// call therefore sees the advanced counter, unlike the draws made on a shared open transaction in
// the rollback test.
std::string number_in(TestApp& app, DocumentKind kind, const ClosureId& closure) {
    auto pool = app.db();
    return pool->transaction([&](db::Transaction& tx) { return next_sequence_number(tx, kind, closure); });
}

TEST(NextSequenceNumber, FirstShiftOfAPeriodAndTheNumbersAfterIt) {
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app, "2026");
    auto first = open_shift(app, user.id, period);
    EXPECT_EQ(first["sequenceNumber"], "C-DEV1-2026-0001");
    ASSERT_TRUE(close_shift(app, first["id"], user.id, 0).ok);
    EXPECT_EQ(open_shift(app, user.id, period)["sequenceNumber"], "C-DEV1-2026-0002");
    // Two shifts, two draws: the stored counter equals the last number handed out.
    EXPECT_EQ(counter(app, "C-DEV1-2026"), 2);
}

TEST(NextSequenceNumber, PastNineThousandNineHundredNinetyNineIsWrittenInFull) {
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app, "2026");
    // The name must match the key built from prefix C, device DEV1 and code 2026 exactly. Then
    // opening the shift takes the conflict branch and turns 9999 into 10000; with any other name a
    // fresh series would start at 0001.
    app.db()->exec("INSERT INTO sequences (name, value) VALUES ('C-DEV1-2026', 9999)");
    EXPECT_EQ(open_shift(app, user.id, period)["sequenceNumber"], "C-DEV1-2026-10000");
}

TEST(NextSequenceNumber, ARolledBackTransactionGivesTheNumberBack) {
    TestApp app;
    auto user = app.login_cashier();
    auto shift = open_shift(app, user.id, add_period(app));
    ClosureId closure(shift["id"].get<std::string>());
    auto pool = app.db();
    {
        auto tx = pool->begin();
        EXPECT_EQ(next_sequence_number(tx, DocumentKind::Sale, closure), "S-DEV1-2026-0001");
        // The second draw sees the first one's uncommitted increment because both share the
        // transaction.
        EXPECT_EQ(next_sequence_number(tx, DocumentKind::Sale, closure), "S-DEV1-2026-0002");
        tx.rollback();
    }
    {
        // Thrown out of the transaction's body, as a failed insert would.
        EXPECT_THROW(pool->transaction([&](db::Transaction& tx) {
            // The number is drawn before the insert fails, so there is an increment for the
            // rollback to undo.
            next_sequence_number(tx, DocumentKind::Sale, closure);
            tx.exec("INSERT INTO sales (id) VALUES ('incomplete')");
        }),
                     AppError);
    }
    // Neither transaction committed, so the series has no row at all and the counter reads as 0.
    // The next two draws then start again from 0001.
    EXPECT_EQ(counter(app, "S-DEV1-2026"), 0);
    EXPECT_EQ(number_in(app, DocumentKind::Sale, closure), "S-DEV1-2026-0001");
    EXPECT_EQ(number_in(app, DocumentKind::Sale, closure), "S-DEV1-2026-0002");
}

TEST(NextSequenceNumber, EachKindHasItsPrefixAndSeries) {
    TestApp app;
    auto user = app.login_cashier();
    auto shift = open_shift(app, user.id, add_period(app, "FY26"));
    ClosureId closure(shift["id"].get<std::string>());
    // The settings are read afresh at each draw, so the new codes apply at once to a shift opened
    // under the old ones. The shift's own number, already issued, stays in its old series.
    app.db()->exec(
        "UPDATE settings SET device_id = 'K2', sale_prefix = 'P', refund_prefix = 'V', "
        "cash_in_prefix = 'VK', cash_out_prefix = 'VY' WHERE id = 1");
    EXPECT_EQ(number_in(app, DocumentKind::Sale, closure), "P-K2-FY26-0001");
    EXPECT_EQ(number_in(app, DocumentKind::Refund, closure), "V-K2-FY26-0001");
    EXPECT_EQ(number_in(app, DocumentKind::CashIn, closure), "VK-K2-FY26-0001");
    EXPECT_EQ(number_in(app, DocumentKind::CashOut, closure), "VY-K2-FY26-0001");
    EXPECT_EQ(number_in(app, DocumentKind::CashIn, closure), "VK-K2-FY26-0002");
    // Equal prefixes make one series: the names alone tell series apart.
    app.db()->exec("UPDATE settings SET cash_out_prefix = 'VK' WHERE id = 1");
    // The two deposits left VK-K2-FY26 at 2, so this withdrawal takes 3. The VY series keeps its
    // single number.
    EXPECT_EQ(number_in(app, DocumentKind::CashOut, closure), "VK-K2-FY26-0003");
    // Changing back continues where the series stopped.
    app.db()->exec("UPDATE settings SET device_id = 'DEV1', sale_prefix = 'S' WHERE id = 1");
    // The device code is part of the key as well, so this pair names a series with no row yet and
    // starts at 1.
    EXPECT_EQ(number_in(app, DocumentKind::Sale, closure), "S-DEV1-FY26-0001");
    app.db()->exec("UPDATE settings SET device_id = 'K2', sale_prefix = 'P' WHERE id = 1");
    // The P-K2-FY26 row still holds 1 from the first sale, so the draw gives 2.
    EXPECT_EQ(number_in(app, DocumentKind::Sale, closure), "P-K2-FY26-0002");
}

// The key carries the period's code and not its id, so both shifts advance the same C-DEV1-2026
// row. Separate counters would issue 0001 twice under one name.
TEST(NextSequenceNumber, TwoPeriodsWithOneCodeContinueOneSeries) {
    TestApp app;
    auto user = app.login_cashier();
    auto a = add_period(app, "2026", "První", "CLOSED");
    auto b = add_period(app, "2026", "Druhý");
    auto first = open_shift(app, user.id, a);
    EXPECT_EQ(first["sequenceNumber"], "C-DEV1-2026-0001");
    ASSERT_TRUE(close_shift(app, first["id"], user.id, 0).ok);
    EXPECT_EQ(open_shift(app, user.id, b)["sequenceNumber"], "C-DEV1-2026-0002");
}

// Each case sets just one flag, so the failure can be traced to one read: drop_settings breaks the
// lookup of device and prefix, unknown_source the lookup of the period's code through the shift.
struct MissingCase {
    const char* label;
    bool drop_settings;
    bool unknown_source;
};

class NextSequenceNumberMissingRow : public ::testing::TestWithParam<MissingCase> {};

TEST_P(NextSequenceNumberMissingRow, FailsWithNoRowsAndLeavesEveryCounter) {
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app);
    auto shift = open_shift(app, user.id, period);
    // Deleted only after the shift is open, since opening it needs the settings row for its own
    // number.
    if (GetParam().drop_settings) app.db()->exec("DELETE FROM settings");
    auto pool = app.db();
    auto tx = pool->begin();
    try {
        if (GetParam().unknown_source) next_sequence_number(tx, DocumentKind::Sale, ClosureId("no-such-shift"));
        else next_sequence_number(tx, DocumentKind::Sale, ClosureId(shift["id"].get<std::string>()));
        // Records the failure without throwing, so the rollback and the count below still run.
        ADD_FAILURE() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), kSequenceNoRows);
    }
    tx.rollback();
    // Both lookups fail before the upsert is reached, so no sale series has been added beside the
    // one from opening the shift.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM sequences"), 1);  // the shift's own series only
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NextSequenceNumberMissingRow,
                         ::testing::Values(MissingCase{"no_settings_row", true, false},
                                           MissingCase{"unknown_shift", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pos::closures
