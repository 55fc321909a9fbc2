// Golden wire texts of the cart and payment shapes.

#include <gtest/gtest.h>

#include "cart/types.hpp"
#include "commands/shapes_test.hpp"
#include "payments/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// ---- carts and payments -------------------------------------------------------------------------

TEST(Shapes, Cart) {
    using namespace cart;
    Cart empty{.id = CartId("k1"),
               .customer = std::nullopt,
               .transactionType = TransactionType::Sale,
               .parentSale = std::nullopt,
               .items = {},
               .payments = {}};
    Cart full{
        .id = CartId("k2"),
        .customer = ref<CustomerId>("c1", "Jana Nová"),
        .transactionType = TransactionType::Refund,
        .parentSale = ref<SaleId>("s1", "P26-000001"),
        .items = {CartItem{CartItemProduct{CartItemId("i1"), "Káva", ProductId("p1"), 3, 21, 999, 333}},
                  CartItem{CartItemManual{CartItemId("i2"), "Oprava", 0.5, 12, 2, 3}},
                  CartItem{CartItemVoucher{CartItemId("i3"), "Poukaz", ProductId("p4"), 1, 0, 75000, 75000}}},
        .payments = {CartPayment{CartPaymentCash{PaymentId("y1"), 1000, PaymentId("y0"), 1000}},
                     CartPayment{CartPaymentCard{PaymentId("y2"), 200, std::nullopt, std::nullopt,
                                                 TerminalStatus::Pending, "tr_1", std::nullopt}},
                     CartPayment{CartPaymentCredit{PaymentId("y3"), 50, std::nullopt, std::nullopt}},
                     CartPayment{CartPaymentQr{PaymentId("y4"), 300, std::nullopt, std::nullopt, "2026001",
                                               std::nullopt, std::nullopt}},
                     CartPayment{
                         CartPaymentVoucher{PaymentId("y5"), 100, VoucherId("v1"), std::nullopt, std::nullopt}}},
        .remainingAmountGross = 0,
        .totalPaidGross = 1450,
        .totalPriceGross = 76001,
        .cardAttempts = {CartCardAttempt{"PAYMENT", 14990, "2026-12-17T10:00:00.000Z",
                                         "platební služba je nedostupná od 11:05"},
                         CartCardAttempt{"REFUND", 500, "2026-12-17T10:01:00.000Z", std::nullopt,
                                         "2026-12-17T10:51:00Z"}},
    };
    expect_goldens({
        reply("Cart empty", empty,
              R"({"id":"k1","customer":null,"transactionType":"SALE","parentSale":null,"items":[],"payments":[],)"
              R"("remainingAmountGross":0,"totalPaidGross":0,"totalPriceGross":0,"cardAttempts":[]})"),
        reply("Cart with every line and payment kind", full,
              R"({"id":"k2","customer":{"id":"c1","name":"Jana Nová"},"transactionType":"REFUND",)"
              R"("parentSale":{"id":"s1","name":"P26-000001"},"items":[)"
              R"({"itemType":"PRODUCT","id":"i1","name":"Káva","productId":"p1","quantity":3.0,"taxRate":21.0,)"
              R"("totalPriceGross":999,"unitPriceGross":333},)"
              R"({"itemType":"MANUAL","id":"i2","name":"Oprava","quantity":0.5,"taxRate":12.0,"totalPriceGross":2,)"
              R"("unitPriceGross":3},)"
              R"({"itemType":"VOUCHER","id":"i3","name":"Poukaz","productId":"p4","quantity":1.0,"taxRate":0.0,)"
              R"("unitPriceGross":75000,"totalPriceGross":75000}],"payments":[)"
              R"({"method":"CASH","paymentId":"y1","amount":1000,"parentPaymentId":"y0","originalAmount":1000},)"
              R"({"method":"CARD","paymentId":"y2","amount":200,"parentPaymentId":null,"originalAmount":null,)"
              R"("terminalStatus":"PENDING","externalId":"tr_1","message":null},)"
              R"({"method":"CREDIT","paymentId":"y3","amount":50,"parentPaymentId":null,"originalAmount":null},)"
              R"({"method":"QR","paymentId":"y4","amount":300,"parentPaymentId":null,"originalAmount":null,)"
              R"("vs":"2026001","iban":null,"message":null},)"
              R"({"method":"VOUCHER","paymentId":"y5","amount":100,"voucherId":"v1","parentPaymentId":null,)"
              R"("originalAmount":null}],"remainingAmountGross":0,"totalPaidGross":1450,"totalPriceGross":76001,)"
              R"("cardAttempts":[{"kind":"PAYMENT","amount":14990,"createdAt":"2026-12-17T10:00:00.000Z",)"
              R"("trouble":"platební služba je nedostupná od 11:05","heldUntil":null},)"
              R"({"kind":"REFUND","amount":500,"createdAt":"2026-12-17T10:01:00.000Z","trouble":null,)"
              R"("heldUntil":"2026-12-17T10:51:00Z"}]})"),
        reply("ParkedCartDto",
              ParkedCartDto{CartId("k3"), ref<UserId>("u1", "Jana"), "2026-12-14T10:00:00.000Z", 2, 1500},
              R"({"id":"k3","owner":{"id":"u1","name":"Jana"},"createdAt":"2026-12-14T10:00:00.000Z",)"
              R"("itemsCount":2,"totalPrice":1500})"),
        request<CreatePaymentDto>("CreatePaymentDto CASH", R"({"method":"CASH","amount":100})"),
        request<CreatePaymentDto>("CreatePaymentDto CARD", R"({"method":"CARD","amount":100})"),
        request<CreatePaymentDto>("CreatePaymentDto CREDIT", R"({"method":"CREDIT","amount":100})"),
        request<CreatePaymentDto>("CreatePaymentDto QR", R"({"method":"QR","amount":100})"),
        request<CreatePaymentDto>("CreatePaymentDto VOUCHER", R"({"method":"VOUCHER","amount":100,"voucherId":"v1"})"),
        request_reads_as<CreatePaymentDto>("CreatePaymentDto with the tag last", R"({"amount":7,"method":"CASH"})",
                                           R"({"method":"CASH","amount":7})"),
        request<CreateFreeRefundPaymentDto>("CreateFreeRefundPaymentDto CASH", R"({"method":"CASH","amount":100})"),
        request<CreateFreeRefundPaymentDto>("CreateFreeRefundPaymentDto CREDIT", R"({"method":"CREDIT","amount":100})"),
        request<CreateFreeRefundPaymentDto>(
            "CreateFreeRefundPaymentDto QR",
            R"({"method":"QR","amount":100,"iban":"CZ6508000000192000145399","vs":"1","message":"Vratka"})"),
        request_reads_as<CreateFreeRefundPaymentDto>(
            "CreateFreeRefundPaymentDto QR amount only", R"({"method":"QR","amount":100})",
            R"({"method":"QR","amount":100,"iban":null,"vs":null,"message":null})"),
        request<CreateSaleRefundPaymentDto>("CreateSaleRefundPaymentDto", R"({"originalPaymentId":"y1","amount":500})"),
    });
    expect_refusals({
        {"CreatePaymentDto without tag", reason<CreatePaymentDto>(R"({"amount":1})"), "missing field `method`"},
        {"CreatePaymentDto cash", reason<CreatePaymentDto>(R"({"method":"cash","amount":1})"),
         "unknown variant `cash`, expected one of `CASH`, `CARD`, `CREDIT`, `QR`, `VOUCHER`"},
        {"CreatePaymentDto tag as number", reason<CreatePaymentDto>(R"({"method":1,"amount":1})"),
         "invalid type: integer `1`, expected variant identifier"},
        {"CreatePaymentDto VOUCHER without voucherId", reason<CreatePaymentDto>(R"({"method":"VOUCHER","amount":1})"),
         "missing field `voucherId`"},
        {"CreatePaymentDto amount 1.5", reason<CreatePaymentDto>(R"({"method":"CASH","amount":1.5})"),
         "invalid type: floating point `1.5`, expected i64"},
        {"CreateFreeRefundPaymentDto CARD", reason<CreateFreeRefundPaymentDto>(R"({"method":"CARD","amount":1})"),
         "unknown variant `CARD`, expected one of `CASH`, `CREDIT`, `QR`"},
        {"CreateFreeRefundPaymentDto VOUCHER", reason<CreateFreeRefundPaymentDto>(R"({"method":"VOUCHER","amount":1})"),
         "unknown variant `VOUCHER`, expected one of `CASH`, `CREDIT`, `QR`"},
        {"CreateSaleRefundPaymentDto without amount",
         reason<CreateSaleRefundPaymentDto>(R"({"originalPaymentId":"y"})"), "missing field `amount`"},
        {"CartPayment as a list", reason<CartPayment>("[]"),
         "invalid type: sequence, expected internally tagged enum CartPayment"},
    });
}

TEST(Shapes, Payments) {
    using namespace payments;
    expect_goldens({
        request<Payment>("Payment CASH",
                         R"({"method":"CASH","id":"y1","amount":100,"timestamp":[2026,91,10,0,0,0,0,0,0]})"),
        request<Payment>("Payment CARD",
                         R"({"method":"CARD","id":"y2","amount":100,"timestamp":[2026,348,10,0,0,500000000,1,0,0],)"
                         R"("terminalStatus":"PAID","externalId":"tr_1"})"),
        request<Payment>("Payment CREDIT",
                         R"({"method":"CREDIT","id":"y3","amount":-100,"timestamp":[2026,348,10,0,0,0,0,0,0]})"),
        request<Payment>("Payment QR", R"({"method":"QR","id":"y4","amount":100,"timestamp":[2026,348,10,0,0,0,0,0,0],)"
                                       R"("qrStatus":"PARTIALLY_MATCHED","vs":"2026001"})"),
        request<Payment>(
            "Payment VOUCHER",
            R"({"method":"VOUCHER","id":"y5","amount":100,"timestamp":[2024,366,23,59,59,999999999,-5,-30,0],)"
            R"("voucherId":"v1"})"),
        request<SalePayment>("SalePayment", R"({"saleId":"s1","paymentId":"y1","allocatedAmount":100})"),
        reply("PaymentStatusResponse", PaymentStatusResponse{TerminalStatus::Failed, "Zamítnuto"},
              R"({"status":"FAILED","message":"Zamítnuto"})"),
        reply("PaymentStatusResponse without message", PaymentStatusResponse{TerminalStatus::Paid, std::nullopt},
              R"({"status":"PAID","message":null})"),
    });
    expect_refusals({
        {"Payment CARD without externalId",
         reason<Payment>(
             R"({"method":"CARD","id":"y","amount":1,"timestamp":[2026,1,0,0,0,0,0,0,0],"terminalStatus":"PAID"})"),
         "missing field `externalId`"},
        {"Payment QR vs null",
         reason<Payment>(
             R"({"method":"QR","id":"y","amount":1,"timestamp":[2026,1,0,0,0,0,0,0,0],"qrStatus":"MATCHED","vs":null})"),
         "invalid type: null, expected a string"},
        {"Payment QR status matched",
         reason<Payment>(
             R"({"method":"QR","id":"y","amount":1,"timestamp":[2026,1,0,0,0,0,0,0,0],"qrStatus":"matched","vs":"1"})"),
         "unknown variant `matched`, expected one of `PENDING`, `PARTIALLY_MATCHED`, `MATCHED`, `WRITTEN_OFF`"},
        {"SalePayment without allocatedAmount", reason<SalePayment>(R"({"saleId":"s","paymentId":"y"})"),
         "missing field `allocatedAmount`"},
    });
}

// The time of a complete payment record: nine integers, never RFC 3339 text.
TEST(Shapes, PaymentTimeAsNineIntegers) {
    const auto time_of = [](const std::string& nine) { return wire::read<NineNumberTime>(wire::parse(nine)); };
    EXPECT_EQ(time_of("[2026,91,10,0,0,0,0,0,0]").text(), "2026-04-01T10:00:00Z");
    EXPECT_EQ(time_of("[2026,91,10,0,0,0,1,0,0]").text(), "2026-04-01T10:00:00+01:00");
    EXPECT_EQ(time_of("[2026,91,10,0,0,0,1,0,0]").utc().text(), "2026-04-01T09:00:00Z");
    EXPECT_EQ(time_of("[2026,348,10,0,0,120000000,-2,-30,0]").text(), "2026-12-14T10:00:00.12-02:30");
    EXPECT_EQ(time_of("[2024,366,23,59,59,0,0,0,0]").text(), "2024-12-31T23:59:59Z");
    // The smaller offset parts take the sign of the hours.
    EXPECT_EQ(time_of("[2026,1,12,0,0,0,-1,30,0]").text(), "2026-01-01T12:00:00-01:30");
    EXPECT_TRUE(time_of("[9999,365,23,59,59,999999999,23,59,0]").rfc3339_expressible);
    for (const char* unexpressible :
         {"[-1,1,0,0,0,0,0,0,0]", "[2026,1,0,0,0,0,24,0,0]", "[2026,1,0,0,0,0,-25,0,0]", "[2026,1,0,0,0,0,1,0,30]"})
        EXPECT_FALSE(time_of(unexpressible).rfc3339_expressible) << unexpressible;

    using payments::Payment;
    const auto cash_at = [](const std::string& timestamp) {
        return reason<Payment>(R"({"method":"CASH","id":"y","amount":1,"timestamp":)" + timestamp + "}");
    };
    expect_refusals({
        {"RFC 3339 text", cash_at(R"("2026-04-01T10:00:00Z")"),
         "invalid type: string \"2026-04-01T10:00:00Z\", expected a date and time as nine integers"},
        {"null", cash_at("null"), "invalid type: null, expected a date and time as nine integers"},
        {"empty", cash_at("[]"), "expected year"},
        {"day of year only", cash_at("[2026,91]"), "expected hour"},
        {"no offset", cash_at("[2026,91,10,0,0,0]"), "expected offset hours"},
        {"no offset seconds", cash_at("[2026,91,10,0,0,0,0,0]"), "expected offset seconds"},
        {"ten numbers", cash_at("[2026,91,10,0,0,0,0,0,0,0]"), "invalid length 10, expected fewer elements in array"},
        {"day 366 of a common year", cash_at("[2026,366,10,0,0,0,0,0,0]"),
         "invalid value: integer `366`, expected a value in the range 1..=365"},
        {"day 0", cash_at("[2026,0,10,0,0,0,0,0,0]"),
         "invalid value: integer `0`, expected a value in the range 1..=365"},
        {"year 10000", cash_at("[10000,1,0,0,0,0,0,0,0]"),
         "invalid value: integer `10000`, expected a value in the range -9999..=9999"},
        {"hour 24", cash_at("[2026,1,24,0,0,0,0,0,0]"),
         "invalid value: integer `24`, expected a value in the range 0..=23"},
        {"second 60", cash_at("[2026,1,0,0,60,0,0,0,0]"),
         "invalid value: integer `60`, expected a value in the range 0..=59"},
        {"nanosecond 10^9", cash_at("[2026,1,0,0,0,1000000000,0,0,0]"),
         "invalid value: integer `1000000000`, expected a value in the range 0..=999999999"},
        {"offset hours 26", cash_at("[2026,1,0,0,0,0,26,0,0]"),
         "invalid value: integer `26`, expected a value in the range -25..=25"},
        {"offset minutes 60", cash_at("[2026,1,0,0,0,0,0,60,0]"),
         "invalid value: integer `60`, expected a value in the range -59..=59"},
        {"hour 256", cash_at("[2026,1,256,0,0,0,0,0,0]"), "invalid value: integer `256`, expected u8"},
        {"negative hour", cash_at("[2026,1,-1,0,0,0,0,0,0]"), "invalid value: integer `-1`, expected u8"},
        {"fraction", cash_at("[2026,1.5,0,0,0,0,0,0,0]"), "invalid type: floating point `1.5`, expected u16"},
        {"a text element before the end", cash_at(R"([2026,1,"10"])"), "invalid type: string \"10\", expected u8"},
    });
}

}  // namespace
}  // namespace pos
