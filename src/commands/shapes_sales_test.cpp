// Golden wire texts of the sale and voucher shapes.

#include <gtest/gtest.h>

#include "commands/shapes_test.hpp"
#include "sales/types.hpp"
#include "vouchers/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// ---- sales and vouchers ----------------------------------------------------------------------

TEST(Shapes, Sales) {
    using namespace sales;
    // The sale holds each of the three item kinds and five payment kinds used here, so one golden
    // covers their tags and extra keys. The allocated amounts add up to the total: 1000 + 200 + 50
    // + 150 + 100 = 1500, with the cash row taking 2000 and allocating 1000 of it. Item lines come
    // to 100 + 3 x 50 + 500 = 750, so totalAmount is a given value, not a sum of items. Mind the
    // positional braces: a product item has its product id before the name, a voucher item after
    // it.
    SaleDetail sale{
        .id = SaleId("s1"),
        .sequenceNumber = "P26-000001",
        .timestamp = at("2026-12-14T10:00:00.120Z"),
        .totalAmount = 1500,
        .transactionType = TransactionType::Sale,
        .parentSale = std::nullopt,
        .cashier = ref<UserId>("u1", "Jana"),
        .closure = ref<ClosureId>("z1", "Z26-000001"),
        .notes = std::nullopt,
        .childSales = {SaleRef{SaleId("s2"), "V26-000001", TransactionType::Refund}},
        .customer = std::nullopt,
        .items = {SaleItem{SaleItemProduct{SaleItemId("i1"), SaleId("s1"), ProductId("p1"), "Káva", 1, 100, 21}},
                  SaleItem{SaleItemManual{SaleItemId("i2"), SaleId("s1"), "Oprava", 3, 50, 21}},
                  SaleItem{SaleItemVoucher{SaleItemId("i3"), SaleId("s1"), "Poukaz", ProductId("p4"), 1, 500, 0}}},
        .payments = {SalePaymentDetail{
                         SalePaymentCash{PaymentId("y1"), 2000, 1000, at("2026-12-14T09:59:00Z"), PaymentId("y0")}},
                     SalePaymentDetail{SalePaymentCard{PaymentId("y2"), 200, 200, at("2026-12-14T09:59:30.000Z"),
                                                       std::nullopt, "tr_1", std::nullopt, TerminalStatus::Paid}},
                     SalePaymentDetail{
                         SalePaymentCredit{PaymentId("y3"), 50, 50, at("2026-12-14T09:59:00Z"), std::nullopt}},
                     SalePaymentDetail{SalePaymentQr{PaymentId("y4"), 150, 150, at("2026-12-14T09:59:00Z"),
                                                     std::nullopt, QrStatus::Pending, "2026001", 0}},
                     SalePaymentDetail{SalePaymentVoucher{PaymentId("y5"), 100, 100, at("2026-12-14T09:59:00Z"),
                                                          std::nullopt, VoucherId("v0")}}},
        .issuedVouchers = {SaleIssuedVoucher{"v1", "AB12CD34", "Poukaz", 500, 500, 0, VoucherStatus::Active}},
    };
    // This is the other end of the link in the sale above: s1 lists s2 among its childSales, and
    // s2 names s1 as parentSale, with the sale's sequence number as the name. It fills what the
    // sale leaves null, namely parentSale, notes and customer, and leaves the lists empty, so the
    // two values together show both states of these members. The total is negative, -100, because
    // the sign is stored in the amount as well as implied by the REFUND type.
    SaleDetail refund{
        .id = SaleId("s2"),
        .sequenceNumber = "V26-000001",
        .timestamp = at("2026-12-14T11:00:00Z"),
        .totalAmount = -100,
        .transactionType = TransactionType::Refund,
        .parentSale = ref<SaleId>("s1", "P26-000001"),
        .cashier = ref<UserId>("u1", "Jana"),
        .closure = ref<ClosureId>("z1", "Z26-000001"),
        .notes = "Částečná reklamace z účtenky",
        .childSales = {},
        .customer = ref<CustomerId>("c1", "Nová"),
        .items = {},
        .payments = {},
        .issuedVouchers = {},
    };
    // Quantities and tax rates are floating point and gain a fraction, 3 as 3.0 and 0 as 0.0,
    // while money stays a bare integer; totalItems follows the quantity rule, so its 0 becomes
    // 0.0. Items are tagged by "itemType" and payments by "method", each written ahead of the
    // other keys. Keys of one payment kind do not appear on others: a card without a message still
    // writes "message":null, but a credit payment has no such key. Empty lists are written as [],
    // not null. Fractions are trimmed, .120Z to .12Z and .000Z to plain Z.
    expect_goldens({
        reply("SaleDetail sale", sale,
              R"({"id":"s1","sequenceNumber":"P26-000001","timestamp":"2026-12-14T10:00:00.12Z","totalAmount":1500,)"
              R"("transactionType":"SALE","parentSale":null,"cashier":{"id":"u1","name":"Jana"},)"
              R"("closure":{"id":"z1","name":"Z26-000001"},"notes":null,)"
              R"("childSales":[{"id":"s2","sequenceNumber":"V26-000001","transactionType":"REFUND"}],)"
              R"("customer":null,"items":[)"
              R"({"itemType":"PRODUCT","id":"i1","saleId":"s1","productId":"p1","name":"Káva","quantity":1.0,)"
              R"("unitPriceGross":100,"taxRate":21.0},)"
              R"({"itemType":"MANUAL","id":"i2","saleId":"s1","name":"Oprava","quantity":3.0,"unitPriceGross":50,)"
              R"("taxRate":21.0},)"
              R"({"itemType":"VOUCHER","id":"i3","saleId":"s1","name":"Poukaz","productId":"p4","quantity":1.0,)"
              R"("unitPriceGross":500,"taxRate":0.0}],"payments":[)"
              R"({"method":"CASH","id":"y1","amount":2000,"allocatedAmount":1000,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("parentPaymentId":"y0"},)"
              R"({"method":"CARD","id":"y2","amount":200,"allocatedAmount":200,"timestamp":"2026-12-14T09:59:30Z",)"
              R"("parentPaymentId":null,"externalId":"tr_1","message":null,"terminalStatus":"PAID"},)"
              R"({"method":"CREDIT","id":"y3","amount":50,"allocatedAmount":50,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("parentPaymentId":null},)"
              R"({"method":"QR","id":"y4","amount":150,"allocatedAmount":150,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("parentPaymentId":null,"qrStatus":"PENDING","vs":"2026001","reversedAmount":0},)"
              R"({"method":"VOUCHER","id":"y5","amount":100,"allocatedAmount":100,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("parentPaymentId":null,"voucherId":"v0"}],)"
              R"("issuedVouchers":[{"id":"v1","code":"AB12CD34","name":"Poukaz","initialValue":500,)"
              R"("remainingValue":500,"taxRate":0.0,"status":"ACTIVE"}]})"),
        reply("SaleDetail refund", refund,
              R"({"id":"s2","sequenceNumber":"V26-000001","timestamp":"2026-12-14T11:00:00Z","totalAmount":-100,)"
              R"("transactionType":"REFUND","parentSale":{"id":"s1","name":"P26-000001"},)"
              R"("cashier":{"id":"u1","name":"Jana"},"closure":{"id":"z1","name":"Z26-000001"},)"
              R"("notes":"Částečná reklamace z účtenky","childSales":[],"customer":{"id":"c1","name":"Nová"},)"
              R"("items":[],"payments":[],"issuedVouchers":[]})"),
        reply("SaleSearch",
              SaleSearch{
                  {SaleSearchItem{SaleId("s1"), "P26-000001", at("2026-12-14T10:00:00Z"), 1500, TransactionType::Sale,
                                  ref<UserId>("u1", "Jana"), ref<ClosureId>("z1", "Z26-000001"), std::nullopt, 0}},
                  "2026-12-14T10:00:00Z|s1"},
              R"({"items":[{"id":"s1","sequenceNumber":"P26-000001","timestamp":"2026-12-14T10:00:00Z",)"
              R"("totalAmount":1500,"transactionType":"SALE","cashier":{"id":"u1","name":"Jana"},)"
              R"("closure":{"id":"z1","name":"Z26-000001"},"customer":null,"totalItems":0.0}],)"
              R"("nextCursor":"2026-12-14T10:00:00Z|s1"})"),
        reply("TaxReportItem", TaxReportItem{21, 150}, R"({"taxRate":21.0,"grossAmount":150})"),
        request<SaleSearchQuery>("SaleSearchQuery",
                                 R"({"query":"z26","dateFrom":"2026-12-01T00:00:00Z","dateTo":"2027-01-01T00:00:00Z",)"
                                 R"("cashier":"u1","customer":null})"),
        request_reads_as<SaleSearchQuery>(
            "SaleSearchQuery with the date keys only", R"({"dateFrom":null,"dateTo":null})",
            R"({"query":null,"dateFrom":null,"dateTo":null,"cashier":null,"customer":null})"),
    });
    // Both date keys have to be present, even though null is a valid value for them, so a client
    // without a date filter must still send them. An empty dateTo is handed to the time reader and
    // fails there instead of counting as no filter. The cashier is an identifier read from text,
    // so the number 5 is refused before anything could look up such a user.
    expect_refusals({
        {"SaleSearchQuery without dateFrom", reason<SaleSearchQuery>(R"({"dateTo":null})"), "missing field `dateFrom`"},
        {"SaleSearchQuery dateTo empty", reason<SaleSearchQuery>(R"({"dateFrom":null,"dateTo":""})"),
         "premature end of input"},
        {"SaleSearchQuery cashier as number", reason<SaleSearchQuery>(R"({"dateFrom":null,"dateTo":null,"cashier":5})"),
         "invalid type: integer `5`, expected a string"},
    });
}

// Voucher input treats empty text in two ways, and the goldens and refusals of this test fix both:
// an empty status in the search query reads as no filter, while an empty newExpiresAt is an error.
// The movementType filter of cash movements refuses empty text, so the leniency belongs to this
// query's status and should not be assumed for other enumerations.
TEST(Shapes, Vouchers) {
    using namespace vouchers;
    // The detail value is consistent in itself: 50000 initially, less the 20000 used in sale s9,
    // leaves 30000. In the event, the first time is oldExpiresAt and the std::nullopt after it is
    // newExpiresAt, so this extension removed the expiry; swapping the two would still compile but
    // reverse the meaning. The search query accepts an empty object and turns an empty status into
    // null, which is why that case needs a second text. ExtendVoucherDto uses the one-text form
    // with "+02:00", so the offset is expected to survive and not be converted to Z.
    expect_goldens({
        reply("Voucher",
              Voucher{VoucherId("v1"), "AB12CD34", ProductId("p4"), SaleItemId("i3"), 50000, 20000, 21,
                      VoucherStatus::Canceled, at("2026-12-14T10:00:00Z"), at("2027-12-14T10:00:00.250Z")},
              R"({"id":"v1","code":"AB12CD34","productId":"p4","issuedSaleItemId":"i3","initialValue":50000,)"
              R"("remainingValue":20000,"taxRate":21.0,"status":"CANCELED","createdAt":"2026-12-14T10:00:00Z",)"
              R"("expiresAt":"2027-12-14T10:00:00.25Z"})"),
        reply("VoucherSearch",
              VoucherSearch{{VoucherSearchItem{VoucherId("v1"), ref<ProductId>("p4", "Poukaz 500"), 50000, 50000,
                                               VoucherStatus::Expired, at("2026-12-14T10:00:00Z"), std::nullopt}},
                            std::nullopt},
              R"({"items":[{"id":"v1","product":{"id":"p4","name":"Poukaz 500"},"initialValue":50000,)"
              R"("remainingValue":50000,"status":"EXPIRED","createdAt":"2026-12-14T10:00:00Z","expiresAt":null}],)"
              R"("nextCursor":null})"),
        reply("AdminVoucherDetailDto",
              AdminVoucherDetailDto{
                  VoucherId("v1"),
                  ref<ProductId>("p4", "Poukaz 500"),
                  SaleItemId("i3"),
                  50000,
                  30000,
                  VoucherStatus::Active,
                  at("2026-12-14T10:00:00Z"),
                  std::nullopt,
                  {VoucherUsage{SaleId("s9"), "P26-000009", at("2026-12-15T08:00:00Z"), TransactionType::Sale, 20000,
                                ref<UserId>("u1", "Jana")}},
                  {VoucherEvent{VoucherEventId("e1"), VoucherEventType::Extended, at("2026-12-15T09:00:00Z"),
                                ref<UserId>("u1", "Jana"), at("2027-01-01T00:00:00Z"), std::nullopt}}},
              R"({"id":"v1","product":{"id":"p4","name":"Poukaz 500"},"issuedSaleItemId":"i3","initialValue":50000,)"
              R"("remainingValue":30000,"status":"ACTIVE","createdAt":"2026-12-14T10:00:00Z","expiresAt":null,)"
              R"("usages":[{"saleId":"s9","saleSequenceNumber":"P26-000009","saleTimestamp":"2026-12-15T08:00:00Z",)"
              R"("transactionType":"SALE","usedAmount":20000,"cashier":{"id":"u1","name":"Jana"}}],)"
              R"("events":[{"id":"e1","eventType":"EXTENDED","timestamp":"2026-12-15T09:00:00Z",)"
              R"("user":{"id":"u1","name":"Jana"},"oldExpiresAt":"2027-01-01T00:00:00Z","newExpiresAt":null}]})"),
        request<VoucherSearchQuery>("VoucherSearchQuery", R"({"productId":"p4","status":"CANCELED"})"),
        request_reads_as<VoucherSearchQuery>("VoucherSearchQuery empty", "{}", R"({"productId":null,"status":null})"),
        request_reads_as<VoucherSearchQuery>("VoucherSearchQuery status empty", R"({"productId":null,"status":""})",
                                             R"({"productId":null,"status":null})"),
        request<ExtendVoucherDto>("ExtendVoucherDto", R"({"newExpiresAt":"2027-06-30T21:59:59+02:00"})"),
        request<ExtendVoucherDto>("ExtendVoucherDto without expiry", R"({"newExpiresAt":null})"),
    });
    // The wire name is CANCELED with one L, so the spelling with two is an unknown variant, and
    // lower case is refused as well; empty text is the one exception made for status. A number is
    // a wrong type rather than an unknown variant, so its reason names the enum instead of listing
    // the values. newExpiresAt must be present even to clear the expiry: null is accepted above,
    // but {} is not. A bare date such as 2027-06-30 ends before the time part and gives the same
    // reason as empty text.
    expect_refusals({
        {"VoucherSearchQuery status CANCELLED", reason<VoucherSearchQuery>(R"({"status":"CANCELLED"})"),
         "unknown variant `CANCELLED`, expected one of `ACTIVE`, `CANCELED`, `EXPIRED`, `REDEEMED`"},
        {"VoucherSearchQuery status active", reason<VoucherSearchQuery>(R"({"status":"active"})"),
         "unknown variant `active`, expected one of `ACTIVE`, `CANCELED`, `EXPIRED`, `REDEEMED`"},
        {"VoucherSearchQuery status as number", reason<VoucherSearchQuery>(R"({"status":1})"),
         "invalid type: integer `1`, expected enum VoucherStatus"},
        {"ExtendVoucherDto {}", reason<ExtendVoucherDto>("{}"), "missing field `newExpiresAt`"},
        {"ExtendVoucherDto empty text", reason<ExtendVoucherDto>(R"({"newExpiresAt":""})"), "premature end of input"},
        {"ExtendVoucherDto bare date", reason<ExtendVoucherDto>(R"({"newExpiresAt":"2027-06-30"})"),
         "premature end of input"},
    });
}

}  // namespace
}  // namespace pos
