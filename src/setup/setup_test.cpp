// The first-run status and the commands that run without a logged-in manager while the shop
// is not set up.
#include <string>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::setup {
namespace {

using nlohmann::json;
using test_support::TestApp;

json status(TestApp& app) {
    auto r = app.call("get_setup_status");
    EXPECT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["hasManager"], r.json["isReady"]);
    return r.json["isReady"];
}

TEST(SetupStatus, FollowsTheActiveManagers) {
    TestApp app;
    EXPECT_EQ(app.call("get_setup_status").json, json({{"hasManager", false}, {"isReady", false}}));
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('c1', 'Pokladní', 'CASHIER', 'x')");
    EXPECT_EQ(status(app), false);  // cashiers do not count

    // The wizard's first manager, with nobody logged in.
    auto added = app.call("add_user", {{"data", {{"name", "Šéf"}, {"role", "MANAGER"}, {"pin", "1"}}}});
    ASSERT_TRUE(added.ok) << added.json;
    const std::string manager = added.json["id"];
    EXPECT_EQ(status(app), true);
    EXPECT_EQ(app.call("add_user", {{"data", {{"name", "x"}, {"role", "CASHIER"}, {"pin", "2"}}}}).error(),
              "Authentication failed");

    // Archiving the last active manager: not set up again, and the first-run exception is back.
    app.login({manager, "Šéf", UserRole::Manager});
    ASSERT_TRUE(app.call("archive_user", {{"id", manager}}).ok);
    EXPECT_EQ(status(app), false);
    app.log_out();
    auto second = app.call("add_user", {{"data", {{"name", "Nový šéf"}, {"role", "MANAGER"}, {"pin", "3"}}}});
    ASSERT_TRUE(second.ok) << second.json;
    EXPECT_EQ(status(app), true);

    // Demoting the last active manager does the same.
    const std::string id = second.json["id"];
    app.login({id, "Nový šéf", UserRole::Manager});
    ASSERT_TRUE(
        app.call("update_user", {{"id", id}, {"data", {{"name", "Nový šéf"}, {"role", "CASHIER"}, {"pin", ""}}}}).ok);
    EXPECT_EQ(status(app), false);
    app.log_out();
    EXPECT_TRUE(app.call("update_company_settings", {{"data",
                                                      {{"companyName", "Obchod"},
                                                       {"ico", "1"},
                                                       {"isVatPayer", false},
                                                       {"address", "A"},
                                                       {"registryInfo", ""}}}})
                    .ok);
}

// ---- which commands the first run lets through ---------------------------------------------

enum class Shop { FirstRun, SetUpWithoutPeriod, SetUp };

struct ExceptionCase {
    const char* command;
    json args;
    bool first_run;         // no active manager, no fiscal period
    bool set_up_no_period;  // an active manager, no fiscal period
    // Takes back the row a successful call adds, so the next call meets the shop as prepared
    // (the settings updates write the same values each time and no guard reads them).
    const char* undo = nullptr;
};

const json company = {{"companyName", "Obchod"}, {"ico", "123"},       {"dic", nullptr},
                      {"isVatPayer", true},      {"address", "Praha"}, {"registryInfo", ""}};
const json sequence = {{"deviceId", "D"},      {"salePrefix", "S"},   {"refundPrefix", "R"},
                       {"closurePrefix", "C"}, {"cashInPrefix", "I"}, {"cashOutPrefix", "O"}};
const json period = {
    {"code", "2025"}, {"name", "Rok 2025"}, {"startDate", "2025-01-01T00:00:00Z"}, {"endDate", "2025-12-31T23:59:59Z"}};
const json document = {{"name", "Souhlas"}, {"retentionDays", 30}, {"isDefault", false}};

std::vector<ExceptionCase> exception_cases() {
    return {
        {"update_company_settings", {{"data", company}}, true, false},
        {"update_sequence_settings", {{"data", sequence}}, true, false},
        {"add_user",
         {{"data", {{"name", "Eva"}, {"role", "CASHIER"}, {"pin", ""}}}},
         true,
         false,
         "DELETE FROM users WHERE name = 'Eva'"},
        {"add_tax", {{"data", {{"name", "DPH"}, {"rate", 21.0}}}}, true, false, "DELETE FROM taxes WHERE name = 'DPH'"},
        {"add_fiscal_period", {{"data", period}}, true, true, "DELETE FROM fiscal_periods WHERE code = '2025'"},
        {"update_printer_settings", {{"data", {{"receiptWidthChars", 48}}}}, false, false},
        {"update_bank_settings", {{"data", {{"merchantIban", "CZ1"}}}}, false, false},
        {"archive_user", {{"id", "c1"}}, false, false},
        {"close_fiscal_period", {{"id", "p1"}}, false, false},
        {"add_legal_document", {{"data", document}}, false, false},
        {"update_legal_document", {{"id", "019d4db1-c93c-78c3-8bb8-d338eac24453"}, {"data", document}}, false, false},
        {"archive_legal_document", {{"id", "019d4db1-c93c-78c3-8bb8-d338eac24453"}}, false, false},
    };
}

void prepare(TestApp& app, Shop shop) {
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('c1', 'Pokladní', 'CASHIER', 'x')");
    if (shop != Shop::FirstRun)
        app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('m1', 'Šéf', 'MANAGER', 'x')");
    if (shop == Shop::SetUp)
        app.db()->exec(
            "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
            "VALUES ('p1', '2024', 'Rok 2024', '2024-01-01T00:00:00Z', '2024-12-31T23:59:59Z', 'OPEN')");
}

// What the exception depends on and what its commands add.
std::string shop_rows(TestApp& app) {
    return app.db()->one<std::string>(
        "SELECT (SELECT group_concat(id || ' ' || name || ' ' || role || ' ' || is_archived, '; ') FROM users) "
        "|| ' / ' || (SELECT COUNT(*) FROM taxes) || ' / ' || "
        "(SELECT COUNT(*) || ' ' || IFNULL(group_concat(status), '') FROM fiscal_periods)");
}

// Who may run which command with nobody logged in in every state of the shop is the authority
// table's; this adds a logged-in cashier and who the wizard's audit entries name. One database
// per state of the shop: every call is refused without a trace or its addition is taken back
// again, which the check of the shop's rows after each call proves.
TEST(FirstRunException, AppliesToExactlyTheWizardsCommands) {
    for (Shop shop : {Shop::FirstRun, Shop::SetUpWithoutPeriod, Shop::SetUp}) {
        TestApp app;
        prepare(app, shop);
        const std::string prepared = shop_rows(app);
        for (bool cashier : {false, true}) {
            for (const auto& c : exception_cases()) {
                SCOPED_TRACE(std::string(c.command) + " shop=" + std::to_string(static_cast<int>(shop)) +
                             (cashier ? " cashier" : " nobody"));
                if (cashier) app.login({"c1", "Pokladní", UserRole::Cashier});
                else app.log_out();
                bool expected = shop == Shop::FirstRun             ? c.first_run
                                : shop == Shop::SetUpWithoutPeriod ? c.set_up_no_period
                                                                   : false;
                auto audits = app.audit_count();
                auto r = app.call(c.command, c.args);
                if (expected) {
                    EXPECT_TRUE(r.ok) << r.json;
                    EXPECT_GT(app.audit_count(), audits);
                    auto entry = app.last_audit();
                    EXPECT_EQ(entry.user_id.has_value(), cashier);  // the wizard's entries carry no user
                    if (c.undo != nullptr) app.db()->exec(c.undo);
                } else {
                    EXPECT_EQ(r.error(), "Authentication failed");
                    EXPECT_EQ(app.audit_count(), audits);
                }
                ASSERT_EQ(shop_rows(app), prepared);
            }
        }
    }
}

}  // namespace
}  // namespace pos::setup
