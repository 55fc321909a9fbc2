// Golden wire texts of the command shapes: each reply record written from a value, each
// request record read from its text and written back, and the inputs each kind refuses with
// the reader's reason. A golden text fixes key order, the tag position of variant records,
// nulls written, floats such as 21.0 and the back end's time form.
//
// This file holds the staff, settings, periods, legal documents and setup; the other areas'
// shapes and the refusals by kind are in the shapes_*_test.cpp files beside it, a few areas
// a file, so that no one file compiles the codecs of every shape.

#include <limits>

#include <gtest/gtest.h>

#include "commands/shapes_test.hpp"
#include "events/customer_display.hpp"
#include "fiscal_periods/types.hpp"
#include "legal_documents/types.hpp"
#include "settings/types.hpp"
#include "setup/types.hpp"
#include "taxes/types.hpp"
#include "users/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

// ---- staff, settings, periods, legal documents, setup ------------------------------------------

TEST(Shapes, Users) {
    using namespace users;
    // A refused request does not stop the run. `request` stores "refused: " plus the reader's
    // reason as the written text, so the mismatch printed by `expect_goldens` shows why the read
    // failed, and the remaining cases are still compared. The empty pin in UpdateUserDto must read
    // and write back unchanged, so the shape itself sets no minimum length for a pin.
    expect_goldens({
        reply("User", User{UserId("u1"), "Jana", UserRole::Manager, false},
              R"({"id":"u1","name":"Jana","role":"MANAGER","isArchived":false})"),
        reply("User archived cashier", User{UserId("u2"), "Petr", UserRole::Cashier, true},
              R"({"id":"u2","name":"Petr","role":"CASHIER","isArchived":true})"),
        request<CreateUserDto>("CreateUserDto", R"({"name":"Jana","role":"CASHIER","pin":"1234"})"),
        request<UpdateUserDto>("UpdateUserDto", R"({"name":"Jana","role":"MANAGER","pin":""})"),
    });
    // Reasons are compared as whole strings, so rewording a reader message breaks these cases.
    // Variant names match by exact case: `cashier` is refused although `CASHIER` is valid. A pin
    // sent as the number 1234 is not turned into text. `reason` catches only wire::ReadError, so
    // an exception of another type escapes and fails the whole test.
    expect_refusals({
        {"CreateUserDto role cashier", reason<CreateUserDto>(R"({"name":"J","role":"cashier","pin":"1"})"),
         "unknown variant `cashier`, expected `CASHIER` or `MANAGER`"},
        {"CreateUserDto without pin", reason<CreateUserDto>(R"({"name":"J","role":"CASHIER"})"), "missing field `pin`"},
        {"UpdateUserDto pin as number", reason<UpdateUserDto>(R"({"name":"J","role":"CASHIER","pin":1234})"),
         "invalid type: integer `1234`, expected a string"},
    });
}

// CompanySettings and BankSettings go through both directions here, once written from a value and
// once read from text, because the same type serves as reply and as request.
TEST(Shapes, Settings) {
    using namespace settings;
    // An empty optional is written as a null key, not left out: `dic` holds nullopt and comes out
    // as "dic":null. That is why "{}" for BankSettings needs `request_reads_as`: both keys are
    // filled in as null, so the text written back differs from the input. PrinterSettings can use
    // plain `request` because its text already spells out the null. The masked token golden starts
    // from a value that already contains the bullets, so it pins only how the text is written, not
    // the masking.
    expect_goldens({
        reply("CompanySettings",
              CompanySettings{"Kavárna s.r.o.", "12345678", std::nullopt, false, "Praha 1", "Zapsáno u MS v Praze"},
              R"({"companyName":"Kavárna s.r.o.","ico":"12345678","dic":null,"isVatPayer":false,)"
              R"("address":"Praha 1","registryInfo":"Zapsáno u MS v Praze"})"),
        request<CompanySettings>("CompanySettings request",
                                 R"({"companyName":"K","ico":"1","dic":"CZ1","isVatPayer":true,"address":"A",)"
                                 R"("registryInfo":""})"),
        request<SequenceSettings>("SequenceSettings",
                                  R"({"deviceId":"POS1","salePrefix":"P","refundPrefix":"V","closurePrefix":"Z",)"
                                  R"("cashInPrefix":"VK","cashOutPrefix":"VY"})"),
        request<PrinterSettings>("PrinterSettings",
                                 R"({"receiptWidthChars":42,"printerVid":"04b8","printerPid":null})"),
        reply("BankSettings masked", BankSettings{"CZ6508000000192000145399", "••••••••abcd"},
              R"({"merchantIban":"CZ6508000000192000145399","fioApiToken":"••••••••abcd"})"),
        request_reads_as<BankSettings>("BankSettings empty", "{}", R"({"merchantIban":null,"fioApiToken":null})"),
        reply("SetupStatus", setup::SetupStatus{true, true}, R"({"hasManager":true,"isReady":true})"),
    });
    // The width must fit i32, from -2147483648 to 2147483647, and must be refused rather than
    // wrapped. Cut to 32 bits, 4294967296 would become 0 and -2147483649 would become 2147483647,
    // both looking like ordinary numbers. The lowest value itself passes, and `reason` then
    // returns "(accepted)"; that case also shows that printerVid and printerPid may be left out. A
    // fraction such as 42.5 is refused as a wrong type, an integer out of range as a wrong value.
    expect_refusals({
        {"PrinterSettings width 42.5", reason<PrinterSettings>(R"({"receiptWidthChars":42.5})"),
         "invalid type: floating point `42.5`, expected i32"},
        {"PrinterSettings width 3000000000", reason<PrinterSettings>(R"({"receiptWidthChars":3000000000})"),
         "invalid value: integer `3000000000`, expected i32"},
        {"PrinterSettings width 4294967296", reason<PrinterSettings>(R"({"receiptWidthChars":4294967296})"),
         "invalid value: integer `4294967296`, expected i32"},
        {"PrinterSettings width -2147483649", reason<PrinterSettings>(R"({"receiptWidthChars":-2147483649})"),
         "invalid value: integer `-2147483649`, expected i32"},
        {"PrinterSettings width -2147483648", reason<PrinterSettings>(R"({"receiptWidthChars":-2147483648})"),
         "(accepted)"},
        {"CompanySettings isVatPayer 1",
         reason<CompanySettings>(R"({"companyName":"K","ico":"1","isVatPayer":1,"address":"A","registryInfo":""})"),
         "invalid type: integer `1`, expected a boolean"},
        {"SequenceSettings without cashOutPrefix",
         reason<SequenceSettings>(R"({"deviceId":"D","salePrefix":"P","refundPrefix":"V","closurePrefix":"Z",)"
                                  R"("cashInPrefix":"I"})"),
         "missing field `cashOutPrefix`"},
    });
}

TEST(Shapes, FiscalPeriodsAndLegalDocuments) {
    expect_goldens({
        reply("FiscalPeriod",
              fiscal_periods::FiscalPeriod{FiscalPeriodId("f1"), "26", "Rok 2026", at("2026-01-01T00:00:00.000Z"),
                                           at("2026-12-31T23:59:59.999Z"), FiscalPeriodStatus::Open},
              R"({"id":"f1","code":"26","name":"Rok 2026","startDate":"2026-01-01T00:00:00Z",)"
              R"("endDate":"2026-12-31T23:59:59.999Z","status":"OPEN"})"),
        request<fiscal_periods::CreateFiscalPeriodDto>(
            "CreateFiscalPeriodDto",
            R"({"code":"26","name":"Rok 2026","startDate":"2026-01-01T00:00:00Z","endDate":"2026-12-31T23:59:59Z"})"),
        request_reads_as<fiscal_periods::CreateFiscalPeriodDto>(
            "CreateFiscalPeriodDto keeps the offset and drops trailing zeros",
            R"({"code":"26","name":"R","startDate":"2026-01-01T10:00:00.500+01:00","endDate":"2026-06-30T22:00:00.120Z"})",
            R"({"code":"26","name":"R","startDate":"2026-01-01T10:00:00.5+01:00","endDate":"2026-06-30T22:00:00.12Z"})"),
        reply("LegalDocument",
              legal_documents::LegalDocument{LegalDocumentId("l1"), "Souhlas GDPR", 1095, true, false,
                                             "2026-12-14T10:00:00.000Z"},
              R"({"id":"l1","name":"Souhlas GDPR","retentionDays":1095,"isDefault":true,"isArchived":false,)"
              R"("createdAt":"2026-12-14T10:00:00.000Z"})"),
        request<legal_documents::LegalDocumentDto>("LegalDocumentDto",
                                                   R"({"name":"Souhlas","retentionDays":365,"isDefault":false})"),
    });
    using fiscal_periods::CreateFiscalPeriodDto;
    // In the three date cases the other date is well formed, so the reason can come only from the
    // field named in the label. A bare date ends before its time part, and a time without Z or an
    // offset ends just where one is required, so both run out of input. Numbers are not read as
    // dates, nor is the text "365" read as a number.
    expect_refusals({
        {"startDate as a bare date",
         reason<CreateFiscalPeriodDto>(
             R"({"code":"2","name":"R","startDate":"2026-01-01","endDate":"2026-12-31T00:00:00Z"})"),
         "premature end of input"},
        {"endDate without an offset",
         reason<CreateFiscalPeriodDto>(
             R"({"code":"2","name":"R","startDate":"2026-01-01T00:00:00Z","endDate":"2026-12-31T00:00:00"})"),
         "premature end of input"},
        {"startDate as a number",
         reason<CreateFiscalPeriodDto>(
             R"({"code":"2","name":"R","startDate":20260101,"endDate":"2026-12-31T00:00:00Z"})"),
         "invalid type: integer `20260101`, expected a formatted date and time string"},
        {"LegalDocumentDto retentionDays as text",
         reason<legal_documents::LegalDocumentDto>(R"({"name":"S","retentionDays":"365","isDefault":false})"),
         "invalid type: string \"365\", expected i64"},
    });
}

// The event carries no data, so its type description is checked instead of a golden text: it must
// still be a record, with an empty field list.
TEST(Shapes, Event) {
    EXPECT_EQ(wire::type_info<events::CustomerDisplayClearEvent>().kind, wire::Kind::Record);
    EXPECT_TRUE(wire::type_info<events::CustomerDisplayClearEvent>().fields.empty());
}

// A reply record without a nullable key, or with a key out of place, fails these goldens; a
// float that is not finite must still make valid JSON.
TEST(Shapes, FloatsThatAreNotFiniteAreWrittenAsNull) {
    // JSON has no token for NaN, so the number is replaced by null while the `rate` key stays in
    // its place.
    EXPECT_EQ(wire::to_text(taxes::Tax{TaxId("t"), "x", std::numeric_limits<double>::quiet_NaN()}),
              R"({"id":"t","name":"x","rate":null})");
}

}  // namespace
}  // namespace pos
