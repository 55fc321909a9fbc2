// VAT rate commands through the real dispatcher: ordering, values as sent, the first-run
// exception of add_tax, the foreign-key refusals of delete_tax, and the audit entries.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::taxes {
namespace {

using nlohmann::json;
using test_support::TestApp;

constexpr const char* kAuthFailed = "Authentication failed";
constexpr const char* kNoRows = "no rows returned by a query that expected to return at least one row";
// A rate still in use is refused in words the manager can act on, never with the database's text.
constexpr const char* kInUse =
    "Sazbu DPH používají produkty nebo položky košíku, nelze ji smazat. Nejprve jim nastavte jinou sazbu.";
constexpr const char* kAbove100 = "Sazba DPH nesmí být vyšší než 100 %.";
constexpr const char* kNegative = "Sazba DPH nesmí být záporná.";

std::string add_tax(TestApp& app, const std::string& name, const json& rate) {
    auto r = app.call("add_tax", {{"data", {{"name", name}, {"rate", rate}}}});
    EXPECT_TRUE(r.ok) << r.json;
    return r.json.value("id", "");
}

std::int64_t count(TestApp& app, const std::string& table) {
    return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM " + table);
}

TEST(GetTaxes, EmptyTableGivesEmptyArray) {
    TestApp app;
    auto r = app.call("get_taxes");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, json::array());
}

TEST(GetTaxes, ListsByRateWithDuplicatesKept) {
    TestApp app;
    app.login_manager();
    add_tax(app, "Základní", 21);
    add_tax(app, "Nulová", 0);
    add_tax(app, "Snížená", 12);
    add_tax(app, "Snížená", 12);
    auto r = app.call("get_taxes");
    ASSERT_TRUE(r.ok) << r.json;
    ASSERT_EQ(r.json.size(), 4u);
    std::vector<double> rates;
    for (const auto& t : r.json) rates.push_back(t["rate"].get<double>());
    EXPECT_EQ(rates, (std::vector<double>{0.0, 12.0, 12.0, 21.0}));
    EXPECT_EQ(r.json[0]["name"], "Nulová");
    // Keys in record order, the rate as a float even when it was sent as an integer.
    EXPECT_EQ(r.json[3].dump(),
              R"({"id":")" + r.json[3]["id"].get<std::string>() + R"(","name":"Základní","rate":21.0})");
}

struct StoredRateCase {
    const char* label;
    json name;
    json rate;
    const char* reply_rate;  // as written in the reply's JSON text
};

class AddTaxStoresAsSent : public testing::TestWithParam<StoredRateCase> {};

TEST_P(AddTaxStoresAsSent, ReplyAndRow) {
    const auto& c = GetParam();
    TestApp app;
    app.login_manager();
    auto r = app.call("add_tax", {{"data", {{"name", c.name}, {"rate", c.rate}}}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["rate"].dump(), c.reply_rate);
    EXPECT_EQ(r.json["name"], c.name);
    auto [name, rate] = app.db()->one<std::tuple<std::string, double>>("SELECT name, rate FROM taxes WHERE id = ?",
                                                                       r.json["id"].get<std::string>());
    EXPECT_EQ(name, c.name.get<std::string>());
    EXPECT_EQ(rate, r.json["rate"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddTaxStoresAsSent,
    testing::Values(StoredRateCase{"integer", "DPH", 21, "21.0"}, StoredRateCase{"fraction", "DPH", 12.5, "12.5"},
                    StoredRateCase{"zero", "DPH", 0, "0.0"}, StoredRateCase{"exactly100", "DPH", 100, "100.0"},
                    StoredRateCase{"emptyName", "", 21.0, "21.0"}, StoredRateCase{"spacesKept", "  DPH ", 10, "10.0"}),
    [](const auto& info) { return std::string(info.param.label); });

// 500 typed for 5.0 would print on every receipt, −5 would make the VAT a refund; both the new
// rate and a changed one are refused before anything is written.
TEST(TaxRate, OutsideZeroToHundredPercentIsRefused) {
    TestApp app;
    app.login_manager();
    std::string id = add_tax(app, "Snížená", 12);
    const std::pair<double, const char*> cases[] = {
        {100.01, kAbove100}, {150.0, kAbove100}, {500.0, kAbove100},  {1e308, kAbove100},
        {-0.01, kNegative},  {-5.0, kNegative},  {-1e308, kNegative},
    };
    for (const auto& [rate, refusal] : cases) {
        auto before = app.audit_count();
        auto added = app.call("add_tax", {{"data", {{"name", "DPH"}, {"rate", rate}}}});
        EXPECT_EQ(added.error(), refusal) << rate;
        auto updated = app.call("update_tax", {{"id", id}, {"data", {{"name", "DPH"}, {"rate", rate}}}});
        EXPECT_EQ(updated.error(), refusal) << rate;
        EXPECT_EQ(app.audit_count(), before);
    }
    EXPECT_EQ(count(app, "taxes"), 1);
    EXPECT_EQ(app.db()->one<double>("SELECT rate FROM taxes WHERE id = ?", id), 12.0);
}

TEST(AddTax, AuditDetailsInByteOrderWithFloatRate) {
    TestApp app;
    auto manager = app.login_manager();
    std::string id = add_tax(app, "Základní", 21);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "TAX_RATE_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.user_id, manager.id);
    EXPECT_EQ(entry.details, R"({"name":"Základní","rate":21.0,"taxId":")" + id + R"("})");
}

// The first-run wizard stores rates with nobody logged in while no active manager exists.
enum class Shop { Empty, ActiveManager, ArchivedManagerOnly, CashierOnly };
enum class Actor { Nobody, Cashier, Manager };

struct FirstRunCase {
    const char* label;
    Shop shop;
    Actor actor;
    bool passes;
};

class AddTaxFirstRun : public testing::TestWithParam<FirstRunCase> {};

TEST_P(AddTaxFirstRun, Authority) {
    const auto& c = GetParam();
    TestApp app;
    auto insert = [&](const char* id, const char* role, int archived) {
        app.db()->exec(
            "INSERT INTO users (id, name, role, pin, is_archived) VALUES (:id, :id, :role, '!', :is_archived)",
            db::arg(":id", id), db::arg(":role", role), db::arg(":is_archived", archived));
    };
    if (c.shop == Shop::ActiveManager) insert("m1", "MANAGER", 0);
    if (c.shop == Shop::ArchivedManagerOnly) insert("m1", "MANAGER", 1);
    if (c.shop == Shop::CashierOnly) insert("c0", "CASHIER", 0);
    if (c.actor == Actor::Cashier) app.login({"c1", "Pokladní", UserRole::Cashier});
    if (c.actor == Actor::Manager) app.login({"m9", "Vedoucí", UserRole::Manager});
    auto before = app.audit_count();
    auto r = app.call("add_tax", {{"data", {{"name", "Základní"}, {"rate", 21}}}});
    if (c.passes) {
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(count(app, "taxes"), 1);
        ASSERT_EQ(app.audit_count(), before + 1);
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "TAX_RATE_CREATED");
        if (c.actor == Actor::Nobody) {
            EXPECT_FALSE(entry.user_id.has_value());
        }
    } else {
        EXPECT_EQ(r.error(), kAuthFailed);
        EXPECT_EQ(count(app, "taxes"), 0);
        EXPECT_EQ(app.audit_count(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddTaxFirstRun,
                         testing::Values(FirstRunCase{"emptyShopNobody", Shop::Empty, Actor::Nobody, true},
                                         FirstRunCase{"emptyShopCashier", Shop::Empty, Actor::Cashier, true},
                                         FirstRunCase{"archivedManagerNobody", Shop::ArchivedManagerOnly, Actor::Nobody,
                                                      true},
                                         FirstRunCase{"onlyCashiersNobody", Shop::CashierOnly, Actor::Nobody, true},
                                         FirstRunCase{"setUpNobody", Shop::ActiveManager, Actor::Nobody, false},
                                         FirstRunCase{"setUpCashier", Shop::ActiveManager, Actor::Cashier, false},
                                         FirstRunCase{"setUpManager", Shop::ActiveManager, Actor::Manager, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct GuardCase {
    const char* command;
    Actor actor;
};

class ChangingCommandsNeedManager : public testing::TestWithParam<GuardCase> {};

// Refused before anything is read: the row stays, no entry is written.
TEST_P(ChangingCommandsNeedManager, RefusedWithoutManager) {
    const auto& c = GetParam();
    TestApp app;
    app.login_manager();
    std::string id = add_tax(app, "Základní", 21);
    if (c.actor == Actor::Nobody) app.log_out();
    else app.login({"c1", "Pokladní", UserRole::Cashier});
    auto before = app.audit_count();
    json args = {{"id", id}};
    if (std::string(c.command) == "update_tax") args["data"] = {{"name", "Jiná"}, {"rate", 10}};
    auto r = app.call(c.command, args);
    EXPECT_EQ(r.error(), kAuthFailed);
    EXPECT_EQ(app.audit_count(), before);
    auto [name, rate] = app.db()->one<std::tuple<std::string, double>>("SELECT name, rate FROM taxes");
    EXPECT_EQ(name, "Základní");
    EXPECT_EQ(rate, 21.0);
    EXPECT_TRUE(app.call("get_taxes").ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingCommandsNeedManager,
                         testing::Values(GuardCase{"update_tax", Actor::Nobody},
                                         GuardCase{"update_tax", Actor::Cashier},
                                         GuardCase{"delete_tax", Actor::Nobody},
                                         GuardCase{"delete_tax", Actor::Cashier}));

TEST(UpdateTax, ChangesRowAndAuditsAsWarnEvenWhenUnchanged) {
    TestApp app;
    app.login_manager();
    std::string id = add_tax(app, "Snížená", 15);
    auto r = app.call("update_tax", {{"id", id}, {"data", {{"name", "Snížená"}, {"rate", 12}}}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json.dump(), R"({"id":")" + id + R"(","name":"Snížená","rate":12.0})");
    EXPECT_EQ(app.db()->one<double>("SELECT rate FROM taxes WHERE id = ?", id), 12.0);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "TAX_RATE_UPDATED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, R"({"name":"Snížená","rate":12.0,"taxId":")" + id + R"("})");

    auto before = app.audit_count();
    auto again = app.call("update_tax", {{"id", id}, {"data", {{"name", "Snížená"}, {"rate", 12}}}});
    ASSERT_TRUE(again.ok) << again.json;
    EXPECT_EQ(app.audit_count(), before + 1);
    EXPECT_EQ(app.last_audit().action, "TAX_RATE_UPDATED");
}

TEST(UpdateTax, UnknownIdFailsWithoutAudit) {
    TestApp app;
    app.login_manager();
    auto before = app.audit_count();
    auto r = app.call("update_tax", {{"id", "no-such-rate"}, {"data", {{"name", "X"}, {"rate", 1}}}});
    EXPECT_EQ(r.error(), kNoRows);
    EXPECT_EQ(app.audit_count(), before);
}

TEST(DeleteTax, DeletesAndAuditsRequestId) {
    TestApp app;
    app.login_manager();
    std::string id = add_tax(app, "Základní", 21);
    auto r = app.call("delete_tax", {{"id", id}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(count(app, "taxes"), 0);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "TAX_RATE_DELETED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, R"({"taxId":")" + id + R"("})");
}

TEST(DeleteTax, UnknownIdSucceedsAndIsStillRecorded) {
    TestApp app;
    app.login_manager();
    auto r = app.call("delete_tax", {{"id", "nikde"}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(app.last_audit().action, "TAX_RATE_DELETED");
    EXPECT_EQ(app.last_audit().details, R"({"taxId":"nikde"})");
}

// Archived products keep their rate, and a free-text cart line refers to it as well: the rate
// stays until the product is given another rate and the line is gone.
TEST(DeleteTax, RefusedWhileArchivedProductOrCartLineUsesIt) {
    TestApp app;
    auto manager = app.login_manager();
    std::string used_by_product = add_tax(app, "Základní", 21);
    std::string used_by_line = add_tax(app, "Snížená", 12);
    app.db()->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, is_archived) VALUES ('p1', 'Káva', 100, "
        "'GOODS', ?, 1)",
        used_by_product);
    app.db()->exec(
        "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES ('c1', 'ACTIVE', "
        "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', ?)",
        manager.id);
    app.db()->exec(
        "INSERT INTO cart_items (id, cart_id, item_type, name, unit_price_gross, tax_id, quantity) VALUES "
        "('i1', 'c1', 'MANUAL', 'Oprava', 500, ?, 1)",
        used_by_line);

    for (const auto& id : {used_by_product, used_by_line}) {
        auto before = app.audit_count();
        auto r = app.call("delete_tax", {{"id", id}});
        EXPECT_EQ(r.error(), kInUse) << id;
        EXPECT_EQ(app.audit_count(), before);
    }
    EXPECT_EQ(count(app, "taxes"), 2);

    app.db()->exec("DELETE FROM cart_items WHERE id = 'i1'");
    EXPECT_TRUE(app.call("delete_tax", {{"id", used_by_line}}).ok);
    app.db()->exec("UPDATE products SET tax_id = ? WHERE id = 'p1'", add_tax(app, "Nová", 21));
    EXPECT_TRUE(app.call("delete_tax", {{"id", used_by_product}}).ok);
}

struct ArgumentCase {
    const char* label;
    const char* command;
    const char* args;
    const char* error;
};

class TaxArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(TaxArguments, RefusedBeforeTheCommandRuns) {
    const auto& c = GetParam();
    TestApp app;
    app.login_manager();
    auto before = app.audit_count();
    auto r = app.call_text(c.command, c.args);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(count(app, "taxes"), 0);
    EXPECT_EQ(app.audit_count(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaxArguments,
    testing::Values(
        ArgumentCase{"dataMissing", "add_tax", "{}",
                     "invalid args `data` for command `add_tax`: command add_tax missing required key data"},
        ArgumentCase{"dataNotObject", "add_tax", R"({"data":"DPH"})",
                     "invalid args `data` for command `add_tax`: invalid type: string \"DPH\", expected struct "
                     "CreateTaxDto"},
        ArgumentCase{"updateDataNotObject", "update_tax", R"({"id":"x","data":[1]})",
                     "invalid args `data` for command `update_tax`: invalid type: sequence, expected struct "
                     "UpdateTaxDto"},
        ArgumentCase{"rateMissing", "add_tax", R"({"data":{"name":"DPH"}})",
                     "invalid args `data` for command `add_tax`: missing field `rate`"},
        ArgumentCase{"rateAsText", "add_tax", R"({"data":{"name":"DPH","rate":"21"}})",
                     "invalid args `data` for command `add_tax`: invalid type: string \"21\", expected f64"},
        ArgumentCase{"nameRepeated", "add_tax", R"({"data":{"name":"A","name":"B","rate":21}})",
                     "invalid args `data` for command `add_tax`: duplicate field `name`"},
        ArgumentCase{"idMissing", "delete_tax", "{}",
                     "invalid args `id` for command `delete_tax`: command delete_tax missing required key id"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AddTax, UndeclaredKeysAreIgnored) {
    TestApp app;
    app.login_manager();
    auto r = app.call("add_tax", {{"data", {{"name", "DPH"}, {"rate", 21}, {"id", "mine"}, {"extra", true}}}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_NE(r.json["id"], "mine");
}

}  // namespace
}  // namespace pos::taxes
