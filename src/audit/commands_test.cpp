#include "audit/commands.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "support/damaged_trail.hpp"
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

// A page of entries zeroed while the register runs, its change counter untouched: the pool's
// connections still read the page as it was, but the verification reads the file itself and
// never answers "valid" for it.
TEST(AuditCommands, VerificationReadsTheFileNotThePoolsPages) {
    TestApp app;
    app.login_manager();
    add_entries(app, 300);
    const auto entries = static_cast<std::size_t>(app.audit_count());
    // Every page read into the pool's connections, as a running register's reads leave them.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(fetch_audit_logs(app.audit_db(), -1, 0).size(), entries);
    ASSERT_NE(test_support::zero_a_middle_page_of_entries(app.audit_file()), 0);
    EXPECT_EQ(fetch_audit_logs(app.audit_db(), -1, 0).size(), entries) << "the pool still holds the page";

    auto verify = app.call("verify_audit_log");
    ASSERT_TRUE(verify.ok) << verify.json;
    EXPECT_EQ(verify.json["is_valid"], false);
    EXPECT_EQ(verify.json["error_message"].get<std::string>().rfind("Soubor auditního logu je poškozený: ", 0), 0u)
        << verify.json;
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

// A call that may hang on a named pipe: answered on a thread of its own. When no answer comes
// within a generous wait the call is reported as hanging, and the pipe is opened and closed
// from the other end until it gives up, so that the run goes on.
test_support::CallResult call_beside_pipe(TestApp& app, const std::string& name, const json& args,
                                          const fs::path& pipe) {
    std::promise<test_support::CallResult> answer;
    auto done = answer.get_future();
    std::thread caller([&] { answer.set_value(app.call(name, args)); });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << name << " hangs on a named pipe";
        auto old = std::signal(SIGPIPE, SIG_IGN);
        do {
            const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            char sink[65536];
            while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
            }
            if (fd >= 0) ::close(fd);
        } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
        std::signal(SIGPIPE, old);
    }
    caller.join();
    return done.get();
}

// Each file's size and a digest of its bytes ("none" when it is not there).
std::map<std::string, std::string> contents_of(const std::vector<fs::path>& files) {
    std::map<std::string, std::string> out;
    for (const auto& f : files) {
        if (!fs::exists(f)) {
            out[f.string()] = "none";
            continue;
        }
        const std::string bytes = read_file(f);
        out[f.string()] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// The register's own files by any name, and anything that is no regular file, are refused by
// every export before a byte is written; a new or an ordinary file is written, for the owner.
TEST(Exports, NeverWriteOverTheRegistersOwnFilesOrIntoWhatIsNoFile) {
    TestApp app;
    app.login_manager();
    const fs::path d = app.dir();
    const fs::path t = d / "chosen";
    fs::create_directory(t);
    fs::create_symlink(d / "pos.db", t / "link to pos.db");
    fs::create_symlink(d / "audit.db-journal", t / "link to a journal");
    fs::create_directory_symlink(d, t / "data");
    fs::create_hard_link(d / "pos.db", t / "second name.db");
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
    fs::create_directory(t / "folder");

    const std::string own = "zvolený soubor patří samotné pokladně (databáze, auditní záznam nebo klíč)";
    struct Case {
        const char* name;
        std::function<fs::path(const std::string& command)> target;
        std::string reason;  // empty: written
    };
    const std::vector<Case> cases = {
        {"pos.db", [&](auto&) { return d / "pos.db"; }, own},
        {"audit.db", [&](auto&) { return d / "audit.db"; }, own},
        {"the journal of pos.db, not there now", [&](auto&) { return d / "pos.db-journal"; }, own},
        {"the WAL of audit.db", [&](auto&) { return d / "audit.db-wal"; }, own},
        {"audit.key", [&](auto&) { return d / "audit.key"; }, own},
        {"pos.key", [&](auto&) { return d / "pos.key"; }, own},
        {"a link to pos.db", [&](auto&) { return t / "link to pos.db"; }, own},
        {"a link to a journal that is not there", [&](auto&) { return t / "link to a journal"; }, own},
        {"pos.db through a link to its folder", [&](auto&) { return t / "data" / "pos.db"; }, own},
        {"pos.db spelt with ..", [&](auto&) { return t / ".." / "pos.db"; }, own},
        {"a second name of pos.db", [&](auto&) { return t / "second name.db"; }, own},
        {"a named pipe", [&](auto&) { return t / "pipe"; }, "není to běžný soubor"},
        {"a folder", [&](auto&) { return t / "folder"; }, "je to složka, ne soubor"},
        {"a new file", [&](const std::string& c) { return t / ("new " + c); }, ""},
        {"an ordinary empty file",
         [&](const std::string& c) {
             std::ofstream(t / ("empty " + c)).flush();
             return t / ("empty " + c);
         },
         ""},
        {"a link to a file not there yet",
         [&](const std::string& c) {
             fs::create_symlink(t / ("far " + c), t / ("link " + c));
             return t / ("link " + c);
         },
         ""},
    };
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"export_audit_json", "Chyba při zápisu JSON auditu na disk: "},
        {"export_audit_db", "Chyba při exportu auditní databáze: "},
        {"create_backup_export", "Zálohu sem nelze uložit: "},
    };
    const std::vector<fs::path> owned = {d / "pos.db",         d / "audit.db",     d / "audit.key",
                                         d / "pos.db-journal", d / "audit.db-wal", d / "pos.key"};
    for (const auto& c : cases) {
        for (const auto& [command, prefix] : commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const fs::path target = c.target(command);
            const auto before = contents_of(owned);
            const std::int64_t entries = app.audit_count();
            auto r = call_beside_pipe(app, command, {{"targetPath", target.string()}}, t / "pipe");
            if (!c.reason.empty()) {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.error(), prefix + c.reason);
                EXPECT_EQ(contents_of(owned), before);
                EXPECT_EQ(app.audit_count(), entries);
                continue;
            }
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_GT(fs::file_size(target), 0u);
            // A file made by the export is the owner's alone; the JSON export always makes its
            // own (a copy into a file that was there keeps that file's mode).
            const fs::path file = fs::canonical(target);
            if (command == "export_audit_json" || c.name != std::string("an ordinary empty file")) {
                EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all),
                          fs::perms::none);
            }
            if (c.name == cases.back().name) {
                EXPECT_TRUE(fs::is_symlink(target));
            }
        }
    }
    EXPECT_EQ(app.db()->one<std::string>("PRAGMA quick_check"), "ok");
    EXPECT_TRUE(audit::verify_audit_chain(app.audit_db()).is_valid);
    EXPECT_TRUE(fs::is_fifo(t / "pipe"));
}

// The export is written beside the old file and takes its name only when it is whole: a write
// that fails part-way (here at a file-size limit) leaves the old export as it was.
TEST(Exports, AJsonExportThatFailsLeavesTheOldFileWhole) {
    TestApp app;
    app.login_manager();
    add_entries(app, 30);
    const fs::path target = app.dir() / "audit.json";
    const std::string old(300, 'o');
    { std::ofstream(target) << old; }
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto r = app.call("export_audit_json", {{"targetPath", target.string()}});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error().starts_with("Chyba při zápisu JSON auditu na disk: ")) << r.error();
    EXPECT_EQ(read_file(target), old);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(app.dir())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"audit.db", "audit.json", "audit.key", "pos.db"}));
}

}  // namespace
}  // namespace pos::audit
