#include "audit/commands.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "support/machine_id.hpp"
#include "support/test_app.hpp"

namespace pos::audit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TestApp;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void add_entries(TestApp& app, int n) {
    for (int i = 0; i < n; ++i)
        append_audit_entry(app.audit_db(),
                           NewAuditEntry{std::nullopt, std::nullopt, "E", Severity::Info, std::nullopt});
}

TEST(AuditCommands, AreRefusedToAnyoneButAManager) {
    TestApp app;
    const std::vector<std::pair<std::string, json>> calls = {
        {"export_audit_db", {{"targetPath", (app.dir() / "a.db").string()}}},
        {"export_audit_json", {{"targetPath", (app.dir() / "a.json").string()}}},
        {"get_hardware_info", json::object()},
        {"list_audit_logs", json::object()},
        {"verify_audit_log", json::object()},
        {"create_backup_export", {{"targetPath", (app.dir() / "b.db").string()}}},
        {"list_auto_backups", json::object()},
        {"restore_backup_import", {{"backupPath", (app.dir() / "b.db").string()}}},
        {"trigger_auto_backup", json::object()},
    };
    const std::int64_t before = app.audit_count();
    for (bool cashier : {false, true}) {
        if (cashier) app.login_cashier();
        for (const auto& [name, args] : calls) {
            auto r = app.call(name, args);
            EXPECT_FALSE(r.ok) << name;
            EXPECT_EQ(r.error(), "Authentication failed") << name;
        }
    }
    EXPECT_EQ(app.audit_count(), before);
    EXPECT_FALSE(fs::exists(app.dir() / "a.db"));
    EXPECT_FALSE(fs::exists(app.dir() / "a.json"));
    EXPECT_FALSE(fs::exists(app.dir() / "backups"));
}

TEST(AuditCommands, ListingPagesNewestFirstWithinItsCap) {
    TestApp app;
    app.login_manager();
    add_entries(app, 599);  // 600 with the first entry
    struct Case {
        json args;
        std::size_t count;
        std::int64_t first_sequence;
    };
    const std::vector<Case> cases = {
        {json::object(), 100, 600},
        {{{"limit", nullptr}, {"offset", nullptr}}, 100, 600},
        {{{"limit", 1000}}, 500, 600},
        {{{"limit", 3}, {"offset", 10}}, 3, 590},
        {{{"limit", -1}}, 0, 0},  // held within the cap like any other limit
        {{{"limit", 2}, {"offset", -5}}, 2, 600},
    };
    for (const auto& c : cases) {
        auto r = app.call("list_audit_logs", c.args);
        ASSERT_TRUE(r.ok) << c.args << r.json;
        ASSERT_EQ(r.json.size(), c.count) << c.args;
        if (c.count > 0) {
            EXPECT_EQ(r.json[0]["sequence_number"], c.first_sequence);
            EXPECT_EQ(r.json[1]["sequence_number"], c.first_sequence - 1);
        }
    }
    auto r = app.call("list_audit_logs", {{"limit", "x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error().starts_with("invalid args `limit` for command `list_audit_logs`: ")) << r.error();
}

TEST(AuditCommands, EntryShapeCarriesDetailsAsTextAndSnakeCaseKeys) {
    TestApp app;
    auto manager = app.login_manager("Jana Nováková");
    log_audit(app.state(), "TAX_RATE_CREATED", Severity::Warn, {{"rate", 21}, {"name", "DPH"}});
    auto r = app.call("list_audit_logs", {{"limit", 2}});
    ASSERT_TRUE(r.ok) << r.json;
    const json& e = r.json[0];
    EXPECT_EQ(e["action"], "TAX_RATE_CREATED");
    EXPECT_EQ(e["severity"], "WARN");
    EXPECT_EQ(e["details_json"], R"({"name":"DPH","rate":21})");
    EXPECT_EQ(e["user_id"], manager.id);
    EXPECT_EQ(e["user_name"], "Jana Nováková");
    EXPECT_EQ(r.json[1]["user_id"], nullptr);
    EXPECT_EQ(r.json[1]["details_json"].get<std::string>().substr(0, 9), "{\"event\":");
    auto verify = app.call("verify_audit_log");
    ASSERT_TRUE(verify.ok);
    EXPECT_EQ(
        verify.json,
        json::parse(R"({"is_valid":true,"total_records":2,"first_corrupted_sequence":null,"error_message":null})"));
    auto hw = app.call("get_hardware_info");
    ASSERT_TRUE(hw.ok);
    EXPECT_EQ(hw.json, test_support::expected_machine_identifier());
}

TEST(AuditCommands, FailedAuditWriteLeavesTheCallerAlone) {
    TestApp app;
    app.login_manager();
    app.audit_db()->close();
    EXPECT_NO_THROW(log_audit(app.state(), "X", Severity::Info));
}

TEST(AuditCommands, JsonExportHoldsTheEntriesAndTheVerification) {
    TestApp app;
    app.login_manager();
    append_audit_entry(app.audit_db(),
                       NewAuditEntry{std::string("01900000-0000-7000-8000-000000000001"), std::string("Žofie"),
                                     "SALE_CHECKOUT", Severity::Info, std::string(R"({"total":100})")});
    const fs::path target = app.dir() / "it's here" / ".." / "export.json";
    fs::create_directories(app.dir() / "it's here");
    { std::ofstream(target) << std::string(5000, 'x'); }  // replaced as a whole
    auto r = app.call("export_audit_json", {{"targetPath", target.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, nullptr);
    std::string text = read_file(target);
    json doc = json::parse(text);
    // The writer's own layout: sorted keys, two-space indentation, no final line break.
    EXPECT_EQ(text, doc.dump(2, ' ', false));
    ASSERT_EQ(doc["entries"].size(), 2u);
    EXPECT_EQ(doc["totalRecords"], 2);
    EXPECT_EQ(doc["hardwareUuid"], test_support::expected_machine_identifier());
    EXPECT_EQ(
        doc["verification"],
        json::parse(R"({"error_message":null,"first_corrupted_sequence":null,"is_valid":true,"total_records":2})"));
    const json& newest = doc["entries"][0];
    EXPECT_EQ(newest["action"], "SALE_CHECKOUT");
    EXPECT_EQ(newest["user_name"], "Žofie");
    EXPECT_EQ(newest["details_json"], R"({"total":100})");
    EXPECT_EQ(newest["sequence_number"], 2);
    EXPECT_NE(text.find("\"user_name\": \"Žofie\""), std::string::npos);  // UTF-8, not escaped

    // A broken chain does not stop the export; its result goes into the file.
    app.audit_db()->exec("UPDATE audit_logs SET action = 'X' WHERE sequence_number = 2");
    ASSERT_TRUE(app.call("export_audit_json", {{"targetPath", target.string()}}).ok);
    doc = json::parse(read_file(target));
    EXPECT_EQ(doc["verification"]["is_valid"], false);
    EXPECT_EQ(doc["verification"]["first_corrupted_sequence"], 2);

    auto bad = app.call("export_audit_json", {{"targetPath", (app.dir() / "missing" / "x.json").string()}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.error().starts_with("Chyba při zápisu JSON auditu na disk: ")) << bad.error();

    // The file system would write the name cut at a NUL: refused, nothing written.
    const std::string cut = (app.dir() / "cut.json").string();
    bad = app.call("export_audit_json", {{"targetPath", cut + std::string("\0x", 2)}});
    EXPECT_EQ(bad.error(), "Chyba při zápisu JSON auditu na disk: cesta obsahuje neplatné znaky");
    bad = app.call("export_audit_db", {{"targetPath", cut + std::string("\0x", 2)}});
    EXPECT_EQ(bad.error(), "Chyba při exportu auditní databáze: cesta obsahuje neplatné znaky");
    EXPECT_FALSE(fs::exists(cut));
}

TEST(AuditCommands, DatabaseExportCopiesTheTrailAndNeverOverwrites) {
    TestApp app;
    app.login_manager();
    add_entries(app, 3);
    const fs::path target = app.dir() / "audit 'copy'.db";
    auto r = app.call("export_audit_db", {{"targetPath", target.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    auto copy = db::Pool::open(db::ConnectOptions{target});
    EXPECT_EQ(copy->one<std::int64_t>("SELECT COUNT(*) FROM audit_logs"), 4);
    copy->close();

    const fs::path taken = app.dir() / "taken.db";
    { std::ofstream(taken) << "keep me"; }
    auto again = app.call("export_audit_db", {{"targetPath", taken.string()}});
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error().starts_with("Chyba při exportu auditní databáze: ")) << again.error();
    EXPECT_EQ(read_file(taken), "keep me");
}

}  // namespace
}  // namespace pos::audit
