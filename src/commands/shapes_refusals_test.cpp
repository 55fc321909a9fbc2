// The inputs each value kind refuses, with the reader's reason.

#include <gtest/gtest.h>

#include "backup/types.hpp"
#include "bank/types.hpp"
#include "cart/types.hpp"
#include "categories/types.hpp"
#include "closures/types.hpp"
#include "commands/shapes_test.hpp"
#include "payments/types.hpp"
#include "products/types.hpp"
#include "taxes/types.hpp"
#include "users/types.hpp"
#include "vouchers/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// One refused input per value kind, with the reason the argument error carries.
TEST(Shapes, RefusedInputsByKind) {
    // The wording separates two failures: "invalid type" when the JSON value is of the wrong kind,
    // and "invalid value" when the kind fits but the range does not. 9223372036854775808 is 2 to
    // the power of 63, one more than an i64 holds, and -1 is below the range of a u64. 1e3 counts
    // as floating point although it equals 1000, and the reason shows the parsed number, 1000.0,
    // not the characters sent. Null is refused in three places, as a record, a list element and an
    // integer, each naming what was expected there.
    expect_refusals({
        {"text given a number", reason<categories::CreateCategoryDto>(R"({"name":5})"),
         "invalid type: integer `5`, expected a string"},
        {"integer beyond 64 bits",
         reason<products::CreateGoodsDto>(R"({"name":"K","priceGross":9223372036854775808,"taxId":"t"})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"integer with an exponent", reason<products::CreateGoodsDto>(R"({"name":"K","priceGross":1e3,"taxId":"t"})"),
         "invalid type: floating point `1000.0`, expected i64"},
        {"size negative",
         reason<backup::BackupMetadata>(R"({"filename":"a","path":"b","sizeBytes":-1,"createdAt":""})"),
         "invalid value: integer `-1`, expected u64"},
        {"float given a bool", reason<taxes::CreateTaxDto>(R"({"name":"Z","rate":true})"),
         "invalid type: boolean `true`, expected f64"},
        {"bool given text", reason<products::ProductSearchQuery>(R"({"showArchived":"true"})"),
         "invalid type: string \"true\", expected a boolean"},
        {"time with a blank for T", reason<vouchers::ExtendVoucherDto>(R"({"newExpiresAt":"2027-06-30 10:00:00Z"})"),
         "input contains invalid characters"},
        {"date in Czech order",
         reason<bank::BankTransactionItem>(R"({"id":"1","date":"14.12.2026","amount":1,"currency":"CZK",)"
                                           R"("matchedAmount":0,"matchStatus":"UNMATCHED","matches":[]})"),
         "invalid date: string \"14.12.2026\", expected YYYY-MM-DD"},
        {"identifier given an object",
         reason<cart::CreateSaleRefundPaymentDto>(R"({"originalPaymentId":{},"amount":1})"),
         "invalid type: map, expected a string"},
        {"enumeration in lower case", reason<users::CreateUserDto>(R"({"name":"J","role":"manager","pin":"1"})"),
         "unknown variant `manager`, expected `CASHIER` or `MANAGER`"},
        {"list given an object", reason<products::ProductSearchQuery>(R"({"sort":{"field":"name","direction":"asc"}})"),
         "invalid type: map, expected a sequence"},
        {"list element null", reason<products::ProductSearchQuery>(R"({"sort":[null]})"),
         "invalid type: null, expected struct ProductSort"},
        {"record given null", reason<closures::CloseClosureDto>("null"),
         "invalid type: null, expected struct CloseClosureDto"},
        {"variant given text", reason<payments::Payment>(R"("CASH")"),
         "invalid type: string \"CASH\", expected internally tagged enum Payment"},
        {"non-nullable key given null",
         reason<cart::CreateSaleRefundPaymentDto>(R"({"originalPaymentId":"y","amount":null})"),
         "invalid type: null, expected i64"},
    });
}

}  // namespace
}  // namespace pos
