// Payment rows on a migrated database: the columns each insert fills, the variable symbol with
// its redraws and their bound, and what the table itself refuses.
#include <chrono>
#include <deque>
#include <string>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "db/db.hpp"
#include "payments/queries.hpp"
#include "support/temp_db.hpp"

namespace pos::payments {
namespace {

using namespace std::chrono;
using test_support::TempDb;
using ::testing::EndsWith;
using ::testing::HasSubstr;

Time at(year_month_day day, hours h, minutes m) { return Time(sys_days(day) + h + m, 0); }

// A clock stopped at `when` and draws taken from a list, counted.
struct Fixed {
    // The lambdas of source() read these fields through `this`, so a test may move the clock
    // between inserts, and the object must outlive the source it hands out.
    Time when;
    std::deque<std::uint32_t> draws;
    int drawn = 0;
    SymbolSource source() {
        return {[this] { return when; },
                [this] {
                    ++drawn;
                    // An empty list draws 0 without end, which the full-day test relies on to
                    // clash at each draw.
                    if (draws.empty()) return std::uint32_t{0};
                    auto n = draws.front();
                    draws.pop_front();
                    return n;
                }};
    }
};

using Row = std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>, std::optional<std::string>,
                       std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                       std::optional<std::string>>;

// Tests pick columns by their place in this select: 4 is qr_status, 5 is vs and 6 is
// parent_payment_id. A new column belongs at the end, in both the select and the tuple type.
Row row(const TempDb& db, const std::string& id) {
    return db.pool()->one<Row>(
        "SELECT method, amount, timestamp, voucher_id, qr_status, vs, parent_payment_id, terminal_status, external_id "
        "FROM payments WHERE id = ?",
        id);
}

const Time kTen = at(2026y / April / 1, 10h, 0min);

// The marker text for no error matches none of the expected messages, so an insert that succeeds
// unexpectedly fails the test.
std::string db_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(VariableSymbol, IsTheUtcDateAndFourDrawnDigits) {
    TempDb db;
    auto c = db.pool()->acquire();
    // The clock says 31 December while the payment's own time is 1 April: the symbol's 261231
    // follows the clock, and the draw of 7 is padded to 0007.
    Fixed clock{at(2026y / December / 31, 23h, 30min), {7}};
    insert_payment(*c, PaymentId("q1"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt, clock.source());
    EXPECT_EQ(std::get<5>(row(db, "q1")), "2612310007");
    EXPECT_EQ(std::get<4>(row(db, "q1")), "PENDING");

    // The date is that of UTC whatever offset the clock's reading carries.
    Fixed local{Time(sys_days(2027y / January / 1) + 0h + 30min - 60min, 0, 60), {9999}};
    // The clock's instant is 23:30 UTC on 31 December, shown at an offset of 60 minutes as 00:30
    // on 1 January; the symbol must still begin with 261231. The status given here replaces the
    // default PENDING.
    insert_payment(*c, PaymentId("q2"), PaymentMethod::Qr, 100, kTen, std::nullopt, QrStatus::Matched, local.source());
    EXPECT_EQ(std::get<5>(row(db, "q2")), "2612319999");
    EXPECT_EQ(std::get<4>(row(db, "q2")), "MATCHED");
}

TEST(VariableSymbol, TheSecureDrawStaysWithinFourDigits) {
    for (int i = 0; i < 2000; ++i) ASSERT_LT(draw_symbol_number(), 10000u);
    TempDb db;
    auto c = db.pool()->acquire();
    // No source is passed, so the real clock and draw are used; only the shape of the symbol can
    // be checked, not its value.
    insert_payment(*c, PaymentId("q"), PaymentMethod::Qr, 1, kTen, std::nullopt, std::nullopt);
    auto vs = std::get<5>(row(db, "q")).value();
    EXPECT_EQ(vs.size(), 10u);
    EXPECT_EQ(vs.find_first_not_of("0123456789"), std::string::npos) << vs;
}

TEST(VariableSymbol, ATakenSymbolIsDrawnAgainAnIdClashIsNot) {
    TempDb db;
    auto c = db.pool()->acquire();
    Fixed first{kTen, {5}};
    insert_payment(*c, PaymentId("q1"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt, first.source());

    // The symbol 2604010005 is taken by q1, so the two draws of 5 both clash and the third, 6, is
    // free.
    Fixed clash{kTen, {5, 5, 6}};
    insert_payment(*c, PaymentId("q2"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt, clash.source());
    EXPECT_EQ(clash.drawn, 3);
    EXPECT_EQ(std::get<5>(row(db, "q2")), "2604010006");

    // 42 is a free number, so the clash is on the id alone, and the single draw shows that no
    // retry followed.
    Fixed same_id{kTen, {42}};
    EXPECT_THAT(db_error([&] {
                    insert_payment(*c, PaymentId("q1"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt,
                                   same_id.source());
                }),
                HasSubstr("UNIQUE constraint failed: payments.id"));
    EXPECT_EQ(same_id.drawn, 1);
}

TEST(VariableSymbol, AFullDayFailsAfterTheBound) {
    TempDb db;
    // Takes all 10,000 symbols of the day, 2604010000 to 2604019999, so no draw can succeed.
    db.pool()->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO payments (id, method, amount, timestamp, vs, qr_status) "
        "SELECT 'd' || i, 'QR', 1, '2026-04-01T09:00:00Z', printf('260401%04d', i), 'PENDING' FROM n");
    auto c = db.pool()->acquire();
    Fixed clock{kTen, {}};
    EXPECT_THAT(db_error([&] {
                    insert_payment(*c, PaymentId("late"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt,
                                   clock.source());
                }),
                EndsWith("UNIQUE constraint failed: payments.vs"));
    // The last clash is passed on once the bound is reached, and the repeated tries leave no row
    // behind.
    EXPECT_EQ(clock.drawn, kMaxSymbolDraws);
    EXPECT_EQ(db.pool()->one<std::int64_t>("SELECT COUNT(*) FROM payments WHERE id = 'late'"), 0);
    // The next day has its symbols free.
    clock.when = at(2026y / April / 2, 0h, 0min);
    // Drawing 0 again now gives 2604020000, which is free. The payment's own time is still 1
    // April, so the clock alone decides the symbol's day.
    insert_payment(*c, PaymentId("late"), PaymentMethod::Qr, 100, kTen, std::nullopt, std::nullopt, clock.source());
    EXPECT_EQ(std::get<5>(row(db, "late")), "2604020000");
}

TEST(Payments, EachMethodFillsItsOwnColumns) {
    TempDb db;
    auto c = db.pool()->acquire();
    // A voucher for the VOUCHER rows to name.
    c->exec("PRAGMA foreign_keys = OFF");
    // The product and the sale item it names do not exist, so this insert needs foreign keys off.
    c->exec(
        "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
        "status, created_at) VALUES ('v1', 'ABCDEFGH', 'p', 'si', 500, 500, 'ACTIVE', '2026-01-01T00:00:00Z')");
    // Back on before the payments: the refusal of the unknown voucher below depends on it.
    c->exec("PRAGMA foreign_keys = ON");

    // The constructor takes the UTC instant and the offset in minutes: 10:00 with 120 minutes is
    // written as 12:00:00.5+02:00.
    const Time offset_time = Time(sys_days(2026y / April / 1) + 10h, 500'000'000, 120);
    insert_payment(*c, PaymentId("cash"), PaymentMethod::Cash, 100, offset_time, std::nullopt, std::nullopt);
    insert_payment(*c, PaymentId("card"), PaymentMethod::Card, 200, kTen, std::nullopt, std::nullopt);
    // A negative amount is stored as given; the insert checks no sign, so a caller that must
    // refuse one does so beforehand.
    insert_payment(*c, PaymentId("credit"), PaymentMethod::Credit, -300, kTen, std::nullopt, std::nullopt);
    insert_payment(*c, PaymentId("voucher"), PaymentMethod::Voucher, 400, kTen, VoucherId("v1"), std::nullopt);
    insert_card_payment(*c, PaymentId("terminal"), 500, kTen, TerminalStatus::Pending, "tr_1");

    using O = std::optional<std::string>;
    const O no;
    EXPECT_EQ(row(db, "cash"), Row("CASH", 100, "2026-04-01T12:00:00.5+02:00", no, no, no, no, no, no));
    EXPECT_EQ(row(db, "card"), Row("CARD", 200, "2026-04-01T10:00:00Z", no, no, no, no, no, no));
    EXPECT_EQ(row(db, "credit"), Row("CREDIT", -300, "2026-04-01T10:00:00Z", no, no, no, no, no, no));
    EXPECT_EQ(row(db, "voucher"), Row("VOUCHER", 400, "2026-04-01T10:00:00Z", O("v1"), no, no, no, no, no));
    EXPECT_EQ(row(db, "terminal"), Row("CARD", 500, "2026-04-01T10:00:00Z", no, no, no, no, O("PENDING"), O("tr_1")));

    // Leaving out the voucher is caught by the table's CHECK, naming an unknown one by the foreign
    // key; the insert itself checks neither.
    EXPECT_THAT(db_error([&] {
                    insert_payment(*c, PaymentId("v0"), PaymentMethod::Voucher, 1, kTen, std::nullopt, std::nullopt);
                }),
                HasSubstr("CHECK constraint failed"));
    EXPECT_THAT(db_error([&] {
                    insert_payment(*c, PaymentId("v2"), PaymentMethod::Voucher, 1, kTen, VoucherId("nope"),
                                   std::nullopt);
                }),
                HasSubstr("FOREIGN KEY constraint failed"));
    EXPECT_EQ(db.pool()->one<std::int64_t>("SELECT COUNT(*) FROM payments"), 5);
}

TEST(Payments, RefundsNameTheirParentUntilItGoes) {
    TempDb db;
    auto c = db.pool()->acquire();
    // The first draw goes to orig as 2604010001, the second to the refund r-qr as 2604010002; the
    // cash, card and credit rows draw nothing.
    Fixed clock{kTen, {1, 2}};
    insert_payment(*c, PaymentId("orig"), PaymentMethod::Qr, 1000, kTen, std::nullopt, std::nullopt, clock.source());
    insert_payment(*c, PaymentId("card"), PaymentMethod::Card, 1000, kTen, std::nullopt, std::nullopt);

    insert_refund_payment(*c, PaymentId("r-cash"), PaymentMethod::Cash, 300, {.parent_payment_id = PaymentId("orig")},
                          clock.source());
    insert_refund_payment(
        *c, PaymentId("r-card"), PaymentMethod::Card, 200,
        {.parent_payment_id = PaymentId("card"), .terminal_status = TerminalStatus::Paid, .external_id = "tr_9"},
        clock.source());
    // The status and external id given here must not reach the row, since they are kept for card
    // refunds only.
    insert_refund_payment(*c, PaymentId("r-credit"), PaymentMethod::Credit, 100,
                          {.terminal_status = TerminalStatus::Paid, .external_id = "ignored"}, clock.source());
    // No symbol given: a fresh one of the day; one given is stored as it stands.
    insert_refund_payment(*c, PaymentId("r-qr"), PaymentMethod::Qr, 50,
                          {.parent_payment_id = PaymentId("orig"), .iban = "CZ65", .message = "Vratka"},
                          clock.source());
    // Three digits show that a given symbol is not checked for the form of a drawn one.
    insert_refund_payment(*c, PaymentId("r-qr2"), PaymentMethod::Qr, 50, {.vs = "123"}, clock.source());

    using O = std::optional<std::string>;
    const O no;
    EXPECT_EQ(row(db, "r-cash"), Row("CASH", 300, "2026-04-01T10:00:00Z", no, no, no, O("orig"), no, no));
    EXPECT_EQ(row(db, "r-card"), Row("CARD", 200, "2026-04-01T10:00:00Z", no, no, no, O("card"), O("PAID"), O("tr_9")));
    EXPECT_EQ(row(db, "r-credit"), Row("CREDIT", 100, "2026-04-01T10:00:00Z", no, no, no, no, no, no));
    EXPECT_EQ(row(db, "r-qr"),
              Row("QR", 50, "2026-04-01T10:00:00Z", no, O("PENDING"), O("2604010002"), O("orig"), no, no));
    using IbanMessage = std::tuple<O, O>;
    EXPECT_EQ(db.pool()->one<IbanMessage>("SELECT iban, message FROM payments WHERE id = 'r-qr'"),
              IbanMessage(O("CZ65"), O("Vratka")));
    EXPECT_EQ(std::get<5>(row(db, "r-qr2")), "123");

    // A given symbol that is taken is refused without a draw.
    const int drawn = clock.drawn;
    // 2604010001 belongs to orig. A retry would replace the caller's symbol, so the clash comes
    // back at once and the draw count stands still.
    EXPECT_THAT(db_error([&] {
                    insert_refund_payment(*c, PaymentId("r-qr3"), PaymentMethod::Qr, 50, {.vs = "2604010001"},
                                          clock.source());
                }),
                EndsWith("UNIQUE constraint failed: payments.vs"));
    EXPECT_EQ(clock.drawn, drawn);

    // Removing the parent empties the reference in its refunds but leaves their rows in place.
    c->exec("DELETE FROM payments WHERE id = 'orig'");
    EXPECT_EQ(std::get<6>(row(db, "r-cash")), std::nullopt);
    EXPECT_EQ(std::get<6>(row(db, "r-qr")), std::nullopt);
}

TEST(Payments, ACreditPaymentNeedsTheCartsCustomer) {
    // The customer passes through unchanged; the function looks at presence only, not at whether
    // such a customer exists.
    EXPECT_EQ(require_credit_customer(CustomerId("c1")), CustomerId("c1"));
    try {
        require_credit_customer(std::nullopt);
        FAIL() << "no refusal";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Validation);
        EXPECT_EQ(e.message(), "Platba kreditem vyžaduje přiřazeného zákazníka.");
    }
}

}  // namespace
}  // namespace pos::payments
