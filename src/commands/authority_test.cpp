// Who may run each command of the table: every command is called as nobody, as a cashier and
// as a manager of a set-up shop, and with nobody logged in during the first run (no manager
// yet) and right after it (a manager, no fiscal period yet). Its refusals must be those its
// rule gives. A refusal is the reply "Authentication failed"; any other reply, an error of
// the body included, means the call got past the check.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/dispatcher.hpp"
#include "mollie/commands.hpp"
#include "support/https_stand_in.hpp"
#include "support/test_app.hpp"

namespace pos::commands {
namespace {

using nlohmann::json;
using test_support::TestApp;

enum class Rule {
    Anybody,
    LoggedIn,
    Manager,
    ManagerOrFirstRun,   // ... or nobody while no active manager exists
    ManagerOrNoPeriod,   // ... or nobody while no fiscal period exists
    NamedUser,           // only the user the request names (here: the cashier)
    ManagerOrNamedUser,  // a manager, or the user the request names
};

enum class Scenario { FirstRun, NoPeriodYet, Nobody, Cashier, Manager };

bool refused(Rule rule, Scenario s) {
    switch (rule) {
        case Rule::Anybody: return false;
        case Rule::LoggedIn: return s != Scenario::Cashier && s != Scenario::Manager;
        case Rule::Manager: return s != Scenario::Manager;
        case Rule::ManagerOrFirstRun: return s != Scenario::Manager && s != Scenario::FirstRun;
        case Rule::ManagerOrNoPeriod:
            return s != Scenario::Manager && s != Scenario::FirstRun && s != Scenario::NoPeriodYet;
        case Rule::NamedUser: return s != Scenario::Cashier;
        case Rule::ManagerOrNamedUser: return s != Scenario::Cashier && s != Scenario::Manager;
    }
    return true;
}

const std::string kCashier = "00000000-0000-7000-8000-000000000003";
const std::string kManager = "00000000-0000-7000-8000-000000000001";
const std::string kPeriod = "00000000-0000-7000-8000-000000000002";
const std::string kUnknown = "00000000-0000-7000-8000-000000000000";
// bcrypt of "1234" at the lowest cost, so the logins of the table stay quick.
const std::string kPin = "1234";
const std::string kPinHash = "$2b$04$abcdefghijklmnopqrstuuLmbu5vDTuG9XSinpEFXpa/UakZY.oz6";

struct Expected {
    Rule rule;
    json args;
    // The Czech refusal a body gives a logged-in user its rule refuses, beside the guard's.
    std::string said = {};
};

// Arguments that decode, so that only the guard and the body decide the reply; ids that name
// nothing where a body would otherwise change the records the later calls rely on.
std::map<std::string, Expected> authority_table(const TestApp& app) {
    const std::string at = "2026-01-15T10:00:00.000Z";
    const json page = {{"filter", json::object()}, {"cursor", nullptr}, {"limit", 5}};
    const json goods = {{"name", "Káva"}, {"priceGross", 4500}, {"taxId", kUnknown}};
    const json service = {{"name", "Střih"}, {"priceGross", 30000}, {"taxId", kUnknown}};
    const json voucher = {{"name", "Poukaz"}, {"priceGross", 50000}, {"taxId", kUnknown}, {"isVariablePrice", false}};
    const json legal = {{"name", "Souhlas"}, {"retentionDays", 365}, {"isDefault", false}};
    const json category = {{"name", "Nápoje"}, {"color", nullptr}};
    const json tax = {{"name", "DPH 21 %"}, {"rate", 21.0}};
    const auto path = [&](const char* name) { return (app.dir() / name).string(); };
    return {
        {"export_audit_db", {Rule::Manager, {{"targetPath", path("audit-copy.db")}}}},
        {"export_audit_json", {Rule::Manager, {{"targetPath", path("audit-copy.json")}}}},
        {"get_hardware_info", {Rule::Manager, json::object()}},
        {"list_audit_logs", {Rule::Manager, json::object()}},
        {"verify_audit_log", {Rule::Manager, json::object()}},
        {"create_backup_export", {Rule::Manager, {{"targetPath", path("export.db")}}}},
        {"list_auto_backups", {Rule::Manager, json::object()}},
        {"read_backup_summary", {Rule::Manager, {{"backupPath", path("no-such-backup.db")}}}},
        {"restore_backup_import", {Rule::Manager, {{"backupPath", path("no-such-backup.db")}}}},
        {"trigger_auto_backup", {Rule::Manager, json::object()}},
        {"import_gpc_file", {Rule::Manager, {{"filePath", path("no-such-statement.gpc")}}}},
        {"search_bank_transactions",
         {Rule::Manager,
          {{"query", {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"status", nullptr}}},
           {"cursor", nullptr},
           {"limit", 5}}}},
        {"set_bank_transaction_ignored",
         {Rule::Manager, {{"id", "no-such-movement"}, {"account", nullptr}, {"isIgnored", true}}}},
        {"sync_fio_transactions", {Rule::Manager, json::object()}},
        {"verify_fio_token", {Rule::Manager, {{"token", "token"}}}},
        {"add_category", {Rule::Manager, {{"data", category}}}},
        {"delete_category", {Rule::Manager, {{"id", kUnknown}}}},
        {"get_categories", {Rule::Anybody, json::object()}},
        {"update_category", {Rule::Manager, {{"id", kUnknown}, {"data", category}}}},
        {"add_cart_payment", {Rule::LoggedIn, {{"payment", {{"method", "CASH"}, {"amount", 100}}}}}},
        {"add_free_refund_payment_to_cart", {Rule::LoggedIn, {{"payment", {{"method", "CASH"}, {"amount", 0}}}}}},
        {"add_refund_item_to_cart", {Rule::LoggedIn, {{"saleItemId", kUnknown}, {"quantity", 1.0}}}},
        {"add_sale_refund_payment_to_cart",
         {Rule::LoggedIn, {{"payment", {{"originalPaymentId", kUnknown}, {"amount", 0}}}}}},
        {"cancel_refund_mode", {Rule::LoggedIn, json::object()}},
        {"start_refund_mode", {Rule::LoggedIn, {{"parentSaleId", kUnknown}}}},
        {"add_manual_to_cart", {Rule::LoggedIn, {{"name", "Práce"}, {"unitPriceGross", 100}, {"taxId", kUnknown}}}},
        {"add_product_to_cart", {Rule::LoggedIn, {{"productId", kUnknown}}}},
        {"add_voucher_to_cart", {Rule::LoggedIn, {{"productId", kUnknown}, {"priceGross", nullptr}}}},
        {"clear_cart", {Rule::LoggedIn, json::object()}},
        {"find_cart", {Rule::LoggedIn, json::object()}},
        {"get_parked_carts", {Rule::LoggedIn, json::object()}},
        {"park_active_cart", {Rule::LoggedIn, json::object()}},
        {"remove_cart_customer", {Rule::LoggedIn, json::object()}},
        {"remove_cart_item", {Rule::LoggedIn, {{"itemId", kUnknown}}}},
        {"remove_cart_payment", {Rule::LoggedIn, {{"paymentId", kUnknown}}}},
        {"set_cart_customer", {Rule::LoggedIn, {{"customerId", kUnknown}}}},
        {"take_over_cart", {Rule::LoggedIn, {{"cartId", kUnknown}}}},
        {"update_cart_quantity", {Rule::LoggedIn, {{"itemId", kUnknown}, {"quantity", 2.0}}}},
        {"add_cash_movement",
         {Rule::NamedUser,
          {{"data",
            {{"type", "IN"},
             {"amount", 100},
             {"note", ""},
             {"timestamp", at},
             {"cashierId", kCashier},
             {"closureId", kUnknown}}}}}},
        {"get_closure_cash_movements", {Rule::Anybody, {{"closureId", kUnknown}}}},
        {"search_cash_movements",
         {Rule::Anybody,
          {{"filter",
            {{"query", nullptr},
             {"dateFrom", nullptr},
             {"dateTo", nullptr},
             {"cashier", nullptr},
             {"movementType", nullptr}}},
           {"cursor", nullptr},
           {"limit", 5}}}},
        {"close_closure",
         {Rule::NamedUser,
          {{"id", kUnknown}, {"data", {{"closedAt", at}, {"closedBy", kCashier}, {"actualCash", 0}}}}}},
        {"find_active_closure", {Rule::Anybody, json::object()}},
        {"get_discrepancy_report", {Rule::Manager, {{"from", "2026-01-01T00:00:00Z"}, {"to", "2026-02-01T00:00:00Z"}}}},
        {"get_x_report_summary", {Rule::Anybody, {{"closureId", kUnknown}}}},
        {"open_closure",
         {Rule::NamedUser,
          {{"data", {{"openedAt", at}, {"openedBy", kCashier}, {"fiscalPeriodId", kPeriod}, {"startingCash", 0}}}}}},
        {"search_closures",
         {Rule::Manager,
          {{"filter", {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"cashier", nullptr}}},
           {"cursor", nullptr},
           {"limit", 5}}}},
        {"add_customer", {Rule::LoggedIn, {{"data", {{"familyName", "Nová"}, {"legalDocumentId", kUnknown}}}}}},
        {"add_customer_note", {Rule::LoggedIn, {{"customerId", kUnknown}, {"content", "x"}, {"severity", "info"}}}},
        {"delete_customer_note", {Rule::LoggedIn, {{"id", kUnknown}}}},
        {"find_customer", {Rule::LoggedIn, {{"id", kUnknown}}}},
        {"get_customer_credit_transactions", {Rule::LoggedIn, {{"customerId", kUnknown}}}},
        {"get_customer_notes", {Rule::LoggedIn, {{"customerId", kUnknown}}}},
        {"search_customers", {Rule::LoggedIn, {{"query", "no"}, {"cursor", nullptr}, {"limit", 5}}}},
        {"update_customer", {Rule::LoggedIn, {{"id", kUnknown}, {"data", {{"familyName", "Nová"}}}}}},
        {"update_customer_note", {Rule::LoggedIn, {{"id", kUnknown}, {"content", "x"}, {"severity", "info"}}}},
        {"add_fiscal_period",
         {Rule::ManagerOrNoPeriod,
          {{"data",
            {{"code", "26"},
             {"name", "2026"},
             {"startDate", "2026-01-01T00:00:00Z"},
             {"endDate", "2026-12-31T23:59:59Z"}}}}}},
        {"close_fiscal_period", {Rule::Manager, {{"id", kUnknown}}}},
        {"get_fiscal_periods", {Rule::Anybody, json::object()}},
        {"add_legal_document", {Rule::Manager, {{"data", legal}}}},
        {"archive_legal_document", {Rule::Manager, {{"id", kUnknown}}}},
        {"get_legal_documents", {Rule::Anybody, json::object()}},
        {"update_legal_document", {Rule::Manager, {{"id", kUnknown}, {"data", legal}}}},
        {"add_payments", {Rule::Manager, {{"payments", json::array()}, {"salePayments", json::array()}}}},
        {"get_payment_status", {Rule::Anybody, {{"paymentId", kUnknown}}}},
        {"find_sale_detail", {Rule::LoggedIn, {{"id", kUnknown}}}},
        {"get_tax_report", {Rule::Manager, {{"from", at}, {"to", at}}}},
        {"search_sales",
         {Rule::LoggedIn,
          {{"filter", {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}}},
           {"cursor", nullptr},
           {"limit", 5}}}},
        {"cancel_mollie_payment", {Rule::LoggedIn, {{"paymentId", kUnknown}}}},
        {"check_mollie_health", {Rule::Anybody, json::object()}},
        {"confirm_unrecorded_card_money",
         {Rule::Manager, {{"attemptId", kUnknown}}, std::string(mollie::kConfirmIsManagers)}},
        {"create_mollie_payment", {Rule::LoggedIn, {{"amount", 100}}}},
        {"get_mollie_settings", {Rule::Manager, json::object()}},
        {"get_mollie_terminals", {Rule::Manager, json::object()}},
        {"get_unrecorded_card_money", {Rule::LoggedIn, json::object()}},
        {"update_mollie_settings", {Rule::Manager, {{"data", {{"apiToken", nullptr}, {"terminalId", nullptr}}}}}},
        {"add_goods", {Rule::Manager, {{"data", goods}}}},
        {"add_service", {Rule::Manager, {{"data", service}}}},
        {"add_voucher", {Rule::Manager, {{"data", voucher}}}},
        {"archive_product", {Rule::Manager, {{"id", kUnknown}}}},
        {"find_product", {Rule::Anybody, {{"id", kUnknown}}}},
        {"find_products_by_code", {Rule::Anybody, {{"code", "8594001110011"}}}},
        {"get_voucher_products_for_select", {Rule::Anybody, json::object()}},
        {"search_products", {Rule::Anybody, page}},
        {"update_goods", {Rule::Manager, {{"id", kUnknown}, {"data", goods}}}},
        {"update_service", {Rule::Manager, {{"id", kUnknown}, {"data", service}}}},
        {"update_voucher", {Rule::Manager, {{"id", kUnknown}, {"data", voucher}}}},
        // No shift is open here, and checkout asks for the shift before the login (its own
        // tests cover the login behind an open shift).
        {"checkout", {Rule::Anybody, json::object()}},
        {"confirm_document_numbers", {Rule::Manager, json::object()}},
        {"get_bank_settings", {Rule::Anybody, json::object()}},
        {"get_company_settings", {Rule::Anybody, json::object()}},
        {"get_document_numbers", {Rule::Manager, json::object()}},
        {"get_numbering_notice", {Rule::Anybody, json::object()}},
        {"get_printer_settings", {Rule::Anybody, json::object()}},
        {"get_sequence_settings", {Rule::Anybody, json::object()}},
        {"raise_document_number", {Rule::Manager, {{"series", "S-P1-2026"}, {"value", 5}}}},
        {"update_bank_settings", {Rule::Manager, {{"data", {{"merchantIban", nullptr}, {"fioApiToken", nullptr}}}}}},
        {"update_company_settings",
         {Rule::ManagerOrFirstRun,
          {{"data",
            {{"companyName", "Obchod"},
             {"ico", "12345678"},
             {"dic", nullptr},
             {"isVatPayer", false},
             {"address", "Praha"},
             {"registryInfo", ""}}}}}},
        {"update_printer_settings",
         {Rule::Manager, {{"data", {{"receiptWidthChars", 48}, {"printerVid", nullptr}, {"printerPid", nullptr}}}}}},
        {"update_sequence_settings",
         {Rule::ManagerOrFirstRun,
          {{"data",
            {{"deviceId", "P1"},
             {"salePrefix", "S"},
             {"refundPrefix", "R"},
             {"closurePrefix", "Z"},
             {"cashInPrefix", "V"},
             {"cashOutPrefix", "O"}}}}}},
        {"get_setup_status", {Rule::Anybody, json::object()}},
        {"add_tax", {Rule::ManagerOrFirstRun, {{"data", tax}}}},
        {"delete_tax", {Rule::Manager, {{"id", kUnknown}}}},
        {"open_cash_drawer", {Rule::LoggedIn, json::object()}},
        {"print_receipt", {Rule::Anybody, {{"saleId", kUnknown}}}},
        {"print_x_report", {Rule::Anybody, {{"closureId", kUnknown}}}},
        {"print_z_report", {Rule::Anybody, {{"closureId", kUnknown}}}},
        {"test_print", {Rule::Manager, json::object()}},
        {"get_taxes", {Rule::Anybody, json::object()}},
        {"update_tax", {Rule::Manager, {{"id", kUnknown}, {"data", tax}}}},
        // A cashier: a new manager would end the first run for the calls after it.
        {"add_user", {Rule::ManagerOrFirstRun, {{"data", {{"name", "Eva"}, {"role", "CASHIER"}, {"pin", "9999"}}}}}},
        {"archive_user", {Rule::Manager, {{"id", kUnknown}}}},
        {"authenticate_user", {Rule::Anybody, {{"id", kCashier}, {"pin", kPin}}}},
        {"change_user_pin", {Rule::NamedUser, {{"id", kCashier}, {"currentPin", kPin}, {"newPin", kPin}}}},
        {"get_users", {Rule::Anybody, json::object()}},
        {"update_user",
         {Rule::ManagerOrNamedUser,
          {{"id", kCashier}, {"data", {{"name", "Jana"}, {"role", "CASHIER"}, {"pin", ""}}}}}},
        {"update_user_profile", {Rule::NamedUser, {{"id", kCashier}, {"name", "Jana"}}}},
        {"expire_voucher", {Rule::Manager, {{"id", kUnknown}}}},
        {"extend_voucher", {Rule::Manager, {{"id", kUnknown}, {"data", {{"newExpiresAt", nullptr}}}}}},
        {"find_voucher_by_code", {Rule::LoggedIn, {{"code", "ABCD1234"}}}},
        {"find_voucher_detail", {Rule::Manager, {{"id", kUnknown}}}},
        {"redeem_voucher", {Rule::LoggedIn, {{"id", kUnknown}, {"amount", 1}}}},
        {"search_vouchers", {Rule::Manager, page}},
    };
}

void prepare(TestApp& app, Scenario s) {
    const auto add = [&](const std::string& id, const char* name, const char* role) {
        app.db()->exec("INSERT INTO users (id, name, role, pin, is_archived) VALUES (?, ?, ?, ?, 0)", id, name, role,
                       kPinHash);
    };
    add(kCashier, "Jana", "CASHIER");  // a cashier does not end the first run
    if (s == Scenario::FirstRun) return;
    add(kManager, "Petr", "MANAGER");
    if (s == Scenario::NoPeriodYet) return;
    app.db()->exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES (?, '26', '2026', "
        "'2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')",
        kPeriod);
}

// The session of the scenario, set again before every call (a login replaces it).
void act_as(TestApp& app, Scenario s) {
    if (s == Scenario::Cashier) app.login({kCashier, "Jana", UserRole::Cashier});
    else if (s == Scenario::Manager) app.login({kManager, "Petr", UserRole::Manager});
    else app.log_out();
}

TEST(AuthorityTable, EveryCommandRefusesExactlyWhomItsRuleRefuses) {
    // The bank's token check gets past its guard here: it must reach no real bank.
    test_support::ScopedEnv bank{{"POS_TEST_FIO_URL", "https://127.0.0.1:1"}};
    const std::pair<Scenario, const char*> scenarios[] = {
        {Scenario::FirstRun, "first run"}, {Scenario::NoPeriodYet, "no fiscal period yet"},
        {Scenario::Nobody, "nobody"},      {Scenario::Cashier, "cashier"},
        {Scenario::Manager, "manager"},
    };
    std::set<std::string> landed;
    for (const auto& entry : command_table()) landed.emplace(entry.name);
    for (const auto& [scenario, label] : scenarios) {
        TestApp app;
        prepare(app, scenario);
        const auto table = authority_table(app);
        for (const auto& name : landed) {
            auto it = table.find(name);
            ASSERT_NE(it, table.end()) << name << " has no line in the authority table";
            act_as(app, scenario);
            const auto audits_before = app.audit_count();
            auto reply = app.call(name, it->second.args);
            const bool was_refused = reply.error() == "Authentication failed" ||
                                     (!it->second.said.empty() && reply.error() == it->second.said);
            // Arguments are decoded before the guard: one that fails would hide the guard.
            EXPECT_FALSE(reply.error().starts_with("invalid args")) << name << ": " << reply.error();
            EXPECT_EQ(was_refused, refused(it->second.rule, scenario))
                << name << " as " << label << ": " << reply.json.dump();
            if (was_refused) {
                EXPECT_EQ(app.audit_count(), audits_before) << name << " as " << label << " wrote an audit entry";
            }
        }
        for (const auto& [name, expected] : table) EXPECT_TRUE(landed.count(name)) << name << " is not in the table";
    }
}

}  // namespace
}  // namespace pos::commands
