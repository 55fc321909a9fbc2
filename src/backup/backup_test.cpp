#include "backup/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit/numbers.hpp"
#include "audit/trail.hpp"
#include "base/logging.hpp"
#include "db/db.hpp"
#include "support/full_disk.hpp"
#include "support/https_stand_in.hpp"
#include "support/test_app.hpp"

namespace pos::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TestApp;

void touch(const fs::path& p, std::chrono::seconds age, const std::string& content = "x") {
    { std::ofstream(p, std::ios::binary) << content; }
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Backups, AutomaticBackupIsListedAndAudited) {
    TestApp app;
    app.login_manager();
    auto empty = app.call("list_auto_backups");
    ASSERT_TRUE(empty.ok) << empty.json;
    EXPECT_EQ(empty.json, json::array());

    auto r = app.call("trigger_auto_backup");
    ASSERT_TRUE(r.ok) << r.json;
    const std::string name = r.json["filename"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(pos_auto_backup_\d{8}_\d{6}\.db)"))) << name;
    EXPECT_EQ(r.json["path"], (app.dir() / "backups" / name).string());
    EXPECT_TRUE(
        std::regex_match(r.json["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    const auto size = fs::file_size(app.dir() / "backups" / name);
    EXPECT_EQ(r.json["sizeBytes"], size);
    // A real copy of the database.
    auto copy = db::Pool::open(db::ConnectOptions{app.dir() / "backups" / name});
    EXPECT_EQ(copy->one<std::int64_t>("SELECT COUNT(*) FROM users"), 1);
    copy->close();

    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "DATABASE_AUTO_BACKUP");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, "{\"filename\":\"" + name + "\",\"sizeBytes\":" + std::to_string(size) + "}");
    EXPECT_TRUE(entry.user_id.has_value());

    auto list = app.call("list_auto_backups");
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.json.size(), 1u);
    EXPECT_EQ(list.json[0], r.json);
}

TEST(Backups, RetentionKeepsThirtyAndNeverTheNewestCopy) {
    struct Case {
        const char* name;
        int existing;
        std::chrono::seconds age_of_existing;  // negative: modified in the future
        std::size_t after;
        bool oldest_deleted;
    };
    const std::vector<Case> cases = {
        {"29 become 30", 29, std::chrono::seconds(3600), 30, false},
        {"30 stay 30", 30, std::chrono::seconds(3600), 30, true},
        {"later clocks cannot push out the new file", 30, std::chrono::seconds(-3600), 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.login_manager();
        const fs::path dir = app.dir() / "backups";
        fs::create_directories(dir / "sub.db");
        // The first is the oldest; each next one is a minute newer.
        for (int i = 0; i < c.existing; ++i)
            touch(dir / ("old_" + std::to_string(100 + i) + ".db"), c.age_of_existing - std::chrono::seconds(60 * i));
        touch(dir / "notes.txt", std::chrono::seconds(99999));
        touch(dir / "CAPS.DB", std::chrono::seconds(99999));

        auto r = app.call("trigger_auto_backup");
        ASSERT_TRUE(r.ok) << r.json;
        auto names = names_in(dir);
        EXPECT_TRUE(names.count(r.json["filename"].get<std::string>())) << "the new backup was deleted";
        EXPECT_TRUE(names.count("notes.txt") && names.count("CAPS.DB") && names.count("sub.db"));
        std::size_t db_files = 0;
        for (const auto& n : names) db_files += n.ends_with(".db") && n != "sub.db";
        EXPECT_EQ(db_files, c.after);
        const std::string oldest = "old_100.db";
        EXPECT_EQ(names.count(oldest) == 0, c.oldest_deleted);

        auto list = app.call("list_auto_backups");
        ASSERT_TRUE(list.ok);
        EXPECT_EQ(list.json.size(), c.after);
        for (const auto& item : list.json) EXPECT_NE(item["filename"], "CAPS.DB");
    }
}

TEST(Backups, ListingIsNewestFirstAndReadsHandMadeFiles) {
    TestApp app;
    app.login_manager();
    const fs::path dir = app.dir() / "backups";
    fs::create_directories(dir);
    touch(dir / "b.db", std::chrono::hours(2), "bb");
    touch(dir / "a.db", std::chrono::hours(1), "a");
    touch(dir / "c.db", std::chrono::hours(3), "ccc");
    fs::create_symlink(dir / "a.db", dir / "link.db");
    auto list = app.call("list_auto_backups");
    ASSERT_TRUE(list.ok) << list.json;
    std::vector<std::string> order;
    for (const auto& item : list.json) order.push_back(item["filename"]);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 2), (std::set<std::string>{"a.db", "link.db"}));
    EXPECT_EQ(order[2], "b.db");
    EXPECT_EQ(order[3], "c.db");
    EXPECT_EQ(list.json[2]["sizeBytes"], 2);
    EXPECT_EQ(list.json[2]["path"], (dir / "b.db").string());
}

TEST(Backups, SecondBackupInTheSameSecondFailsAndKeepsTheFirst) {
    test_support::ScopedEnv clock{{"POS_TEST_BACKUP_TIME", "1773570000"}};  // 2026-03-15 10:20:00 UTC
    TestApp app;
    app.login_manager();
    auto first = app.call("trigger_auto_backup");
    auto second = app.call("trigger_auto_backup");
    ASSERT_TRUE(first.ok) << first.json;
    EXPECT_EQ(first.json["filename"], "pos_auto_backup_20260315_102000.db");
    EXPECT_FALSE(second.ok);
    EXPECT_NE(second.error().find("output file already exists"), std::string::npos) << second.error();
    EXPECT_GT(fs::file_size(app.dir() / "backups" / first.json["filename"].get<std::string>()), 0u);
}

TEST(Backups, ExportWritesWhereTheOperatorChoseAndNeverOverwrites) {
    TestApp app;
    app.login_manager();
    const fs::path target = app.dir() / "new folder" / "shop's copy.db";
    auto r = app.call("create_backup_export", {{"targetPath", target.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, nullptr);
    EXPECT_GT(fs::file_size(target), 0u);
    EXPECT_EQ(app.last_audit().action, "DATABASE_BACKUP_EXPORT");
    EXPECT_EQ(app.last_audit().details, json({{"targetPath", target.string()}}).dump());

    const std::int64_t entries = app.audit_count();
    const fs::path taken = app.dir() / "taken.db";
    { std::ofstream(taken) << "keep"; }
    auto again = app.call("create_backup_export", {{"targetPath", taken.string()}});
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error().starts_with("error returned from database: ")) << again.error();
    EXPECT_EQ(read_file(taken), "keep");
    EXPECT_EQ(app.audit_count(), entries);
}

// ---- restore ------------------------------------------------------------------------------

// A database that the register would accept, holding one marker user. An older one is migrated
// here up to its last step; an up-to-date one is a copy of the fixtures' migrated file.
fs::path make_backup(const fs::path& file, const std::string& marker, std::size_t migrations) {
    const bool up_to_date = migrations == db::embedded_migrations().size();
    if (up_to_date) test_support::copy_migrated_db(file);
    auto conn = db::Connection::open(db::ConnectOptions{file, !up_to_date});
    if (!up_to_date) db::run_migrations(*conn, db::embedded_migrations().subspan(0, migrations));
    conn->exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, 'MANAGER', '!')", marker, marker);
    return file;
}

bool has_user(TestApp& app, const std::string& id) {
    return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM users WHERE id = ?", id) == 1;
}

// A NUL in a chosen path would make the file system use the name cut there, while the audit
// entry names the whole text.
TEST(Backups, APathWithANulIsRefusedBeforeAnythingIsTouched) {
    TestApp app;
    app.login_manager();
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
    const std::int64_t entries = app.audit_count();
    const std::string cut = (app.dir() / "made" / "copy.db").string();
    auto r = app.call("create_backup_export", {{"targetPath", cut + std::string("\0.hidden", 8)}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Cesta k záloze obsahuje neplatné znaky.");
    EXPECT_FALSE(fs::exists(app.dir() / "made"));
    EXPECT_EQ(app.audit_count(), entries);

    // The cut name is a good backup: the old reading would have restored it.
    const fs::path chosen = make_backup(app.dir() / "real.db", "restored", db::embedded_migrations().size());
    r = app.call("restore_backup_import", {{"backupPath", chosen.string() + std::string("\0x", 2)}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Neplatná cesta k souboru zálohy.");
    EXPECT_TRUE(has_user(app, "live"));
    EXPECT_FALSE(has_user(app, "restored"));
}

std::size_t safety_copies(TestApp& app) {
    std::size_t n = 0;
    if (!fs::exists(app.dir() / "backups")) return 0;
    for (const auto& e : fs::directory_iterator(app.dir() / "backups"))
        n += e.path().filename().string().starts_with("pre_restore_safety_");
    return n;
}

TEST(Restore, OlderBackupIsMigratedAndServedAndTheOldDataKeptAside) {
    TestApp app;
    app.login_manager();
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
    const std::size_t all = db::embedded_migrations().size();
    const fs::path chosen = make_backup(app.dir() / "older.db", "restored", all - 4);

    auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, nullptr);
    EXPECT_TRUE(has_user(app, "restored"));
    EXPECT_FALSE(has_user(app, "live"));
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"), static_cast<std::int64_t>(all));
    // The next command works on the restored database without a restart.
    EXPECT_TRUE(app.call("trigger_auto_backup").ok);
    // The safety copy holds what was replaced; nothing is left beside pos.db.
    ASSERT_EQ(safety_copies(app), 1u);
    for (const auto& e : fs::directory_iterator(app.dir() / "backups")) {
        if (!e.path().filename().string().starts_with("pre_restore_safety_")) continue;
        auto old = db::Pool::open(db::ConnectOptions{e.path()});
        EXPECT_EQ(old->one<std::int64_t>("SELECT COUNT(*) FROM users WHERE id = 'live'"), 1);
        old->close();
    }
    EXPECT_EQ(names_in(app.dir()), (std::set<std::string>{"audit.db", "audit.key", "backups", "older.db", "pos.db"}));
    EXPECT_TRUE(fs::exists(chosen));
    auto entries = app.audit_entries();
    std::size_t restores = 0;
    for (const auto& e : entries) restores += e.action == "DATABASE_RESTORE";
    EXPECT_EQ(restores, 1u);
}

TEST(Restore, AReadOnlyBackupBecomesAWritableDatabase) {
    TestApp app;
    app.login_manager();
    const fs::path chosen = make_backup(app.dir() / "kept.db", "restored", db::embedded_migrations().size());
    fs::permissions(chosen, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    auto perms = fs::status(app.dir() / "pos.db").permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::owner_write, fs::perms::none);
    // Owner only, whatever the chosen file allowed; the backups folder and the safety copy too.
    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(app.dir() / "backups").permissions(), fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(app.dir() / "backups"))
        EXPECT_EQ(e.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << e.path();
    EXPECT_TRUE(app.call("add_category", {{"data", {{"name", "Káva"}, {"color", nullptr}}}}).ok);
}

TEST(Backups, CopiesAndTheirFolderAreForTheOwnerAlone) {
    TestApp app;
    app.login_manager();
    auto r = app.call("trigger_auto_backup");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(fs::status(app.dir() / "backups").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(r.json["path"].get<std::string>()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    const fs::path exported = app.dir() / "export" / "copy.db";
    ASSERT_TRUE(app.call("create_backup_export", {{"targetPath", exported.string()}}).ok);
    EXPECT_EQ(fs::status(exported).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A refused copy leaves no empty file of its own behind.
    app.db()->close();
    EXPECT_FALSE(app.call("create_backup_export", {{"targetPath", (app.dir() / "never.db").string()}}).ok);
    EXPECT_FALSE(fs::exists(app.dir() / "never.db"));
}

TEST(Restore, RefusedFilesLeaveTheRunningDatabaseAlone) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
        std::string error;  // the reply's text, or its beginning when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, "Soubor zálohy neexistuje."},
        {"text file", [](const fs::path& f) { std::ofstream(f) << std::string(2000, 't'); }, ""},
        {"empty file", [](const fs::path& f) { std::ofstream(f).flush(); },
         "Soubor zálohy neobsahuje schématické tabulky pokladního systému."},
        {"other application",
         [](const fs::path& f) {
             auto c = db::Connection::open(db::ConnectOptions{f, true});
             c->execute_batch("CREATE TABLE users (id TEXT); CREATE TABLE sales (id TEXT); CREATE TABLE notes (x);");
         },
         "Soubor zálohy neobsahuje schématické tabulky pokladního systému."},
        {"damaged inside",
         [](const fs::path& f) {
             make_backup(f, "damaged", db::embedded_migrations().size());
             {
                 auto c = db::Connection::open(db::ConnectOptions{f});
                 for (int i = 0; i < 400; ++i)
                     c->exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, 'CASHIER', '!')",
                             "user-" + std::to_string(i), std::string(300, 'n'));
             }
             // Scribble over the last pages, where the users' rows went.
             std::fstream raw(f, std::ios::in | std::ios::out | std::ios::binary);
             raw.seekp(-20000, std::ios::end);
             raw << std::string(12000, '\x5a');
         },
         "Databáze v záloze je poškozená: "},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); },
         "Chyba při otevírání záložního souboru: je to složka, ne soubor"},
        // Copied while it is written to, then put back over itself: sales acknowledged in
        // between would be gone.
        {"a link to the live database", [](const fs::path& f) { fs::create_symlink(f.parent_path() / "pos.db", f); },
         "Chyba při otevírání záložního souboru: zvolený soubor patří samotné pokladně (databáze, auditní záznam "
         "nebo klíč)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.login_manager();
        app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
        const fs::path chosen = app.dir() / "chosen.db";
        c.make(chosen);
        const std::int64_t entries = app.audit_count();

        auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
        EXPECT_FALSE(r.ok);
        if (!c.error.empty()) {
            if (c.error.ends_with(": ")) EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
            else EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_TRUE(has_user(app, "live"));
        EXPECT_EQ(safety_copies(app), 0u);
        EXPECT_EQ(app.audit_count(), entries + 1);
        EXPECT_EQ(app.last_audit().action, "DATABASE_RESTORE");
        EXPECT_EQ(app.last_audit().severity, "CRITICAL");
        EXPECT_EQ(app.last_audit().details, json({{"backupPath", chosen.string()}}).dump());
        EXPECT_EQ(names_in(app.dir()),
                  (c.make == cases[0].make ? std::set<std::string>{"audit.db", "audit.key", "pos.db"}
                                           : std::set<std::string>{"audit.db", "audit.key", "chosen.db", "pos.db"}));
    }
}

// A named pipe is refused at once, without waiting for a writer; the restore after it (which
// would wait behind a stuck one) goes through.
TEST(Restore, ANamedPipeIsRefusedAtOnceAndTheNextRestoreWorks) {
    TestApp app;
    app.login_manager();
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
    const fs::path pipe = app.dir() / "chosen.db";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<test_support::CallResult> answer;
    auto done = answer.get_future();
    std::thread caller([&] { answer.set_value(app.call("restore_backup_import", {{"backupPath", pipe.string()}})); });
    // Only a guard against a hang: a writer that comes and goes lets a stuck restore end.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the restore waits for a writer of the pipe";
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    caller.join();
    auto r = done.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Chyba při otevírání záložního souboru: není to běžný soubor");
    EXPECT_TRUE(has_user(app, "live"));
    EXPECT_EQ(safety_copies(app), 0u);

    const fs::path good = make_backup(app.dir() / "good.db", "restored", db::embedded_migrations().size());
    r = app.call("restore_backup_import", {{"backupPath", good.string()}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(has_user(app, "restored"));
}

TEST(Restore, WithoutASafetyCopyNothingIsReplaced) {
    TestApp app;
    app.login_manager();
    app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
    const fs::path chosen = make_backup(app.dir() / "good.db", "restored", db::embedded_migrations().size());
    // A folder where the safety copy would go.
    test_support::ScopedEnv clock{{"POS_TEST_BACKUP_TIME", "1773570000"}};  // 2026-03-15 10:20:00 UTC
    fs::create_directories(app.dir() / "backups" / "pre_restore_safety_20260315_102000.db");
    auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error().starts_with("Bezpečnostní kopii databáze se nepodařilo vytvořit: ")) << r.error();
    EXPECT_TRUE(has_user(app, "live"));
    EXPECT_FALSE(has_user(app, "restored"));
    EXPECT_EQ(names_in(app.dir()), (std::set<std::string>{"audit.db", "audit.key", "backups", "good.db", "pos.db"}));
}

// A disk that fills during a restore, as SQLite sees it (its own code 13) or as the system
// refuses a write (ENOSPC, also on the plain copy of the chosen file): the restore says the disk
// is full, nothing is replaced, the running database serves on and no copy in the making stays.
TEST(Restore, AFullDiskReplacesNothingAndSaysSo) {
    struct Case {
        const char* what;
        std::function<void(test_support::FullDisk&, TestApp&)> fill;
        const char* starts;
    };
    const Case cases[] = {
        {"the system refuses the chosen file's copy for space",
         [](test_support::FullDisk&, TestApp&) { ::setenv("POS_TEST_RESTORE_COPY_ONTO_FULL_DISK", "1", 1); },
         "Chyba při otevírání záložního souboru: "},
        {"SQLite's own code on the safety copy",
         [](test_support::FullDisk& disk, TestApp& app) { disk.fill(app.dir() / "backups"); },
         "Bezpečnostní kopii databáze se nepodařilo vytvořit: "},
        {"the system's ENOSPC on the checked copy's writes",
         [](test_support::FullDisk& disk, TestApp& app) {
             disk.fill(app.db_file().string() + ".restore-", test_support::FullDisk::Shows::SystemNoSpace);
         },
         "Číselné řady dokladů se nepodařilo převzít do obnovené databáze: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::FullDisk disk;  // before the app: its connections write through it
        TestApp app;
        app.login_manager();
        app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
        app.db()->exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-2026', 7)");
        const fs::path chosen = make_backup(app.dir() / "good.db", "restored", db::embedded_migrations().size());
        c.fill(disk, app);
        auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
        ::unsetenv("POS_TEST_RESTORE_COPY_ONTO_FULL_DISK");
        disk.free();
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error(), std::string(c.starts) + std::string(db::kDiskFullText));
        EXPECT_TRUE(has_user(app, "live"));
        EXPECT_FALSE(has_user(app, "restored"));
        for (const auto& name : names_in(app.dir()))
            EXPECT_EQ(name.find(".restore-"), std::string::npos) << "a copy in the making is left: " << name;
    }
}

TEST(Restore, CallsWhileThePoolIsOutOfServiceFailAndWorkAfterwards) {
    TestApp app;
    app.login_manager();
    const fs::path chosen = make_backup(app.dir() / "good.db", "restored", db::embedded_migrations().size());
    test_support::CallResult during;
    restore_database(app.state(), chosen.string(), [&] { during = app.call("trigger_auto_backup"); });
    EXPECT_FALSE(during.ok);
    EXPECT_EQ(during.error(), db::pool_closed().message());
    auto after = app.call("trigger_auto_backup");
    EXPECT_TRUE(after.ok) << after.json;
    EXPECT_TRUE(has_user(app, "restored"));
}

std::set<std::string> category_ids(const db::PoolHandle& pool) {
    auto ids = pool->all<std::string>("SELECT id FROM categories");
    return {ids.begin(), ids.end()};
}

fs::path only_safety_copy(const fs::path& backups) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().filename().string().starts_with("pre_restore_safety_")) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
}

TEST(Restore, EveryAcknowledgedWriteIsInTheSafetyCopyOrTheRestoredDatabase) {
    constexpr int kRuns = 20;
    constexpr int kWriters = 4;
    TestApp app;
    app.login_manager();
    const fs::path chosen = make_backup(app.dir() / "chosen.db", "restored", db::embedded_migrations().size());
    std::size_t acknowledged_in_all_runs = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::mutex mutex;
        std::vector<std::string> acknowledged;
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; !stop; ++i) {
                    auto r = app.call(
                        "add_category",
                        {{"data", {{"name", std::to_string(w) + "-" + std::to_string(i)}, {"color", nullptr}}}});
                    ++calls;
                    if (!r.ok) continue;
                    std::lock_guard lock(mutex);
                    acknowledged.push_back(r.json["id"]);
                }
            });
        }
        // The writers are under way before the restore begins and go on after it ends.
        while (calls < kWriters * 2) std::this_thread::yield();
        auto r = app.call("restore_backup_import", {{"backupPath", chosen.string()}});
        const int calls_at_reply = calls;
        while (calls < calls_at_reply + kWriters * 2) std::this_thread::yield();
        stop = true;
        for (auto& t : writers) t.join();
        ASSERT_TRUE(r.ok) << r.json;

        std::set<std::string> kept = category_ids(app.db());
        const fs::path safety_file = only_safety_copy(app.dir() / "backups");
        auto safety = db::Pool::open(db::ConnectOptions{safety_file});
        std::set<std::string> in_safety = category_ids(safety);
        safety->close();
        // The next run's safety copy may fall into the same second.
        fs::remove(safety_file);
        kept.insert(in_safety.begin(), in_safety.end());
        std::lock_guard lock(mutex);
        std::size_t lost = 0;
        for (const auto& id : acknowledged) lost += kept.count(id) == 0;
        EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged writes";
        acknowledged_in_all_runs += acknowledged.size();
    }
    EXPECT_GT(acknowledged_in_all_runs, static_cast<std::size_t>(kRuns * kWriters));
}

// The restore's own files beside pos.db (the checked copy, the old file moved aside).
std::vector<fs::path> staged(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".restore-") != std::string::npos) out.push_back(e.path());
    return out;
}

TEST(Restore, FailureAfterTheCloseBringsTheOldDatabaseBack) {
    struct Case {
        const char* name;
        void (*sabotage)(const fs::path& dir);  // run while the pool is out of service
        std::string error;
    };
    const std::vector<Case> cases = {
        {"checked copy gone before the move",
         [](const fs::path& dir) {
             for (const auto& f : staged(dir)) fs::remove(f);
         },
         "Chyba při přepisování databázového souboru: "},
        {"moved copy that no longer opens",
         [](const fs::path& dir) {
             for (const auto& f : staged(dir)) std::ofstream(f, std::ios::trunc) << std::string(4096, 'z');
         },
         "Chyba při otvírání nové databáze: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.login_manager();
        app.db()->exec("INSERT INTO users (id, name, role, pin) VALUES ('live', 'live', 'CASHIER', '!')");
        const fs::path chosen = make_backup(app.dir() / "good.db", "restored", db::embedded_migrations().size());
        try {
            restore_database(app.state(), chosen.string(), [&] { c.sabotage(app.dir()); });
            ADD_FAILURE() << "the restore succeeded";
        } catch (const AppError& e) {
            EXPECT_TRUE(std::string(e.message()).starts_with(c.error)) << e.message();
        }
        EXPECT_TRUE(has_user(app, "live"));
        EXPECT_FALSE(has_user(app, "restored"));
        EXPECT_TRUE(app.call("trigger_auto_backup").ok);
        EXPECT_TRUE(staged(app.dir()).empty());
    }
}

}  // namespace
}  // namespace pos::backup

namespace pos::backup {
namespace {

// The counter of every series after the documents each step numbers.
std::map<std::string, std::int64_t> counters(TestApp& app) {
    std::map<std::string, std::int64_t> out;
    for (const auto& [name, value] :
         app.db()->all<std::tuple<std::string, std::int64_t>>("SELECT name, value FROM sequences"))
        out[name] = value;
    return out;
}

json call_ok(TestApp& app, const std::string& command, const json& args) {
    auto r = app.call(command, args);
    EXPECT_TRUE(r.ok) << command << ": " << r.json;
    return r.json;
}

json movement(TestApp& app, const std::string& shift, const std::string& user, const char* type, std::int64_t amount) {
    return call_ok(app, "add_cash_movement",
                   {{"data",
                     {{"type", type},
                      {"amount", amount},
                      {"note", "pohyb"},
                      {"timestamp", "2026-03-01T10:00:00Z"},
                      {"cashierId", user},
                      {"closureId", shift}}}});
}

json open_at(TestApp& app, const std::string& user, const std::string& at) {
    return call_ok(
        app, "open_closure",
        {{"data", {{"openedAt", at}, {"openedBy", user}, {"fiscalPeriodId", "f"}, {"startingCash", 100000}}}});
}

void close_now(TestApp& app, const std::string& shift, const std::string& user) {
    call_ok(app, "close_closure",
            {{"id", shift}, {"data", {{"closedAt", "2026-03-05T18:00:00Z"}, {"closedBy", user}, {"actualCash", 0}}}});
}

// A restore of an older backup brings back its documents, but the numbers printed since are
// on paper and in the audit trail: every series goes on past them.
TEST(Restore, EverySeriesGoesOnPastTheNumbersIssuedBeforeIt) {
    TestApp app;
    const SessionUser user = app.login_manager("Petr");
    app.db()->exec(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "VALUES ('f', '2026', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')");
    const std::string first = open_at(app, user.id, "2026-03-01T08:00:00Z")["id"];
    movement(app, first, user.id, "IN", 500);
    movement(app, first, user.id, "OUT", 100);
    // What checkout leaves of 48 sales and 3 refunds.
    app.db()->exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-2026', 48), ('R-DEV1-2026', 3)");
    const std::string backup = call_ok(app, "trigger_auto_backup", json::object())["path"];

    close_now(app, first, user.id);
    const std::string second = open_at(app, user.id, "2026-03-06T08:00:00Z")["id"];
    movement(app, second, user.id, "IN", 500);
    movement(app, second, user.id, "OUT", 100);
    app.db()->exec("UPDATE sequences SET value = value + 1 WHERE name IN ('S-DEV1-2026', 'R-DEV1-2026')");
    app.db()->exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-2027', 2)");  // a series the backup lacks
    const auto issued = counters(app);
    ASSERT_EQ(issued.at("C-DEV1-2026"), 2);

    auto r = app.call("restore_backup_import", {{"backupPath", backup}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM closures"), 1) << "the backup's documents";
    EXPECT_EQ(counters(app), issued);
    // The trail holds the entries of the backup's documents (it made them), whatever their
    // times: no notice; the manager's confirmation changes nothing.
    call_ok(app, "confirm_document_numbers", json::object());

    close_now(app, first, user.id);
    const json third = open_at(app, user.id, "2026-03-07T08:00:00Z");
    EXPECT_EQ(third["sequenceNumber"], "C-DEV1-2026-0003");
    EXPECT_EQ(movement(app, third["id"], user.id, "IN", 500)["sequenceNumber"], "IN-DEV1-2026-0003");
    EXPECT_EQ(movement(app, third["id"], user.id, "OUT", 100)["sequenceNumber"], "OUT-DEV1-2026-0003");
}

// Card money the service made that no document holds, found after the copy was made (or, found
// before, confirmed only since): the restore carries it as it carries the numbers, so the
// register and the manager are still shown what is owed or still open at the service.
TEST(Restore, CardMoneyFoundSinceTheBackupStaysListed) {
    TestApp app;
    app.login_manager("Petr");
    const auto attempt = [&](const char* id, const char* state) {
        app.db()->exec(
            "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, created_at, state) "
            "VALUES (?1, 'PAYMENT', 'cart-' || ?1, 12345, 'key-' || ?1, '{}', '2026-03-01T10:00:00Z', ?2)",
            id, state);
    };
    // In the copy: one request still waiting for its answer, one found and not yet confirmed.
    attempt("waited", "SENT");
    attempt("confirmed", "DONE");
    app.db()->exec("UPDATE card_attempts SET unrecorded = 'TAKEN', external_id = 'tr_c' WHERE id = 'confirmed'");
    const std::string backup = call_ok(app, "trigger_auto_backup", json::object())["path"];

    // Since: the waiting one found paid with its cart gone, one more open at the service, the
    // other confirmed by a manager.
    app.db()->exec(
        "UPDATE card_attempts SET state = 'DONE', external_id = 'tr_w', unrecorded = 'TAKEN', "
        "resolved_at = '2026-03-01T10:05:00Z' WHERE id = 'waited'");
    attempt("open", "ORPHANED");
    app.db()->exec("UPDATE card_attempts SET unrecorded = 'OPEN', external_id = 'tr_o' WHERE id = 'open'");
    app.db()->exec(
        "UPDATE card_attempts SET unrecorded_seen_at = '2026-03-02T08:00:00Z', unrecorded_seen_by = 'p' "
        "WHERE id = 'confirmed'");
    const auto listed = [&] {
        std::vector<std::string> out;
        for (const auto& m : call_ok(app, "get_unrecorded_card_money", json::object()))
            out.push_back(m["attemptId"].get<std::string>() + " " + m["state"].get<std::string>() + " " +
                          m["externalId"].get<std::string>());
        return out;
    };
    const std::vector<std::string> before = listed();
    ASSERT_EQ(before, (std::vector<std::string>{"open OPEN tr_o", "waited TAKEN tr_w"}));

    auto r = app.call("restore_backup_import", {{"backupPath", backup}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(listed(), before);
    // The waiting request is not looked for again, the open one is still followed at the service.
    EXPECT_EQ(app.db()->one<std::string>("SELECT group_concat(id || ' ' || state, ', ') FROM (SELECT id, state FROM "
                                         "card_attempts ORDER BY id)"),
              "confirmed DONE, open ORPHANED, waited DONE");
}

// pos.db lost with the card money found since the backup: the register starts on a new, empty
// database, and the restore of the backup carries that money over from the trail's entries, as
// it carries the numbers. An open one is followed at the service again; one a manager took in
// hand, or the service withdrew, is not listed. A trail from before its account of card money
// gets it from its entries when it is opened.
TEST(Restore, CardMoneyTheTrailNamesStaysListedAfterPosDbWasLost) {
    TestApp app;
    app.login_manager("Petr");
    app.db()->exec(
        "INSERT INTO card_attempts (id, kind, cart_id, amount, idempotency_key, metadata, created_at, state) "
        "VALUES ('waited', 'PAYMENT', 'cart-w', 12345, 'key-w', '{}', '2026-03-01T10:00:00Z', 'SENT')");
    const std::string backup = call_ok(app, "trigger_auto_backup", json::object())["path"];

    // Found since, as the card code writes it into the trail.
    const auto unrecorded = [&](const char* action, json details) {
        audit::log_audit(app.state(), action, audit::Severity::Critical, details);
    };
    unrecorded("MOLLIE_PAYMENT_UNRECORDED", {{"amount", 12345},
                                             {"attemptId", "waited"},
                                             {"cartId", "cart-w"},
                                             {"createdAt", "2026-03-01T10:00:00Z"},
                                             {"externalId", "tr_w"},
                                             {"status", "paid"},
                                             {"unrecorded", "TAKEN"}});
    unrecorded("MOLLIE_PAYMENT_UNRECORDED", {{"amount", 4990},
                                             {"attemptId", "open"},
                                             {"cartId", "cart-o"},
                                             {"createdAt", "2026-03-01T11:00:00Z"},
                                             {"externalId", "tr_o"},
                                             {"status", "open"},
                                             {"unrecorded", "OPEN"}});
    unrecorded("MOLLIE_REFUND_UNRECORDED", {{"amount", 300},
                                            {"attemptId", "refund"},
                                            {"cartId", "cart-r"},
                                            {"createdAt", "2026-03-01T12:00:00Z"},
                                            {"originalPaymentId", "pay-1"},
                                            {"refundId", "re_1"},
                                            {"unrecorded", "TAKEN"}});
    unrecorded("MOLLIE_REFUND_UNRECORDED", {{"amount", 200},
                                            {"attemptId", "back"},
                                            {"cartId", "cart-b"},
                                            {"createdAt", "2026-03-01T12:30:00Z"},
                                            {"originalPaymentId", "pay-2"},
                                            {"refundId", "re_2"},
                                            {"unrecorded", "WITHDRAWN"}});
    unrecorded("MOLLIE_PAYMENT_UNRECORDED", {{"amount", 700},
                                             {"attemptId", "seen"},
                                             {"cartId", "cart-s"},
                                             {"createdAt", "2026-03-01T13:00:00Z"},
                                             {"externalId", "tr_s"},
                                             {"status", "paid"},
                                             {"unrecorded", "TAKEN"}});
    audit::log_audit(app.state(), "MOLLIE_UNRECORDED_CONFIRMED", audit::Severity::Info,
                     {{"amount", 700}, {"attemptId", "seen"}, {"externalId", "tr_s"}});
    // Written before the trail kept its account: it is made from the entries at the next opening.
    app.audit_db()->exec("DROP TABLE audit_card_money");
    audit::init_audit_db(app.audit_file())->close();

    // The disk loses pos.db; the register starts on a new, empty one.
    app.db()->close();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(app.db_file().string() + suffix);
    app.state().set_pool(db::init_db(db::database_url(app.db_file())));
    ASSERT_TRUE(app.call("restore_backup_import", {{"backupPath", backup}}).ok);

    std::vector<std::string> listed;
    for (const auto& m : call_ok(app, "get_unrecorded_card_money", json::object()))
        listed.push_back(m["attemptId"].get<std::string>() + " " + m["kind"].get<std::string>() + " " +
                         m["state"].get<std::string>() + " " + m["externalId"].get<std::string>() + " " +
                         std::to_string(m["amount"].get<std::int64_t>()));
    EXPECT_EQ(listed, (std::vector<std::string>{"waited PAYMENT TAKEN tr_w 12345", "open PAYMENT OPEN tr_o 4990",
                                                "refund REFUND TAKEN re_1 300"}));
    EXPECT_EQ(app.db()->one<std::string>("SELECT group_concat(id || ' ' || state || ' ' || "
                                         "COALESCE(unrecorded_seen_at IS NOT NULL, ''), ', ') FROM (SELECT * FROM "
                                         "card_attempts ORDER BY id)"),
              "back DONE 0, open ORPHANED 0, refund DONE 0, seen DONE 1, waited DONE 0")
        << "the open one is followed at the service, the waiting one no longer asked after";
}

// The shop as the first-run wizard sets it up, with nobody logged in; the manager's id.
std::string set_up_shop(TestApp& app) {
    call_ok(app, "update_sequence_settings",
            {{"data",
              {{"deviceId", "01"},
               {"salePrefix", "PRO"},
               {"refundPrefix", "VRA"},
               {"closurePrefix", "UZ"},
               {"cashInPrefix", "VKL"},
               {"cashOutPrefix", "VYB"}}}});
    call_ok(app, "add_tax", {{"data", {{"name", "Základní"}, {"rate", 21.0}}}});
    const std::string manager =
        call_ok(app, "add_user", {{"data", {{"name", "Jana"}, {"role", "MANAGER"}, {"pin", "1234"}}}})["id"];
    call_ok(app, "add_fiscal_period",
            {{"data",
              {{"code", "2026"},
               {"name", "Rok 2026"},
               {"startDate", "2025-12-31T23:00:00.000Z"},
               {"endDate", "2026-12-31T22:59:59.999Z"}}}});
    return manager;
}

// The shop set up, its manager logged in and the first shift opened: the manager's and the
// shift's ids.
std::pair<std::string, std::string> open_the_shop(TestApp& app) {
    const std::string manager = set_up_shop(app);
    call_ok(app, "authenticate_user", {{"id", manager}, {"pin", "1234"}});
    const std::string period = call_ok(app, "get_fiscal_periods", json::object())[0]["id"];
    const std::string shift = call_ok(app, "open_closure",
                                      {{"data",
                                        {{"openedAt", "2026-12-17T08:00:00Z"},
                                         {"openedBy", manager},
                                         {"fiscalPeriodId", period},
                                         {"startingCash", 100000}}}})["id"];
    return {manager, shift};
}

std::string sell(TestApp& app, std::int64_t price) {
    const std::string tax = call_ok(app, "get_taxes", json::object())[0]["id"];
    call_ok(app, "add_manual_to_cart", {{"name", "Broušení nožů"}, {"unitPriceGross", price}, {"taxId", tax}});
    call_ok(app, "add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", price}}}});
    const std::string sale = call_ok(app, "checkout", json::object());
    return app.db()->one<std::string>("SELECT sequence_number FROM sales WHERE id = ?", sale);
}

// The refusal of a checkout of a paid cart; the cart stays as it was.
std::string sell_refused(TestApp& app, std::int64_t price) {
    const std::string tax = call_ok(app, "get_taxes", json::object())[0]["id"];
    call_ok(app, "add_manual_to_cart", {{"name", "Broušení nožů"}, {"unitPriceGross", price}, {"taxId", tax}});
    call_ok(app, "add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", price}}}});
    auto refused = app.call("checkout", json::object());
    EXPECT_FALSE(refused.ok) << refused.json;
    return refused.error();
}

// pos.db lost (a disk error, a deleted file), the shop set up again and the last backup restored:
// the numbers printed after that backup are known only to the audit trail beside pos.db, and
// none of them is handed out again.
TEST(Restore, AfterPosDbIsLostNoPrintedNumberIsIssuedAgain) {
    TestApp app;
    const std::string jana = set_up_shop(app);
    call_ok(app, "authenticate_user", {{"id", jana}, {"pin", "1234"}});
    const std::string period = call_ok(app, "get_fiscal_periods", json::object())[0]["id"];
    const json shift = call_ok(app, "open_closure",
                               {{"data",
                                 {{"openedAt", "2026-12-17T08:00:00Z"},
                                  {"openedBy", jana},
                                  {"fiscalPeriodId", period},
                                  {"startingCash", 100000}}}});
    ASSERT_EQ(shift["sequenceNumber"], "UZ-01-2026-0001");
    const std::string shift_id = shift["id"];
    ASSERT_EQ(sell(app, 15000), "PRO-01-2026-0001");
    const std::string backup = call_ok(app, "trigger_auto_backup", json::object())["path"];
    // Printed after the backup: two receipts, a deposit and a withdrawal.
    ASSERT_EQ(sell(app, 20000), "PRO-01-2026-0002");
    ASSERT_EQ(sell(app, 30000), "PRO-01-2026-0003");
    ASSERT_EQ(movement(app, shift_id, jana, "IN", 5000)["sequenceNumber"], "VKL-01-2026-0001");
    ASSERT_EQ(movement(app, shift_id, jana, "OUT", 4000)["sequenceNumber"], "VYB-01-2026-0001");

    // The disk loses pos.db; the register starts on a new, empty one, and nobody is logged in.
    app.db()->close();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(app.db_file().string() + suffix);
    app.state().set_pool(db::init_db(db::database_url(app.db_file())));
    app.log_out();
    const std::string again = set_up_shop(app);
    call_ok(app, "authenticate_user", {{"id", again}, {"pin", "1234"}});

    auto r = app.call("restore_backup_import", {{"backupPath", backup}});
    ASSERT_TRUE(r.ok) << r.json;
    call_ok(app, "authenticate_user", {{"id", jana}, {"pin", "1234"}});
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM sales"), 1) << "the backup's documents";
    EXPECT_EQ(sell(app, 12000), "PRO-01-2026-0004");
    EXPECT_EQ(movement(app, shift_id, jana, "IN", 1000)["sequenceNumber"], "VKL-01-2026-0002");
    EXPECT_EQ(movement(app, shift_id, jana, "OUT", 1000)["sequenceNumber"], "VYB-01-2026-0002");
    close_now(app, shift_id, jana);
    EXPECT_EQ(call_ok(app, "open_closure",
                      {{"data",
                        {{"openedAt", "2026-12-18T08:00:00Z"},
                         {"openedBy", jana},
                         {"fiscalPeriodId", period},
                         {"startingCash", 0}}}})["sequenceNumber"],
              "UZ-01-2026-0002");
}

// The whole data folder lost (a dead disk, a new PC): the shop restores its last backup into a
// register whose trail began after it. The confirmation names what the file holds; the register
// then says that documents issued after the backup are not in it, the manager continues each
// series past the last paper number (never below it), and no number is issued twice.
TEST(Restore, AfterTheWholeFolderIsLostTheManagerContinuesTheSeriesPastPaper) {
    test_support::TempDir keep;
    const fs::path backup = keep.path() / "pos-backup.db";
    {
        TestApp old;
        open_the_shop(old);
        ASSERT_EQ(sell(old, 15000), "PRO-01-2026-0001");
        call_ok(old, "create_backup_export", {{"targetPath", backup.string()}});
        // Printed after the backup, and lost with the folder.
        ASSERT_EQ(sell(old, 20000), "PRO-01-2026-0002");
        ASSERT_EQ(sell(old, 30000), "PRO-01-2026-0003");
    }
    // Copied to the new PC weeks later: the file's time is the copy's, not the backup's.
    fs::last_write_time(backup, fs::file_time_type::clock::now() + std::chrono::hours(24 * 30));

    TestApp app;
    const std::string again = set_up_shop(app);
    call_ok(app, "authenticate_user", {{"id", again}, {"pin", "1234"}});
    const json summary = call_ok(app, "read_backup_summary", {{"backupPath", backup.string()}});
    EXPECT_EQ(summary["lastSaleNumber"], "PRO-01-2026-0001");
    EXPECT_EQ(summary["lastRefundNumber"], nullptr);
    EXPECT_FALSE(summary["createdAt"].get<std::string>().empty());
    EXPECT_EQ(summary["lastDocumentAt"], summary["lastSaleAt"]);
    EXPECT_GT(summary["createdAt"].get<std::string>(), summary["lastDocumentAt"].get<std::string>())
        << "the confirmation dates the backup by its last document, the file's time only beside it";

    ASSERT_TRUE(app.call("restore_backup_import", {{"backupPath", backup.string()}}).ok);
    const std::string jana = app.db()->one<std::string>("SELECT id FROM users WHERE name = 'Jana' ORDER BY id LIMIT 1");
    call_ok(app, "authenticate_user", {{"id", jana}, {"pin", "1234"}});
    json numbers = call_ok(app, "get_document_numbers", json::object());
    EXPECT_EQ(numbers["notice"]["reason"], "TRAIL_SHORT");
    EXPECT_EQ(numbers["notice"]["backupUntil"], summary["lastDocumentAt"]);
    EXPECT_EQ(numbers["periodCode"], "2026");
    ASSERT_EQ(numbers["items"][0]["kind"], "SALE");
    EXPECT_EQ(numbers["items"][0]["lastNumber"], "PRO-01-2026-0001");
    // While the notice stands no number is issued: PRO-01-2026-0002 is on paper already.
    EXPECT_EQ(
        sell_refused(app, 12000).rfind("Doklad teď nelze vystavit: po obnově zálohy nejsou čísla dokladů ověřena", 0),
        0u);
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT value FROM sequences WHERE name = 'PRO-01-2026'"), 1);

    // Never lowered, nor left where it is; raised past the last paper receipt.
    for (std::int64_t value : {0, 1}) {
        auto refused = app.call("raise_document_number", {{"series", "PRO-01-2026"}, {"value", value}});
        EXPECT_EQ(refused.error(),
                  "Číselnou řadu PRO-01-2026 nelze snížit: poslední vydané číslo je PRO-01-2026-0001, nové číslo "
                  "musí být vyšší.");
    }
    EXPECT_EQ(app.call("raise_document_number", {{"series", "XYZ-01-2026"}, {"value", 5}}).error(),
              "Číselná řada XYZ-01-2026 nepatří k aktuálnímu účetnímu období.");
    numbers = call_ok(app, "raise_document_number", {{"series", "PRO-01-2026"}, {"value", 3}});
    EXPECT_EQ(numbers["items"][0]["lastNumber"], "PRO-01-2026-0003");
    const auto raised = app.last_audit();
    EXPECT_EQ(raised.action, "DOCUMENT_NUMBER_RAISED");
    EXPECT_EQ(raised.severity, "WARN");
    EXPECT_EQ(raised.details, R"({"from":1,"sequenceNumber":"PRO-01-2026-0003","series":"PRO-01-2026","to":3})");
    using Highs = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(audit::recorded_number_highs(*app.audit_db()), (Highs{{"PRO-01-2026", 3}}))
        << "the trail's record follows the raise";
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM number_raises_unrecorded"), 0)
        << "the raise's entry reached the trail; nothing waits for the next start";

    call_ok(app, "confirm_document_numbers", json::object());
    EXPECT_EQ(call_ok(app, "get_document_numbers", json::object())["notice"], nullptr);
    EXPECT_EQ(app.last_audit().action, "DOCUMENT_NUMBERS_CHECKED");
    EXPECT_EQ(sell(app, 12000), "PRO-01-2026-0004");
}

// A new station's trail, begun by its own first-run set-up, never vouches for a backup, whatever
// the two clocks say: the lost station's clock ran two days ahead of the new one's (or the new
// one runs two days behind), so the new trail seems to reach back past the backup's last
// document. Checkout and opening a shift wait for the manager's check all the same; the
// restore's entry names the backup's last document.
TEST(Restore, ATrailBegunByANewInstallationNeverVouchesForABackup) {
    for (const bool shift_open : {true, false}) {
        SCOPED_TRACE(shift_open ? "the backup's shift is open" : "the backup's shift is closed");
        test_support::TempDir keep;
        const fs::path backup = keep.path() / "pos-backup.db";
        {
            TestApp old;
            const auto [jana, shift] = open_the_shop(old);
            ASSERT_EQ(sell(old, 15000), "PRO-01-2026-0001");
            if (!shift_open)
                call_ok(old, "close_closure",
                        {{"id", shift},
                         {"data", {{"closedAt", "2026-12-17T18:00:00Z"}, {"closedBy", jana}, {"actualCash", 115000}}}});
            call_ok(old, "create_backup_export", {{"targetPath", backup.string()}});
        }
        {
            auto copy = db::Pool::open(db::ConnectOptions{backup, false});
            copy->exec("UPDATE sales SET timestamp = strftime('%Y-%m-%dT%H:%M:%fZ', timestamp, '+2 days')");
            copy->exec(
                "UPDATE closures SET opened_at = strftime('%Y-%m-%dT%H:%M:%fZ', opened_at, '+2 days'), "
                "closed_at = strftime('%Y-%m-%dT%H:%M:%fZ', closed_at, '+2 days')");
            copy->close();
        }

        TestApp app;
        const std::string again = set_up_shop(app);
        call_ok(app, "authenticate_user", {{"id", again}, {"pin", "1234"}});
        const std::string began =
            app.audit_db()->one<std::string>("SELECT timestamp FROM audit_logs ORDER BY sequence_number LIMIT 1");
        const std::string last_sale = [&] {
            auto copy = db::Pool::open(db::ConnectOptions{backup, false});
            auto at = copy->one<std::string>("SELECT timestamp FROM sales");
            copy->close();
            return at;
        }();
        ASSERT_LT(began, last_sale) << "the new trail seems to reach back past the backup";
        ASSERT_TRUE(app.call("restore_backup_import", {{"backupPath", backup.string()}}).ok);
        const auto restore_entry = app.audit_db()->one<std::string>(
            "SELECT details_json FROM audit_logs WHERE action = 'DATABASE_RESTORE' ORDER BY sequence_number DESC "
            "LIMIT 1");
        EXPECT_EQ(json::parse(restore_entry)["lastDocumentNumber"], "PRO-01-2026-0001");
        EXPECT_EQ(json::parse(restore_entry)["lastDocumentAt"], last_sale);
        const std::string jana =
            app.db()->one<std::string>("SELECT id FROM users WHERE name = 'Jana' ORDER BY id LIMIT 1");
        call_ok(app, "authenticate_user", {{"id", jana}, {"pin", "1234"}});
        EXPECT_EQ(call_ok(app, "get_document_numbers", json::object())["notice"]["reason"], "TRAIL_SHORT");
        const std::string period = call_ok(app, "get_fiscal_periods", json::object())[0]["id"];
        const json opening = {{"data",
                               {{"openedAt", "2026-12-18T08:00:00Z"},
                                {"openedBy", jana},
                                {"fiscalPeriodId", period},
                                {"startingCash", 0}}}};
        if (shift_open) {
            EXPECT_EQ(sell_refused(app, 12000).rfind("Doklad teď nelze vystavit", 0), 0u);
        } else {
            const auto refused = app.call("open_closure", opening);
            EXPECT_EQ(refused.error().rfind("Doklad teď nelze vystavit", 0), 0u) << refused.json;
        }
        EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM sales"), 1);
        EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM closures"), 1);

        call_ok(app, "confirm_document_numbers", json::object());
        if (shift_open) {
            EXPECT_EQ(call_ok(app, "checkout", json::object()).is_string(), true);
        } else {
            EXPECT_EQ(call_ok(app, "open_closure", opening)["sequenceNumber"], "UZ-01-2026-0002");
        }
    }
}

// The confirmation's reading of a chosen file refuses what is no register's backup and never
// reads the register's own files.
TEST(Restore, TheSummaryOfAChosenFileRefusesWhatIsNoBackup) {
    TestApp app;
    app.login_manager();
    touch(app.dir() / "notes.db", std::chrono::seconds(0), "just some text, no database");
    {
        auto other = db::Pool::open(db::ConnectOptions{app.dir() / "other.db", true});
        other->exec("CREATE TABLE things (id TEXT)");
        other->close();
    }
    struct Case {
        fs::path path;
        std::string starts;
    };
    for (const Case& c :
         {Case{app.dir() / "missing.db", "Zálohu se nepodařilo přečíst: soubor neexistuje"},
          Case{app.dir() / "notes.db", "Zálohu se nepodařilo přečíst: "},
          Case{app.dir() / "other.db", "Soubor zálohy neobsahuje schématické tabulky pokladního systému."},
          Case{app.db_file(), "Zálohu se nepodařilo přečíst: zvolený soubor patří samotné pokladně"}}) {
        SCOPED_TRACE(c.path.string());
        auto r = app.call("read_backup_summary", {{"backupPath", c.path.string()}});
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error().rfind(c.starts, 0), 0u) << r.error();
    }
}

// A trail that cannot be read (the disk that lost pos.db damaged audit.db beside it) takes no
// backup away: the restore goes on with the two databases' counters, says so in a CRITICAL
// entry where the trail still takes one, and leaves the manager the notice that the numbers
// since the backup could not be checked.
TEST(Restore, ADamagedTrailLeavesTheCountersOfBothDatabasesAndANotice) {
    struct Case {
        const char* damage;
        bool entry_written;
    };
    for (const Case& c : {Case{"DROP TABLE audit_logs", false}, Case{"DROP TABLE audit_number_highs", true}}) {
        SCOPED_TRACE(c.damage);
        TestApp app;
        app.login_manager("Petr");
        app.db()->exec("INSERT INTO sequences (name, value) VALUES ('S-DEV1-2026', 7), ('R-DEV1-2026', 5)");
        const std::string backup = call_ok(app, "trigger_auto_backup", json::object())["path"];
        app.db()->exec("UPDATE sequences SET value = 9 WHERE name = 'S-DEV1-2026'");
        app.audit_db()->exec(c.damage);
        auto r = app.call("restore_backup_import", {{"backupPath", backup}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(app.db()->all<std::string>("SELECT name || ' ' || value FROM sequences ORDER BY name"),
                  (std::vector<std::string>{"R-DEV1-2026 5", "S-DEV1-2026 9"}));
        EXPECT_EQ(app.db()->one<std::string>("SELECT reason FROM numbering_notice"), "TRAIL_UNREADABLE");
        if (c.entry_written) {
            EXPECT_EQ(app.last_audit().action, "DATABASE_RESTORE_NUMBERS_UNCHECKED");
            EXPECT_EQ(app.last_audit().severity, "CRITICAL");
        }
        for (const auto& name : names_in(app.dir()))
            EXPECT_EQ(name.find(".restore-"), std::string::npos) << "a staged copy is left: " << name;
    }
}

// What the trail records of the issued numbers: the highest of every series, read from the
// entries that issue them; entries of other actions, and details that are no JSON, are passed over.
TEST(Restore, TheTrailsRecordOfNumbersIsTheHighestPerSeries) {
    TestApp app;
    auto write = [&](const char* action, const char* details) {
        audit::append_audit_entry(app.audit_db(), audit::NewAuditEntry{std::nullopt, std::nullopt, action,
                                                                       audit::Severity::Info, std::string(details)});
    };
    write("SALE_CHECKOUT", R"({"saleId":"a","sequenceNumber":"PRO-01-2026-0009"})");
    write("SALE_CHECKOUT", R"({"saleId":"b","sequenceNumber":"PRO-01-2026-0011"})");
    write("SALE_CHECKOUT", R"({"saleId":"c","sequenceNumber":"PRO-01-2026-0010"})");
    write("SALE_REFUND", R"({"sequenceNumber":"-01-2026-10000"})");  // an empty prefix, five digits
    write("CLOSURE_OPENED", R"({"sequenceNumber":"UZ-01-2026-0003"})");
    write("CASH_MOVEMENT_ADDED", R"({"sequenceNumber":"VKL-01-2026-0002"})");
    write("CASH_MOVEMENT_ADDED", R"({"sequenceNumber":"no counter"})");
    write("USER_UPDATED", R"({"sequenceNumber":"PRO-01-2026-0099"})");
    write("SALE_CHECKOUT", "not json");
    write("SALE_CHECKOUT", R"({"saleId":"d"})");
    write("DOCUMENT_NUMBER_RAISED", R"({"sequenceNumber":"VYB-01-2026-0040"})");
    write("AUDIT_TRAIL_MISSING", R"({"issuedBefore":{"UZ-01-2026":2,"VRA-01-2026":6,"X":"7"}})");
    write("AUDIT_NUMBERS_RECORDED", R"({"issuedBefore":{"PRO-01-2026":8}})");
    write("USER_UPDATED", R"({"issuedBefore":{"PRO-01-2026":50}})");
    using Highs = std::vector<std::pair<std::string, std::int64_t>>;
    const Highs expected{{"-01-2026", 10000}, {"PRO-01-2026", 11}, {"UZ-01-2026", 3},
                         {"VKL-01-2026", 2},  {"VRA-01-2026", 6},  {"VYB-01-2026", 40}};
    EXPECT_EQ(audit::recorded_number_highs(*app.audit_db()), expected);
    // The kept table agrees with a read of every entry.
    auto conn = app.audit_db()->acquire();
    const audit::NumberHighs read = audit::number_highs_from_entries(conn->handle());
    EXPECT_EQ(Highs(read.begin(), read.end()), expected);

    // A trail from before the table gets it, filled from its entries, on its first opening only.
    conn->exec("DROP TABLE audit_number_highs");
    EXPECT_EQ(audit::prepare_audit_db(conn->handle(), app.audit_file()), audit::OpenedTrail::Upgraded);
    EXPECT_EQ(audit::recorded_number_highs(*app.audit_db()), expected);
    EXPECT_EQ(audit::prepare_audit_db(conn->handle(), app.audit_file()), audit::OpenedTrail::Existing);
}

// An export written over the live log would cut it off, and one in the backups folder would be
// offered as a backup; both are refused before anything is written.
TEST(Exports, NeverOverTheLiveLogNorIntoTheBackupsFolder) {
    TestApp app;
    app.login_manager();
    logging::init(app.dir() / "logs");
    const fs::path log = app.dir() / "logs" / "talmeno-pos.log";
    logging::info("talmeno_pos::test", "a record the export must not replace");
    const std::string kept = read_file(log);
    fs::create_directories(app.dir() / "backups" / "inner");
    fs::create_directories(app.dir() / "elsewhere");
    fs::create_directory_symlink(app.dir() / "backups", app.dir() / "elsewhere" / "link");

    const std::string in_log = "zvolený soubor je průběžný záznam (log) pokladny";
    const std::string in_backups = "složka záloh je vyhrazena zálohám samotné pokladny";
    struct Case {
        const char* command;
        fs::path target;
        std::string refusal;
    };
    for (const Case& c : {
             Case{"export_audit_json", log, "Chyba při zápisu JSON auditu na disk: " + in_log},
             Case{"export_audit_db", log, "Chyba při exportu auditní databáze: " + in_log},
             Case{"create_backup_export", log, "Zálohu sem nelze uložit: " + in_log},
             Case{"export_audit_json", app.dir() / "backups" / "audit.json",
                  "Chyba při zápisu JSON auditu na disk: " + in_backups},
             Case{"export_audit_db", app.dir() / "backups" / "inner" / "audit.db",
                  "Chyba při exportu auditní databáze: " + in_backups},
             Case{"create_backup_export", app.dir() / "elsewhere" / "link" / "copy.db",
                  "Zálohu sem nelze uložit: " + in_backups},
         }) {
        SCOPED_TRACE(std::string(c.command) + " to " + c.target.string());
        EXPECT_EQ(app.call(c.command, {{"targetPath", c.target.string()}}).error(), c.refusal);
    }
    EXPECT_EQ(read_file(log).substr(0, kept.size()), kept);
    EXPECT_EQ(names_in(app.dir() / "backups"), (std::set<std::string>{"inner"}));
    EXPECT_TRUE(fs::is_empty(app.dir() / "backups" / "inner"));
    // Beside the backups folder is elsewhere.
    EXPECT_TRUE(app.call("export_audit_json", {{"targetPath", (app.dir() / "backups.json").string()}}).ok);
}

}  // namespace
}  // namespace pos::backup
