// Golden wire texts of the audit, backup, bank and card terminal shapes.

#include <gtest/gtest.h>

#include "audit/types.hpp"
#include "backup/types.hpp"
#include "bank/types.hpp"
#include "commands/shapes_test.hpp"
#include "mollie/types.hpp"

namespace pos {
namespace {

using namespace shapes_testing;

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
    BankTransactionItem matched{
        .id = "26010112345",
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
        .matches = {{PaymentId("pay1"), SaleId("s1"), "P26-000001", 120000, QrStatus::PartiallyMatched}},
        .account = "2900123456",
        .isOwnAccount = true,
        .reverses = std::nullopt,
        .reversedBy = std::nullopt};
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
                             .matches = {},
                             .account = std::nullopt,
                             .isOwnAccount = false,
                             .reverses = std::nullopt,
                             .reversedBy = std::nullopt};
    expect_goldens({
        reply("BankSyncResult", BankSyncResult{3, 1, {"Přeskočeno: 1 storno."}, {}},
              R"({"insertedCount":3,"matchedCount":1,"notices":["Přeskočeno: 1 storno."],"warnings":[]})"),
        reply(
            "BankTransactionSearchResponse", BankTransactionSearchResponse{{matched, lone}, "50"},
            R"({"items":[{"id":"26010112345","date":"2026-12-14","amount":120000,"currency":"CZK","vs":"2026001",)"
            R"("ks":null,"ss":null,"senderAccount":"123456789/0800","messageForRecipient":"Účtenka",)"
            R"("matchedAmount":120000,"matchStatus":"MATCHED","matches":[{"paymentId":"pay1","saleId":"s1",)"
            R"("saleSequenceNumber":"P26-000001","amount":120000,"paymentStatus":"PARTIALLY_MATCHED"}],)"
            R"("account":"2900123456","isOwnAccount":true,"reverses":null,"reversedBy":null},)"
            R"({"id":"x","date":"2026-01-02","amount":-500,"currency":"EUR","vs":null,"ks":null,"ss":null,)"
            R"("senderAccount":null,"messageForRecipient":null,"matchedAmount":0,"matchStatus":"UNMATCHED",)"
            R"("matches":[],"account":null,"isOwnAccount":false,"reverses":null,"reversedBy":null}],"nextCursor":"50"})"),
        request<BankTransactionMatchItem>("BankTransactionMatchItem read back",
                                          R"({"paymentId":null,"saleId":null,"saleSequenceNumber":null,"amount":5,)"
                                          R"("paymentStatus":null})"),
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

}  // namespace
}  // namespace pos
