// Golden wire texts of every command shape: each reply record written from a value, each
// request record read from its text and written back, and the inputs each kind refuses with
// the reader's reason. A golden text fixes key order, the tag position of variant records,
// nulls written, floats such as 21.0 and the back end's time form.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audit/types.hpp"
#include "backup/types.hpp"
#include "bank/types.hpp"
#include "cart/types.hpp"
#include "cash_movements/types.hpp"
#include "categories/types.hpp"
#include "closures/types.hpp"
#include "customers/types.hpp"
#include "events/customer_display.hpp"
#include "fiscal_periods/types.hpp"
#include "legal_documents/types.hpp"
#include "mollie/types.hpp"
#include "payments/types.hpp"
#include "products/types.hpp"
#include "sales/types.hpp"
#include "settings/types.hpp"
#include "setup/types.hpp"
#include "taxes/types.hpp"
#include "users/types.hpp"
#include "vouchers/types.hpp"

namespace pos {
namespace {

struct Golden {
    std::string shape;
    std::string written;
    std::string expected;
};

template <class T>
Golden reply(std::string shape, const T& value, std::string expected) {
    return {std::move(shape), wire::to_text(value), std::move(expected)};
}

// A request text read and written back: the same text when every key is in declaration order.
template <class T>
Golden request(std::string shape, const std::string& text) {
    std::string written;
    try {
        written = wire::to_text(wire::read<T>(wire::parse(text)));
    } catch (const wire::ReadError& e) {
        written = std::string("refused: ") + e.what();
    }
    return {std::move(shape), written, text};
}

// A request text read and written back where the reader fills in what was left out.
template <class T>
Golden request_reads_as(std::string shape, const std::string& text, std::string expected) {
    Golden g = request<T>(std::move(shape), text);
    g.expected = std::move(expected);
    return g;
}

void expect_goldens(const std::vector<Golden>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.shape;
}

template <class T>
std::string reason(const std::string& text) {
    try {
        (void)wire::read<T>(wire::parse(text));
    } catch (const wire::ReadError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct Refusal {
    std::string input;
    std::string reason;
    std::string expected;
};

void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.reason, c.expected) << c.input;
}

Time at(const char* text) {
    auto t = parse_time(text);
    if (!t) throw std::runtime_error(std::string("bad test time ") + text);
    return *t;
}

template <class Id>
IdNameRef<Id> ref(const char* id, const char* name) {
    return {Id(id), name};
}

// ---- catalogue, staff, settings, periods, legal documents, setup -----------------------------

TEST(Shapes, Products) {
    using namespace products;
    expect_goldens({
        reply("Product GOODS",
              Product{ProductGoods{.id = ProductId("p1"),
                                   .name = "Káva",
                                   .priceGross = 4500,
                                   .taxId = TaxId("t1"),
                                   .categoryId = CategoryId("c1"),
                                   .priority = 3,
                                   .plu = "12",
                                   .sku = "K-1",
                                   .ean = "8590000000001",
                                   .isArchived = false}},
              R"({"type":"GOODS","id":"p1","name":"Káva","priceGross":4500,"taxId":"t1","categoryId":"c1",)"
              R"("priority":3,"plu":"12","sku":"K-1","ean":"8590000000001","isArchived":false})"),
        reply("Product GOODS without category, priority or codes",
              Product{ProductGoods{.id = ProductId("p2"),
                                   .name = "Čaj",
                                   .priceGross = 3000,
                                   .taxId = TaxId("t1"),
                                   .categoryId = std::nullopt,
                                   .priority = std::nullopt,
                                   .plu = std::nullopt,
                                   .sku = std::nullopt,
                                   .ean = std::nullopt,
                                   .isArchived = false}},
              R"({"type":"GOODS","id":"p2","name":"Čaj","priceGross":3000,"taxId":"t1","categoryId":null,)"
              R"("priority":null,"plu":null,"sku":null,"ean":null,"isArchived":false})"),
        reply("Product SERVICE", Product{ProductService{.id = ProductId("p3"), .isArchived = true}},
              R"({"type":"SERVICE","id":"p3","isArchived":true})"),
        reply("Product VOUCHER",
              Product{ProductVoucher{.id = ProductId("p4"),
                                     .name = "Poukaz 500",
                                     .priceGross = 50000,
                                     .categoryId = std::nullopt,
                                     .priority = 1,
                                     .taxId = TaxId("t0"),
                                     .isVariablePrice = true,
                                     .isArchived = false}},
              R"({"type":"VOUCHER","id":"p4","name":"Poukaz 500","priceGross":50000,"categoryId":null,)"
              R"("priority":1,"taxId":"t0","isVariablePrice":true,"isArchived":false})"),
        reply("ProductPage",
              ProductPage{.items = {Product{ProductService{.id = ProductId("p3"), .isArchived = false}}},
                          .nextCursor = "20"},
              R"({"items":[{"type":"SERVICE","id":"p3","isArchived":false}],"nextCursor":"20"})"),
        reply("ProductPage last", ProductPage{}, R"({"items":[],"nextCursor":null})"),
        request<CreateGoodsDto>("CreateGoodsDto",
                                R"({"name":"Káva","priceGross":4500,"taxId":"t1","categoryId":null,"priority":2,)"
                                R"("plu":"12","sku":null,"ean":"859"})"),
        request<CreateServiceDto>(
            "CreateServiceDto",
            R"({"name":"Střih","priceGross":30000,"taxId":"t1","categoryId":"c1","priority":null})"),
        request<CreateVoucherDto>("CreateVoucherDto",
                                  R"({"name":"Poukaz","priceGross":50000,"categoryId":null,"priority":null,)"
                                  R"("taxId":"t0","isVariablePrice":false})"),
        request_reads_as<CreateVoucherDto>("CreateVoucherDto without category and priority",
                                           R"({"name":"P","priceGross":1,"taxId":"t0","isVariablePrice":true})",
                                           R"({"name":"P","priceGross":1,"categoryId":null,"priority":null,)"
                                           R"("taxId":"t0","isVariablePrice":true})"),
        request<ProductSearchQuery>("ProductSearchQuery",
                                    R"({"query":"123","showArchived":true,"sort":[{"field":"priceGross",)"
                                    R"("direction":"desc"},{"field":"name","direction":"asc"}]})"),
        request_reads_as<ProductSearchQuery>("ProductSearchQuery empty", "{}",
                                             R"({"query":null,"showArchived":null,"sort":null})"),
    });
    expect_refusals({
        {"CreateVoucherDto without taxId",
         reason<CreateVoucherDto>(R"({"name":"P","priceGross":1,"isVariablePrice":true})"), "missing field `taxId`"},
        {"CreateGoodsDto priceGross 21.5", reason<CreateGoodsDto>(R"({"name":"K","priceGross":21.5,"taxId":"t"})"),
         "invalid type: floating point `21.5`, expected i64"},
        {"CreateGoodsDto priceGross 5.0", reason<CreateGoodsDto>(R"({"name":"K","priceGross":5.0,"taxId":"t"})"),
         "invalid type: floating point `5.0`, expected i64"},
        {"ProductSort DESC", reason<ProductSort>(R"({"field":"name","direction":"DESC"})"),
         "unknown variant `DESC`, expected `asc` or `desc`"},
        {"ProductSort price", reason<ProductSort>(R"({"field":"price","direction":"asc"})"),
         "unknown variant `price`, expected one of `name`, `priceGross`, `priority`"},
        {"ProductSort without direction", reason<ProductSort>(R"({"field":"name"})"), "missing field `direction`"},
        {"Product read back without tag", reason<Product>(R"({"id":"p","isArchived":false})"), "missing field `type`"},
        {"Product tag of no variant", reason<Product>(R"({"type":"BUNDLE","id":"p","isArchived":false})"),
         "unknown variant `BUNDLE`, expected one of `GOODS`, `SERVICE`, `VOUCHER`"},
    });
}

TEST(Shapes, CategoriesAndTaxes) {
    expect_goldens({
        reply("Category", categories::Category{CategoryId("c1"), "Nápoje", "#ff0000"},
              R"({"id":"c1","name":"Nápoje","color":"#ff0000"})"),
        reply("Category without colour", categories::Category{CategoryId("c2"), "Jídlo", std::nullopt},
              R"({"id":"c2","name":"Jídlo","color":null})"),
        request<categories::CreateCategoryDto>("CreateCategoryDto", R"({"name":"Nápoje","color":"#00ff00"})"),
        request_reads_as<categories::CreateCategoryDto>("CreateCategoryDto with name only", R"({"name":"N"})",
                                                        R"({"name":"N","color":null})"),
        request_reads_as<categories::CreateCategoryDto>("CreateCategoryDto with an extra key",
                                                        R"({"name":"N","color":null,"icon":"x"})",
                                                        R"({"name":"N","color":null})"),
        reply("Tax whole rate", taxes::Tax{TaxId("t1"), "Základní", 21},
              R"({"id":"t1","name":"Základní","rate":21.0})"),
        reply("Tax fractional rate", taxes::Tax{TaxId("t2"), "Zvláštní", 12.5},
              R"({"id":"t2","name":"Zvláštní","rate":12.5})"),
        request_reads_as<taxes::CreateTaxDto>("CreateTaxDto integer rate", R"({"name":"Z","rate":21})",
                                              R"({"name":"Z","rate":21.0})"),
        request<taxes::UpdateTaxDto>("UpdateTaxDto", R"({"name":"S","rate":12.0})"),
    });
    expect_refusals({
        {"CreateCategoryDto {}", reason<categories::CreateCategoryDto>("{}"), "missing field `name`"},
        {"CreateCategoryDto as text", reason<categories::CreateCategoryDto>(R"("Nápoje")"),
         "invalid type: string \"Nápoje\", expected struct CreateCategoryDto"},
        {"CreateTaxDto rate as text", reason<taxes::CreateTaxDto>(R"({"name":"Z","rate":"21"})"),
         "invalid type: string \"21\", expected f64"},
        {"UpdateTaxDto name null", reason<taxes::UpdateTaxDto>(R"({"name":null,"rate":1})"),
         "invalid type: null, expected a string"},
    });
}

TEST(Shapes, Users) {
    using namespace users;
    expect_goldens({
        reply("User", User{UserId("u1"), "Jana", UserRole::Manager, false},
              R"({"id":"u1","name":"Jana","role":"MANAGER","isArchived":false})"),
        reply("User archived cashier", User{UserId("u2"), "Petr", UserRole::Cashier, true},
              R"({"id":"u2","name":"Petr","role":"CASHIER","isArchived":true})"),
        request<CreateUserDto>("CreateUserDto", R"({"name":"Jana","role":"CASHIER","pin":"1234"})"),
        request<UpdateUserDto>("UpdateUserDto", R"({"name":"Jana","role":"MANAGER","pin":""})"),
    });
    expect_refusals({
        {"CreateUserDto role cashier", reason<CreateUserDto>(R"({"name":"J","role":"cashier","pin":"1"})"),
         "unknown variant `cashier`, expected `CASHIER` or `MANAGER`"},
        {"CreateUserDto without pin", reason<CreateUserDto>(R"({"name":"J","role":"CASHIER"})"), "missing field `pin`"},
        {"UpdateUserDto pin as number", reason<UpdateUserDto>(R"({"name":"J","role":"CASHIER","pin":1234})"),
         "invalid type: integer `1234`, expected a string"},
    });
}

TEST(Shapes, Settings) {
    using namespace settings;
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

// ---- audit, backup, bank, card terminal --------------------------------------------------------

TEST(Shapes, AuditAndBackup) {
    using namespace audit;
    expect_goldens({
        reply("AuditLogEntry",
              AuditLogEntry{"a1", 7, at("2026-12-14T10:00:00.120Z"), "u1", "Jana", "TAX_RATE_CREATED",
                            AuditSeverity::Info, R"({"name":"Z","rate":21.0})", std::string(64, '0'),
                            std::string(64, 'f')},
              R"({"id":"a1","sequence_number":7,"timestamp":"2026-12-14T10:00:00.12Z","user_id":"u1",)"
              R"("user_name":"Jana","action":"TAX_RATE_CREATED","severity":"INFO",)"
              R"("details_json":"{\"name\":\"Z\",\"rate\":21.0}","prev_hash":")" +
                  std::string(64, '0') + R"(","hash":")" + std::string(64, 'f') + R"("})"),
        reply("AuditLogEntry of the system",
              AuditLogEntry{"a2", 1, at("2026-12-14T10:00:00Z"), std::nullopt, std::nullopt, "APP_STARTED",
                            AuditSeverity::Critical, std::nullopt, "p", "h"},
              R"({"id":"a2","sequence_number":1,"timestamp":"2026-12-14T10:00:00Z","user_id":null,"user_name":null,)"
              R"("action":"APP_STARTED","severity":"CRITICAL","details_json":null,"prev_hash":"p","hash":"h"})"),
        reply("AuditVerificationResult intact", AuditVerificationResult{true, 12, std::nullopt, std::nullopt},
              R"({"is_valid":true,"total_records":12,"first_corrupted_sequence":null,"error_message":null})"),
        reply("AuditVerificationResult broken", AuditVerificationResult{false, 12, 5, "Záznam 5 byl změněn"},
              R"({"is_valid":false,"total_records":12,"first_corrupted_sequence":5,)"
              R"("error_message":"Záznam 5 byl změněn"})"),
        reply("BackupMetadata",
              backup::BackupMetadata{"pos_auto_backup_20261214_100000.db",
                                     "/data/backups/pos_auto_backup_20261214_100000.db", 18446744073709551615ull,
                                     "2026-12-14T10:00:00Z"},
              R"({"filename":"pos_auto_backup_20261214_100000.db",)"
              R"("path":"/data/backups/pos_auto_backup_20261214_100000.db","sizeBytes":18446744073709551615,)"
              R"("createdAt":"2026-12-14T10:00:00Z"})"),
        reply("BackupMetadata without a file time", backup::BackupMetadata{"a.db", "/b/a.db", 0, ""},
              R"({"filename":"a.db","path":"/b/a.db","sizeBytes":0,"createdAt":""})"),
    });
}

TEST(Shapes, Bank) {
    using namespace bank;
    BankTransactionItem matched{.id = "26010112345",
                                .date = *parse_date("2026-12-14"),
                                .amount = 120000,
                                .currency = "CZK",
                                .vs = "2026001",
                                .ks = std::nullopt,
                                .ss = std::nullopt,
                                .senderAccount = "123456789/0800",
                                .messageForRecipient = "Účtenka",
                                .matchedAmount = 120000,
                                .matchStatus = BankTransactionMatchStatus::Matched,
                                .matches = {{PaymentId("pay1"), SaleId("s1"), "P26-000001", 120000}}};
    BankTransactionItem lone{.id = "x",
                             .date = *parse_date("2026-01-02"),
                             .amount = -500,
                             .currency = "EUR",
                             .vs = std::nullopt,
                             .ks = std::nullopt,
                             .ss = std::nullopt,
                             .senderAccount = std::nullopt,
                             .messageForRecipient = std::nullopt,
                             .matchedAmount = 0,
                             .matchStatus = BankTransactionMatchStatus::Unmatched,
                             .matches = {}};
    expect_goldens({
        reply("BankSyncResult", BankSyncResult{3, 1}, R"({"insertedCount":3,"matchedCount":1})"),
        reply("BankTransactionSearchResponse", BankTransactionSearchResponse{{matched, lone}, "50"},
              R"({"items":[{"id":"26010112345","date":"2026-12-14","amount":120000,"currency":"CZK","vs":"2026001",)"
              R"("ks":null,"ss":null,"senderAccount":"123456789/0800","messageForRecipient":"Účtenka",)"
              R"("matchedAmount":120000,"matchStatus":"MATCHED","matches":[{"paymentId":"pay1","saleId":"s1",)"
              R"("saleSequenceNumber":"P26-000001","amount":120000}]},)"
              R"({"id":"x","date":"2026-01-02","amount":-500,"currency":"EUR","vs":null,"ks":null,"ss":null,)"
              R"("senderAccount":null,"messageForRecipient":null,"matchedAmount":0,"matchStatus":"UNMATCHED",)"
              R"("matches":[]}],"nextCursor":"50"})"),
        request<BankTransactionMatchItem>("BankTransactionMatchItem read back",
                                          R"({"paymentId":null,"saleId":null,"saleSequenceNumber":null,"amount":5})"),
        request<BankTransactionSearchQuery>(
            "BankTransactionSearchQuery",
            R"({"query":"2026","dateFrom":"2026-12-01T00:00:00Z","dateTo":null,"status":"IGNORED"})"),
        request_reads_as<BankTransactionSearchQuery>("BankTransactionSearchQuery with the date keys only",
                                                     R"({"dateFrom":null,"dateTo":null})",
                                                     R"({"query":null,"dateFrom":null,"dateTo":null,"status":null})"),
    });
    expect_refusals({
        {"status ignored", reason<BankTransactionSearchQuery>(R"({"dateFrom":null,"dateTo":null,"status":"ignored"})"),
         "unknown variant `ignored`, expected one of `UNMATCHED`, `PARTIALLY_MATCHED`, `MATCHED`, `IGNORED`"},
        {"without dateFrom", reason<BankTransactionSearchQuery>(R"({"dateTo":null})"), "missing field `dateFrom`"},
        {"without dateTo", reason<BankTransactionSearchQuery>(R"({"dateFrom":null})"), "missing field `dateTo`"},
        {"dateFrom as a bare date", reason<BankTransactionSearchQuery>(R"({"dateFrom":"2026-12-01","dateTo":null})"),
         "premature end of input"},
        {"dateFrom empty", reason<BankTransactionSearchQuery>(R"({"dateFrom":"","dateTo":null})"),
         "premature end of input"},
        {"match amount missing", reason<BankTransactionMatchItem>(R"({"paymentId":"p"})"), "missing field `amount`"},
    });
}

TEST(Shapes, Mollie) {
    using namespace mollie;
    expect_goldens({
        reply("MollieSettings masked", MollieSettings{"••••••••••••wxyz", "tml_123"},
              R"({"apiToken":"••••••••••••wxyz","terminalId":"tml_123"})"),
        request_reads_as<MollieSettings>("MollieSettings empty", "{}", R"({"apiToken":null,"terminalId":null})"),
        reply("MollieTerminal", MollieTerminal{"tml_123", "Pult", "active"},
              R"({"id":"tml_123","description":"Pult","status":"active"})"),
        reply("MollieMethod", MollieMethod{"pointofsale", "Point of sale"},
              R"({"id":"pointofsale","description":"Point of sale"})"),
    });
}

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
    };
    expect_goldens({
        reply("Cart empty", empty,
              R"({"id":"k1","customer":null,"transactionType":"SALE","parentSale":null,"items":[],"payments":[],)"
              R"("remainingAmountGross":0,"totalPaidGross":0,"totalPriceGross":0})"),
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
              R"("originalAmount":null}],"remainingAmountGross":0,"totalPaidGross":1450,"totalPriceGross":76001})"),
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

// ---- sales and vouchers ----------------------------------------------------------------------

TEST(Shapes, Sales) {
    using namespace sales;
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
        .payments = {SalePaymentDetail{SalePaymentCash{PaymentId("y1"), 2000, 1000, at("2026-12-14T09:59:00Z")}},
                     SalePaymentDetail{SalePaymentCard{PaymentId("y2"), 200, 200, at("2026-12-14T09:59:30.000Z"),
                                                       "tr_1", std::nullopt, TerminalStatus::Paid}},
                     SalePaymentDetail{SalePaymentCredit{PaymentId("y3"), 50, 50, at("2026-12-14T09:59:00Z")}},
                     SalePaymentDetail{SalePaymentQr{PaymentId("y4"), 150, 150, at("2026-12-14T09:59:00Z"),
                                                     QrStatus::Pending, "2026001"}},
                     SalePaymentDetail{
                         SalePaymentVoucher{PaymentId("y5"), 100, 100, at("2026-12-14T09:59:00Z"), VoucherId("v0")}}},
        .issuedVouchers = {SaleIssuedVoucher{"v1", "AB12CD34", "Poukaz", 500, 500, 0, VoucherStatus::Active}},
    };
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
              R"({"method":"CASH","id":"y1","amount":2000,"allocatedAmount":1000,"timestamp":"2026-12-14T09:59:00Z"},)"
              R"({"method":"CARD","id":"y2","amount":200,"allocatedAmount":200,"timestamp":"2026-12-14T09:59:30Z",)"
              R"("externalId":"tr_1","message":null,"terminalStatus":"PAID"},)"
              R"({"method":"CREDIT","id":"y3","amount":50,"allocatedAmount":50,"timestamp":"2026-12-14T09:59:00Z"},)"
              R"({"method":"QR","id":"y4","amount":150,"allocatedAmount":150,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("qrStatus":"PENDING","vs":"2026001"},)"
              R"({"method":"VOUCHER","id":"y5","amount":100,"allocatedAmount":100,"timestamp":"2026-12-14T09:59:00Z",)"
              R"("voucherId":"v0"}],)"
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
    expect_refusals({
        {"SaleSearchQuery without dateFrom", reason<SaleSearchQuery>(R"({"dateTo":null})"), "missing field `dateFrom`"},
        {"SaleSearchQuery dateTo empty", reason<SaleSearchQuery>(R"({"dateFrom":null,"dateTo":""})"),
         "premature end of input"},
        {"SaleSearchQuery cashier as number", reason<SaleSearchQuery>(R"({"dateFrom":null,"dateTo":null,"cashier":5})"),
         "invalid type: integer `5`, expected a string"},
    });
}

TEST(Shapes, Vouchers) {
    using namespace vouchers;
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

// ---- closures, cash movements, customers -------------------------------------------------------

TEST(Shapes, Closures) {
    using namespace closures;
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

TEST(Shapes, CashMovements) {
    using namespace cash_movements;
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

TEST(Shapes, Customers) {
    using namespace customers;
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
    expect_refusals({
        {"CreateCustomerDto without legalDocumentId", reason<CreateCustomerDto>(R"({"familyName":"N"})"),
         "missing field `legalDocumentId`"},
        {"UpdateCustomerDto email as number", reason<UpdateCustomerDto>(R"({"email":5})"),
         "invalid type: integer `5`, expected a string"},
    });
}

// One refused input per value kind, with the reason the argument error carries.
TEST(Shapes, RefusedInputsByKind) {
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

TEST(Shapes, Event) {
    EXPECT_EQ(wire::type_info<events::CustomerDisplayClearEvent>().kind, wire::Kind::Record);
    EXPECT_TRUE(wire::type_info<events::CustomerDisplayClearEvent>().fields.empty());
}

// A reply record without a nullable key, or with a key out of place, fails these goldens; a
// float that is not finite must still make valid JSON.
TEST(Shapes, FloatsThatAreNotFiniteAreWrittenAsNull) {
    EXPECT_EQ(wire::to_text(taxes::Tax{TaxId("t"), "x", std::numeric_limits<double>::quiet_NaN()}),
              R"({"id":"t","name":"x","rate":null})");
}

}  // namespace
}  // namespace pos
