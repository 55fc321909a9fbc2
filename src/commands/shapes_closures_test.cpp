// Golden wire texts of the closure, cash movement and customer shapes.

#include <gtest/gtest.h>

#include "cash_movements/types.hpp"
#include "closures/types.hpp"
#include "commands/shapes_test.hpp"
#include "customers/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// ---- closures, cash movements, customers -------------------------------------------------------

TEST(Shapes, Closures) {
    using namespace closures;
    // This shared value is nested inside the XReportSummary golden below, so changing a member
    // here changes that text too. Its braces are filled by position: the first std::nullopt is
    // closedAt, the second closedBy and the last actualCash. ClosureDetail holds the cashier and
    // fiscal period as id and name pairs, where the plain Closure holds bare ids. The opening time
    // carries ".000" on purpose: the expected text ends in "08:00:00Z", with the zero fraction
    // gone.
    ClosureDetail open{ClosureId("z1"),
                       "Z26-000001",
                       ClosureStatus::Open,
                       at("2026-12-14T08:00:00.000Z"),
                       std::nullopt,
                       ref<UserId>("u1", "Jana"),
                       ref<FiscalPeriodId>("f1", "Rok 2026"),
                       std::nullopt,
                       1000,
                       std::nullopt};
    // Key order and explicit nulls are part of each expected text, so reordering members breaks a
    // golden even when the values stay equal. Zero and null are kept apart: the page item has
    // actualCash 0 but discrepancy null. The report figures agree with each other, 1000 starting +
    // 200 cash sales + 500 in - 200 out = 1500 expected, and 1450 - 1500 = -50, but they are
    // passed in ready-made rather than worked out by the shape. request_reads_as takes a second
    // text for inputs that are not written back unchanged, such as ".000Z" or absent keys.
    expect_goldens({
        reply("Closure open",
              Closure{ClosureId("z1"), "Z26-000001", ClosureStatus::Open, at("2026-12-14T08:00:00.000Z"), std::nullopt,
                      UserId("u1"), FiscalPeriodId("f1"), std::nullopt, 1000, std::nullopt},
              R"({"id":"z1","sequenceNumber":"Z26-000001","status":"OPEN","openedAt":"2026-12-14T08:00:00Z",)"
              R"("closedAt":null,"openedBy":"u1","fiscalPeriodId":"f1","closedBy":null,"startingCash":1000,)"
              R"("actualCash":null})"),
        reply("Closure closed",
              Closure{ClosureId("z1"), "Z26-000001", ClosureStatus::Closed, at("2026-12-14T08:00:00Z"),
                      at("2026-12-14T18:30:00Z"), UserId("u1"), FiscalPeriodId("f1"), UserId("u2"), 1000, 1500},
              R"({"id":"z1","sequenceNumber":"Z26-000001","status":"CLOSED","openedAt":"2026-12-14T08:00:00Z",)"
              R"("closedAt":"2026-12-14T18:30:00Z","openedBy":"u1","fiscalPeriodId":"f1","closedBy":"u2",)"
              R"("startingCash":1000,"actualCash":1500})"),
        reply("ClosurePage",
              ClosurePage{{ClosurePageItem{ClosureId("z1"), "Z26-000001", ClosureStatus::Open,
                                           at("2026-12-14T08:00:00Z"), std::nullopt, ref<UserId>("u1", "Jana"),
                                           ref<FiscalPeriodId>("f1", "Rok 2026"), std::nullopt, 1000, 0, std::nullopt}},
                          "2026-12-14T08:00:00Z|z1"},
              R"({"items":[{"id":"z1","sequenceNumber":"Z26-000001","status":"OPEN","openedAt":"2026-12-14T08:00:00Z",)"
              R"("closedAt":null,"openedBy":{"id":"u1","name":"Jana"},"fiscalPeriod":{"id":"f1","name":"Rok 2026"},)"
              R"("closedBy":null,"startingCash":1000,"actualCash":0,"discrepancy":null}],)"
              R"("nextCursor":"2026-12-14T08:00:00Z|z1"})"),
        reply("XReportSummary", XReportSummary{open, 200, PaymentsByMethod{200, 0, 0, 0, 0}, 500, 200, 1500},
              R"({"closure":{"id":"z1","sequenceNumber":"Z26-000001","status":"OPEN",)"
              R"("openedAt":"2026-12-14T08:00:00Z","closedAt":null,"openedBy":{"id":"u1","name":"Jana"},)"
              R"("fiscalPeriod":{"id":"f1","name":"Rok 2026"},"closedBy":null,"startingCash":1000,"actualCash":null},)"
              R"("totalSales":200,"paymentsByMethod":{"CASH":200,"CARD":0,"CREDIT":0,"QR":0,"VOUCHER":0},)"
              R"("cashIn":500,"cashOut":200,"expectedCash":1500})"),
        reply("DiscrepancyReportItem",
              DiscrepancyReportItem{ClosureId("z1"), "Z26-000001", at("2026-12-14T18:30:00Z"), UserId("u1"), "Jana",
                                    1500, 1450, -50},
              R"({"closureId":"z1","sequenceNumber":"Z26-000001","closedAt":"2026-12-14T18:30:00Z","cashierId":"u1",)"
              R"("cashierName":"Jana","expectedCash":1500,"actualCash":1450,"discrepancy":-50})"),
        request<CreateClosureDto>(
            "CreateClosureDto",
            R"({"openedAt":"2026-12-14T08:00:00Z","openedBy":"u1","fiscalPeriodId":"f1","startingCash":1000})"),
        request_reads_as<CreateClosureDto>(
            "CreateClosureDto with three zero fraction digits",
            R"({"openedAt":"2026-12-14T08:00:00.000Z","openedBy":"u1","fiscalPeriodId":"f1","startingCash":1000})",
            R"({"openedAt":"2026-12-14T08:00:00Z","openedBy":"u1","fiscalPeriodId":"f1","startingCash":1000})"),
        request<CloseClosureDto>("CloseClosureDto",
                                 R"({"closedAt":"2026-12-14T18:30:00Z","closedBy":"u1","actualCash":1500})"),
        request<ClosureSearchQuery>(
            "ClosureSearchQuery", R"({"query":"z26","dateFrom":null,"dateTo":"2026-12-31T23:59:59Z","cashier":"u1"})"),
        request_reads_as<ClosureSearchQuery>("ClosureSearchQuery with the date keys only",
                                             R"({"dateFrom":null,"dateTo":null})",
                                             R"({"query":null,"dateFrom":null,"dateTo":null,"cashier":null})"),
    });
    // Each input breaks one rule, so a single reason can be expected. The search query shows the
    // difference between null and absent: dateFrom may be null, yet leaving out the dateTo key is
    // refused, while query and cashier may be left out, as the date-keys-only golden above shows.
    // Empty text for closedAt is not taken as null either; it goes to the time reader, which runs
    // out of characters.
    expect_refusals({
        {"CreateClosureDto without startingCash",
         reason<CreateClosureDto>(R"({"openedAt":"2026-12-14T08:00:00Z","openedBy":"u","fiscalPeriodId":"f"})"),
         "missing field `startingCash`"},
        {"CloseClosureDto closedAt empty", reason<CloseClosureDto>(R"({"closedAt":"","closedBy":"u","actualCash":1})"),
         "premature end of input"},
        {"ClosureSearchQuery without dateTo", reason<ClosureSearchQuery>(R"({"dateFrom":null})"),
         "missing field `dateTo`"},
    });
}

// Amounts stay positive in both directions here, 500 for an IN and 200 for an OUT, so the type key
// alone tells a reader which way the cash moved. The goldens pin the accepted texts first, and the
// refusals then pin how strictly the type names and date keys are read.
TEST(Shapes, CashMovements) {
    using namespace cash_movements;
    // The time 09:00:00.100Z is written as 09:00:00.1Z, since trailing zeros of the fraction are
    // dropped and not just whole zero fractions. A movement carries bare cashierId and closureId,
    // while a page item carries cashier and closure as id and name pairs, with the closure's
    // sequence number as its name. Czech letters are expected unescaped, so this source must stay
    // in UTF-8. An absent movementType reads as null, like query and cashier.
    expect_goldens({
        reply("CashMovement",
              CashMovement{CashMovementId("m1"), "VK26-000001", CashMovementType::In, 500, "Rozměna",
                           at("2026-12-14T09:00:00.100Z"), UserId("u1"), ClosureId("z1")},
              R"({"id":"m1","sequenceNumber":"VK26-000001","type":"IN","amount":500,"note":"Rozměna",)"
              R"("timestamp":"2026-12-14T09:00:00.1Z","cashierId":"u1","closureId":"z1"})"),
        reply("CashMovementPage",
              CashMovementPage{{CashMovementPageItem{CashMovementId("m2"), "VY26-000001", CashMovementType::Out, 200,
                                                     "Nákup", at("2026-12-14T10:00:00Z"), ref<UserId>("u1", "Jana"),
                                                     ref<ClosureId>("z1", "Z26-000001")}},
                               std::nullopt},
              R"({"items":[{"id":"m2","sequenceNumber":"VY26-000001","type":"OUT","amount":200,"note":"Nákup",)"
              R"("timestamp":"2026-12-14T10:00:00Z","cashier":{"id":"u1","name":"Jana"},)"
              R"("closure":{"id":"z1","name":"Z26-000001"}}],"nextCursor":null})"),
        request<CreateCashMovementDto>(
            "CreateCashMovementDto", R"({"type":"OUT","amount":200,"note":"Nákup","timestamp":"2026-12-14T10:00:00Z",)"
                                     R"("cashierId":"u1","closureId":"z1"})"),
        request<CashMovementSearchQuery>("CashMovementSearchQuery",
                                         R"({"query":"nákup","dateFrom":"2026-12-01T00:00:00Z","dateTo":null,)"
                                         R"("cashier":null,"movementType":"IN"})"),
        request_reads_as<CashMovementSearchQuery>(
            "CashMovementSearchQuery with the date keys only", R"({"dateFrom":null,"dateTo":null})",
            R"({"query":null,"dateFrom":null,"dateTo":null,"cashier":null,"movementType":null})"),
    });
    // Variant names are matched by exact case, so "in" is refused although "IN" is valid. An empty
    // movementType is an unknown variant, not a missing filter; a caller without a filter has to
    // send null or leave the key out. With two variants the reason joins them with "or", whereas
    // longer lists elsewhere in these tests begin with "one of". The last case leaves out
    // dateFrom, the counterpart of the closure query that lacks dateTo.
    expect_refusals({
        {"CreateCashMovementDto type in",
         reason<CreateCashMovementDto>(R"({"type":"in","amount":1,"note":"n","timestamp":"2026-12-14T10:00:00Z",)"
                                       R"("cashierId":"u","closureId":"z"})"),
         "unknown variant `in`, expected `IN` or `OUT`"},
        {"CashMovementSearchQuery movementType empty",
         reason<CashMovementSearchQuery>(R"({"dateFrom":null,"dateTo":null,"movementType":""})"),
         "unknown variant ``, expected `IN` or `OUT`"},
        {"CashMovementSearchQuery without dateFrom", reason<CashMovementSearchQuery>(R"({"dateTo":null})"),
         "missing field `dateFrom`"},
    });
}

// Credit is a signed amount in this group: redeeming 50 units of 100 is written as -5000, with the
// minus sign kept next to the REDEEM type, while a balance such as 25000 is positive. The sign and
// the type are separate values given by the caller, so a change to one does not adjust the other.
TEST(Shapes, Customers) {
    using namespace customers;
    // The first customer leaves out each nullable text to show that it is written as null and not
    // dropped, next to a creditBalance of 0 that stays a number. The cursor "12" is text here,
    // unlike the time and id pair used for closures, so clients cannot rely on one cursor format.
    // In an update, absent givenName, email and phone read as null, so after reading, an absent
    // key and an explicit null look the same.
    expect_goldens({
        reply("Customer with a family name only",
              Customer{CustomerId("c1"), std::nullopt, "Nová", std::nullopt, std::nullopt, false, 0},
              R"({"id":"c1","givenName":null,"familyName":"Nová","email":null,"phone":null,"isArchived":false,)"
              R"("creditBalance":0})"),
        reply("CustomerSearch",
              CustomerSearch{
                  {CustomerSearchItem{CustomerId("c2"), "Jana", "Nová", "jana@example.cz", "+420777000111", 25000}},
                  "12"},
              R"({"items":[{"id":"c2","givenName":"Jana","familyName":"Nová","email":"jana@example.cz",)"
              R"("phone":"+420777000111","creditBalance":25000}],"nextCursor":"12"})"),
        reply("CustomerNote",
              CustomerNote{CustomerNoteId("n1"), ref<UserId>("u1", "Jana"), "Alergie na ořechy", "warning",
                           at("2026-12-14T10:00:00Z"), at("2026-12-14T10:00:00Z")},
              R"({"id":"n1","author":{"id":"u1","name":"Jana"},"content":"Alergie na ořechy","severity":"warning",)"
              R"("createdAt":"2026-12-14T10:00:00Z","updatedAt":"2026-12-14T10:00:00Z"})"),
        reply("CreditTransaction",
              CreditTransaction{CreditTransactionId("x1"), -5000, CreditTransactionType::Redeem, std::nullopt,
                                at("2026-12-14T10:00:00Z"), ref<UserId>("u1", "Jana")},
              R"({"id":"x1","amount":-5000,"txType":"REDEEM","note":null,"createdAt":"2026-12-14T10:00:00Z",)"
              R"("createdBy":{"id":"u1","name":"Jana"}})"),
        request<CreateCustomerDto>("CreateCustomerDto",
                                   R"({"givenName":"Jana","familyName":"Nová","email":null,"phone":"+420",)"
                                   R"("legalDocumentId":"l1"})"),
        request_reads_as<UpdateCustomerDto>("UpdateCustomerDto with familyName only", R"({"familyName":"Nová"})",
                                            R"({"givenName":null,"familyName":"Nová","email":null,"phone":null})"),
    });
    // The create input also lacks givenName, email and phone, yet the reason names
    // legalDocumentId, so those three are optional and the document id is not. The number 5 for
    // email is refused rather than turned into the text "5"; nullable means text or null, nothing
    // else.
    expect_refusals({
        {"CreateCustomerDto without legalDocumentId", reason<CreateCustomerDto>(R"({"familyName":"N"})"),
         "missing field `legalDocumentId`"},
        {"UpdateCustomerDto email as number", reason<UpdateCustomerDto>(R"({"email":5})"),
         "invalid type: integer `5`, expected a string"},
    });
}

}  // namespace
}  // namespace pos
