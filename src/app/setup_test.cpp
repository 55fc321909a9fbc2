#include "app/startup.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app/test_child.hpp"
#include "audit/audit.hpp"
#include "audit/commands.hpp"
#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "backup/backup.hpp"
#include "base/logging.hpp"
#include "db/db.hpp"
#include "setup/commands.hpp"
#include "support/damaged_trail.hpp"
#include "support/temp_db.hpp"

namespace pos::app {
namespace {

namespace fs = std::filesystem;

// The child: the start-up as the program runs it, then a plain end (no stop entry).
TEST(StartupChild, DISABLED_Run) {
    Started started = start_up();
    std::_Exit(started.state ? 0 : 5);
}

// The child as the program starts: the log first, then the start-up.
TEST(StartupChild, DISABLED_RunWithLog) {
    logging::init(logging::default_log_folder());
    Started started = start_up();
    std::_Exit(started.state ? 0 : 5);
}

// The child that starts the register, says so, and keeps running until its input closes.
TEST(StartupChild, DISABLED_Hold) {
    logging::init(logging::default_log_folder());
    Started started = start_up();
    std::printf("started\n");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(started.state ? 0 : 5);
}

// The child as the program starts in a desktop session: GTK with a display, the log, then the
// start-up. Whatever box the start-up shows is read out on standard output and closed.
TEST(StartupChild, DISABLED_RunOnScreen) {
    if (!gtk_init_check(nullptr, nullptr)) std::_Exit(9);
    alarm(60);  // a box nobody closes must not keep the test waiting
    logging::init(logging::default_log_folder());
    g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
                if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
                gchar* text = nullptr;
                gchar* secondary = nullptr;
                g_object_get(w->data, "text", &text, "secondary-text", &secondary, nullptr);
                std::fprintf(stderr, "box: %s | %s\n", text ? text : "", secondary ? secondary : "");
                g_free(text);
                g_free(secondary);
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CLOSE);
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    Started started = start_up();
    std::_Exit(started.state ? 0 : 5);
}

// One page of a trail damaged as a failing disk damages it: the page of its record of numbers
// zeroed in place. The file's change counter is moved on, as any writer's commit would, so a
// connection that still holds the page from before reads it again.
void damage_the_highs_page(const fs::path& audit_db) {
    std::int64_t page = 0, size = 0;
    {
        auto pool = db::Pool::open(db::ConnectOptions{audit_db});
        page = pool->one<std::int64_t>("SELECT rootpage FROM sqlite_master WHERE name = 'audit_number_highs'");
        size = pool->one<std::int64_t>("PRAGMA page_size");
        pool->close();
    }
    std::fstream f(audit_db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * size);
    f.write(std::string(static_cast<std::size_t>(size), '\0').data(), size);
    unsigned char counter[4];
    f.seekg(24);
    f.read(reinterpret_cast<char*>(counter), 4);
    ++counter[3];
    f.seekp(24);
    f.write(reinterpret_cast<const char*>(counter), 4);
}

// The child that starts the register, damages its trail inside when DAMAGE_AFTER_START is set,
// and then writes the entry of a receipt, as checkout does, and reads the verification.
TEST(StartupChild, DISABLED_ReceiptEntry) {
    Started started = start_up();
    if (std::getenv("DAMAGE_AFTER_START") != nullptr) damage_the_highs_page(started.audit_db);
    audit::log_audit(
        *started.state, "SALE_CHECKOUT", audit::Severity::Info,
        nlohmann::json(
            {{"itemCount", 1}, {"saleId", "SALE4"}, {"sequenceNumber", "PRO-01-2026-0004"}, {"totalAmount", 1500}}));
    std::printf("valid=%d\n", audit::verify_audit_log(*started.state).is_valid ? 1 : 0);
    std::fflush(stdout);
    std::_Exit(0);
}

// The child of an automatic backup that a crash may end at the step POS_TEST_BACKUP_STOP_AFTER
// names.
TEST(StartupChild, DISABLED_AutoBackup) {
    Started started = start_up();
    try {
        backup::run_auto_backup(*started.state);
    } catch (const AppError&) {
        std::_Exit(7);
    }
    std::_Exit(0);
}

// The child of a restore that a crash may end at the step POS_TEST_RESTORE_STOP_AFTER names.
TEST(StartupChild, DISABLED_Restore) {
    Started started = start_up();
    const char* chosen = std::getenv("RESTORE_CHOSEN");
    if (chosen == nullptr) std::_Exit(6);
    try {
        backup::restore_database(*started.state, chosen);
    } catch (const AppError&) {
        std::_Exit(7);
    }
    std::_Exit(0);
}

// The child that starts the register and tells what the page would find: the first-run
// wizard or not, and the names of the managers.
TEST(StartupChild, DISABLED_Status) {
    Started started = start_up();
    auto status = setup::get_setup_status(*started.state);
    std::string names;
    for (const auto& name : started.state->db_pool()->all<std::string>(
             "SELECT name FROM users WHERE role = 'MANAGER' AND is_archived = 0 ORDER BY name"))
        names += "[" + name + "]";
    std::printf("wizard=%d managers=%s\n", status.hasManager ? 0 : 1, names.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

test_child::Outcome start_in_child(const fs::path& home, const fs::path& cwd,
                                   std::optional<std::string> test_database_url = std::nullopt) {
    return test_child::run(
        "StartupChild.DISABLED_Run",
        {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}, {"TEST_DATABASE_URL", test_database_url}}, cwd,
        home / "startup-output.txt");
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::vector<audit::StoredEntry> trail_of(const fs::path& audit_db) {
    auto pool = audit::init_audit_db(audit_db);
    auto newest = audit::fetch_audit_logs(pool, -1, 0);
    const auto verified = audit::verify_audit_chain(pool);
    EXPECT_TRUE(verified.is_valid) << verified.error_message.value_or("");
    pool->close();
    return {newest.rbegin(), newest.rend()};
}

TEST(Startup, FirstStartMakesEverythingAndASecondStartNothingNew) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";

    auto first = start_in_child(home.path(), home.path());
    ASSERT_TRUE(first.exited_ok()) << first.status << "\n" << first.output;
    // Where the start went, step by step and in order, each with its time from the process start.
    std::size_t at = 0;
    for (const char* step : {"data folder ready", "key file read", "pos.db open, migrations checked",
                             "audit.db checked", "audit.db open", "start entry written"}) {
        at = first.output.find(std::string("start-up: ") + step + " at ", at);
        EXPECT_NE(at, std::string::npos) << step << "\n" << first.output;
    }
    const std::set<std::string> expected = {"pos.key", "pos.db", "audit.db", "audit.key", "pos.lock"};
    EXPECT_EQ(names_in(data), expected);
    EXPECT_EQ(fs::status(data / "pos.key").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    {
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
                  static_cast<std::int64_t>(db::embedded_migrations().size()));
        pool->close();
    }
    auto trail = trail_of(data / "audit.db");
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].action, "SYSTEM_INITIALIZED");
    EXPECT_EQ(trail[1].action, "APP_STARTED");
    EXPECT_EQ(trail[1].severity, "INFO");
    EXPECT_EQ(trail[1].user_id, std::nullopt);
    EXPECT_EQ(trail[1].details, R"({"os":"linux","version":"0.1.0"})");

    const std::string key = read_file(data / "pos.key");
    const std::string chain_key = read_file(data / "audit.key");
    auto second = start_in_child(home.path(), home.path());
    ASSERT_TRUE(second.exited_ok()) << second.output;
    EXPECT_EQ(names_in(data), expected);
    EXPECT_EQ(read_file(data / "pos.key"), key);
    EXPECT_EQ(read_file(data / "audit.key"), chain_key);
    trail = trail_of(data / "audit.db");
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[2].action, "APP_STARTED");
}

// A cart left active under a user archived before archiving parked such carts, or under no
// owner at all (as a release from before carts had owners left it), is parked at start, so it
// can be taken over; an active user's cart and an archived user's empty one stay. Each parking
// is in the trail.
TEST(Startup, ParksTheActiveCartsNobodyCanReach) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    auto first = start_in_child(home.path(), home.path());
    ASSERT_TRUE(first.exited_ok()) << first.output;
    {
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        pool->exec(
            "INSERT INTO users (id, name, role, pin, is_archived) VALUES "
            "('u-gone', 'Eva', 'CASHIER', 'x', 1), ('u-here', 'Jana', 'CASHIER', 'x', 0), "
            "('u-empty', 'Olga', 'CASHIER', 'x', 1)");
        pool->exec(
            "INSERT INTO carts (id, status, created_at, updated_at, owner_id) VALUES "
            "('c-gone', 'ACTIVE', 'now', 'now', 'u-gone'), ('c-here', 'ACTIVE', 'now', 'now', 'u-here'), "
            "('c-empty', 'ACTIVE', 'now', 'now', 'u-empty'), ('c-none', 'ACTIVE', 'now', 'now', NULL)");
        for (const char* cart : {"c-gone", "c-here", "c-none"}) {
            const std::string payment = std::string("p-") + cart;
            pool->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, 'CASH', 5000, 'now')", payment);
            pool->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, payment);
        }
        pool->close();
    }
    auto second = start_in_child(home.path(), home.path());
    ASSERT_TRUE(second.exited_ok()) << second.output;
    {
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        EXPECT_EQ(pool->all<std::string>("SELECT id || ' ' || status FROM carts ORDER BY id"),
                  (std::vector<std::string>{"c-empty ACTIVE", "c-gone PARKED", "c-here ACTIVE", "c-none PARKED"}));
        pool->close();
    }
    auto trail = trail_of(data / "audit.db");
    ASSERT_EQ(trail.size(), 5u);
    EXPECT_EQ(trail[2].action, "APP_STARTED");
    std::set<std::string> parked;
    for (std::size_t i = 3; i < trail.size(); ++i) {
        EXPECT_EQ(trail[i].action, "CART_PARKED");
        EXPECT_EQ(trail[i].user_id, std::nullopt);
        parked.insert(trail[i].details.value_or(""));
    }
    EXPECT_EQ(parked, (std::set<std::string>{R"({"cartId":"c-gone","ownerId":"u-gone"})",
                                             R"({"cartId":"c-none","ownerId":null})"}));
}

// pos.db lost and made anew at the next start: the series go on past the numbers the trail
// recorded, so the shop set up again prints none of them a second time.
TEST(Startup, ANewPosDbGoesOnPastTheNumbersOfTheTrail) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    auto first = start_in_child(home.path(), home.path());
    ASSERT_TRUE(first.exited_ok()) << first.output;
    {
        auto pool = audit::init_audit_db(data / "audit.db");
        for (const char* details : {R"({"saleId":"a","sequenceNumber":"PRO-01-2026-0041"})",
                                    R"({"saleId":"b","sequenceNumber":"PRO-01-2026-0042"})"})
            audit::append_audit_entry(pool, audit::NewAuditEntry{std::nullopt, std::nullopt, "SALE_CHECKOUT",
                                                                 audit::Severity::Info, std::string(details)});
        audit::append_audit_entry(pool, audit::NewAuditEntry{std::nullopt, std::nullopt, "CLOSURE_OPENED",
                                                             audit::Severity::Info,
                                                             std::string(R"({"sequenceNumber":"UZ-01-2026-0007"})")});
        pool->close();
    }
    fs::remove(data / "pos.db");
    auto second = start_in_child(home.path(), home.path());
    ASSERT_TRUE(second.exited_ok()) << second.output;
    auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
    EXPECT_EQ(pool->all<std::string>("SELECT name || ' ' || value FROM sequences ORDER BY name"),
              (std::vector<std::string>{"PRO-01-2026 42", "UZ-01-2026 7"}));
    pool->close();
}

// Documents written straight into pos.db, as a crash between a document's commit and its entry
// leaves them: a shift, its sale and refund, a deposit and a withdrawal of one user.
void write_documents(const fs::path& pos_db, int from, int to) {
    auto pool = db::Pool::open(db::ConnectOptions{pos_db});
    pool->exec(
        "INSERT OR IGNORE INTO users (id, name, role, pin) VALUES ('0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b', 'Jana "
        "Nováková', 'MANAGER', 'x')");
    pool->exec(
        "INSERT OR IGNORE INTO fiscal_periods (id, code, name, start_date, end_date, status) "
        "VALUES ('f', '2026', 'Rok 2026', '2026-01-01T00:00:00Z', '2026-12-31T23:59:59Z', 'OPEN')");
    for (int n = from; n <= to; ++n) {
        const std::string k = std::to_string(n), num = (n < 10 ? "000" : "00") + k;
        pool->exec(
            "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, "
            "starting_cash) VALUES (?, ?, 'CLOSED', '2026-03-01T08:00:00Z', '0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b', "
            "'f', 100)",
            "c" + k, "UZ-01-2026-" + num);
        for (const char* type : {"SALE", "REFUND"})
            pool->exec(
                "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
                "closure_id) VALUES (?, ?, '2026-03-01T09:00:00Z', ?, ?, '0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b', ?)",
                std::string(type) + k, std::string(type == std::string("SALE") ? "PRO" : "VRA") + "-01-2026-" + num,
                type == std::string("SALE") ? 1500 : -1500, type, "c" + k);
        pool->exec(
            "INSERT INTO sale_items (id, sale_id, item_type, name, quantity, unit_price_gross, tax_rate) "
            "VALUES (?, ?, 'MANUAL', 'Broušení', 1, 1500, 21)",
            "i" + k, "SALE" + k);
        for (const char* type : {"IN", "OUT"})
            pool->exec(
                "INSERT INTO cash_movements (id, sequence_number, type, amount, note, timestamp, cashier_id, "
                "closure_id) VALUES (?, ?, ?, 500, 'drobné', '2026-03-01T10:00:00Z', "
                "'0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b', ?)",
                std::string(type) + k, std::string(type == std::string("IN") ? "VKL" : "VYB") + "-01-2026-" + num, type,
                "c" + k);
        for (const char* series : {"UZ-01-2026", "PRO-01-2026", "VRA-01-2026", "VKL-01-2026", "VYB-01-2026"})
            pool->exec(
                "INSERT INTO sequences (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = "
                "excluded.value",
                series, n);
    }
    pool->close();
}

// A crash between a document's commit and its entry: the next start writes the entry, with the
// document's own action and details, in its user's name, marked as written at start; once.
TEST(Startup, ADocumentWithoutItsEntryGetsItAtTheNextStartOnce) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    write_documents(data / "pos.db", 1, 2);
    {
        // The trail holds the first round's numbers, as the commands wrote them.
        auto pool = audit::init_audit_db(data / "audit.db");
        for (const char* number :
             {"UZ-01-2026-0001", "PRO-01-2026-0001", "VRA-01-2026-0001", "VKL-01-2026-0001", "VYB-01-2026-0001"})
            audit::append_audit_entry(
                pool, audit::NewAuditEntry{std::nullopt, std::nullopt,
                                           std::string(number).starts_with("UZ")    ? "CLOSURE_OPENED"
                                           : std::string(number).starts_with("PRO") ? "SALE_CHECKOUT"
                                           : std::string(number).starts_with("VRA") ? "SALE_REFUND"
                                                                                    : "CASH_MOVEMENT_ADDED",
                                           audit::Severity::Info, nlohmann::json({{"sequenceNumber", number}}).dump()});
        pool->close();
    }
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
        std::vector<std::string> written;
        for (const auto& e : trail_of(data / "audit.db"))
            if (e.details && e.details->find("writtenAtStart") != std::string::npos) {
                EXPECT_EQ(e.severity, "WARN");
                EXPECT_EQ(e.user_id, "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
                EXPECT_EQ(e.user_name, "Jana Nováková");
                written.push_back(e.action + " " + *e.details);
            }
        EXPECT_EQ(
            written,
            (std::vector<std::string>{
                R"(SALE_REFUND {"itemCount":0,"saleId":"REFUND2","sequenceNumber":"VRA-01-2026-0002","totalAmount":-1500,"writtenAtStart":true})",
                R"(SALE_CHECKOUT {"itemCount":1,"saleId":"SALE2","sequenceNumber":"PRO-01-2026-0002","totalAmount":1500,"writtenAtStart":true})",
                R"(CLOSURE_OPENED {"closureId":"c2","sequenceNumber":"UZ-01-2026-0002","startingCash":100,"writtenAtStart":true})",
                R"(CASH_MOVEMENT_ADDED {"amount":500,"movementId":"IN2","note":"drobné","sequenceNumber":"VKL-01-2026-0002","type":"IN","writtenAtStart":true})",
                R"(CASH_MOVEMENT_ADDED {"amount":500,"movementId":"OUT2","note":"drobné","sequenceNumber":"VYB-01-2026-0002","type":"OUT","writtenAtStart":true})"}))
            << "start " << start;
    }
}

// audit.db lost beside a pos.db that holds documents: the new trail says so first, and takes
// pos.db's numbers as issued before it, so none of the old documents is written as missing.
TEST(Startup, ATrailMadeAnewBesideDocumentsSaysTheEarlierOneIsMissing) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    EXPECT_EQ(trail_of(data / "audit.db").size(), 2u) << "a first start on nothing says nothing of a lost trail";
    write_documents(data / "pos.db", 1, 3);
    fs::remove(data / "audit.db");
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    const auto trail = trail_of(data / "audit.db");
    std::vector<std::string> actions;
    for (const auto& e : trail) actions.push_back(e.action);
    EXPECT_EQ(actions, (std::vector<std::string>{"SYSTEM_INITIALIZED", "APP_STARTED", "AUDIT_TRAIL_MISSING"}));
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[2].severity, "CRITICAL");
    const auto details = nlohmann::json::parse(trail[2].details.value_or("{}"));
    EXPECT_EQ(details["documents"], 15);
    EXPECT_EQ(details["trailStartedAt"], trail[0].timestamp);
    EXPECT_EQ(details["issuedBefore"]["PRO-01-2026"], 3);
    EXPECT_NE(details["message"].get<std::string>().find("Předchozí auditní log chybí"), std::string::npos);
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    EXPECT_EQ(trail_of(data / "audit.db").size(), 4u) << "only the start entry is added";
}

// A trail whose first page a failing disk zeroed, or a folder where the file belongs: neither
// opens. The register opens all the same on a new trail, whose CRITICAL entry names the file
// the old one was kept as (nothing deleted), and the numbers wait for a manager's check.
TEST(Startup, ATrailThatCannotBeReadIsKeptAsideAndTheRegisterOpens) {
    struct Case {
        const char* name;
        bool zeroed;  // else a folder stands where audit.db belongs
    };
    for (const Case c : {Case{"first page zeroed", true}, Case{"a folder", false}}) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home;
        const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
        ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
        write_documents(data / "pos.db", 1, 3);
        std::string damaged;
        if (c.zeroed) {
            std::fstream f(data / "audit.db", std::ios::in | std::ios::out | std::ios::binary);
            f.write(std::string(4096, '\0').data(), 4096);
            f.close();
            damaged = read_file(data / "audit.db");
        } else {
            fs::remove(data / "audit.db");
            fs::create_directories(data / "audit.db" / "inside");
        }

        auto run = start_in_child(home.path(), home.path());
        ASSERT_TRUE(run.exited_ok()) << run.status << "\n" << run.output;
        std::vector<std::string> kept;
        for (const auto& name : names_in(data))
            if (name.starts_with("audit_damaged_")) kept.push_back(name);
        ASSERT_EQ(kept.size(), 1u);
        if (c.zeroed) EXPECT_EQ(read_file(data / kept[0]), damaged) << "kept as it was";
        else EXPECT_TRUE(fs::exists(data / kept[0] / "inside"));

        const auto trail = trail_of(data / "audit.db");
        ASSERT_EQ(trail.size(), 3u);
        EXPECT_EQ(trail[1].action, "APP_STARTED");
        EXPECT_EQ(trail[2].action, "AUDIT_TRAIL_MISSING");
        EXPECT_EQ(trail[2].severity, "CRITICAL");
        const auto details = nlohmann::json::parse(trail[2].details.value_or("{}"));
        EXPECT_EQ(details["keptFile"], kept[0]);
        EXPECT_NE(details["message"].get<std::string>().find("odložen ve složce dat jako " + kept[0]),
                  std::string::npos);
        EXPECT_EQ(details["issuedBefore"]["PRO-01-2026"], 3);
        {
            auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
            EXPECT_EQ(pool->one<std::string>("SELECT reason FROM numbering_notice"), "TRAIL_UNREADABLE");
            EXPECT_EQ(pool->one<std::string>("SELECT backup_until FROM numbering_notice"), "2026-03-01T10:00:00Z");
            pool->close();
        }

        // The next start finds the new trail sound and leaves the kept file alone.
        ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
        EXPECT_EQ(trail_of(data / "audit.db").size(), 4u);
        EXPECT_TRUE(fs::exists(data / kept[0]));
    }
}

// A trail damaged inside opens, and even takes entries that record no number. Damaged while the
// register is stopped, the start's check of the whole file finds it before anything is written
// into it (a page of entries no step of the start reads included); damaged while it runs, the
// first read or write that meets the damage does. The file is kept aside and a new trail begun
// at that moment, whose CRITICAL entry names the kept file; the numbers wait for a manager's
// check and the receipt's entry is in the new trail. A verification of the damaged file says
// so, never "valid".
TEST(Startup, ATrailDamagedInsideIsKeptAsideBeforeAnythingIsWrittenIntoIt) {
    enum class Damage { HighsPage, MiddlePageOfEntries };
    struct Case {
        const char* when;
        bool after_start;
        Damage damage;
        std::vector<std::string> actions;  // of the new trail
    };
    const std::vector<std::string> at_start = {"SYSTEM_INITIALIZED", "APP_STARTED", "AUDIT_TRAIL_MISSING",
                                               "SALE_CHECKOUT"};
    for (const Case& c :
         {Case{"the record of numbers damaged while the register runs",
               true,
               Damage::HighsPage,
               {"SYSTEM_INITIALIZED", "AUDIT_TRAIL_MISSING", "SALE_CHECKOUT"}},
          Case{"the record of numbers damaged before a start", false, Damage::HighsPage, at_start},
          Case{"a page of entries in the middle zeroed while stopped", false, Damage::MiddlePageOfEntries, at_start}}) {
        SCOPED_TRACE(c.when);
        test_support::TempDir home;
        const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
        ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
        write_documents(data / "pos.db", 1, 3);
        ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok()) << "the documents' entries written";
        if (c.damage == Damage::MiddlePageOfEntries) {
            // A shop's trail spans many pages; no step of the start reads the middle ones.
            auto pool = audit::init_audit_db(data / "audit.db");
            for (int i = 0; i < 300; ++i)
                audit::append_audit_entry(pool, audit::NewAuditEntry{std::nullopt, std::nullopt, "USER_LOGIN",
                                                                     audit::Severity::Info, std::nullopt});
            pool->close();
        }
        if (!c.after_start) {
            if (c.damage == Damage::HighsPage) damage_the_highs_page(data / "audit.db");
            else ASSERT_NE(test_support::zero_a_middle_page_of_entries(data / "audit.db"), 0);
            auto pool = audit::init_audit_db(data / "audit.db");
            const auto check = audit::verify_audit_chain(pool);
            pool->close();
            EXPECT_FALSE(check.is_valid);
            EXPECT_TRUE(check.damaged);
            EXPECT_EQ(check.error_message.value_or("").rfind("Soubor auditního logu je poškozený: ", 0), 0u);
        }

        test_child::Env env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}};
        if (c.after_start) env["DAMAGE_AFTER_START"] = "1";
        auto run = test_child::run("StartupChild.DISABLED_ReceiptEntry", env, home.path(), home.path() / "out.txt");
        ASSERT_TRUE(run.exited_ok()) << run.status << "\n" << run.output;
        EXPECT_NE(run.output.find("valid=1"), std::string::npos) << "the new trail is sound:\n" << run.output;

        std::vector<std::string> kept;
        for (const auto& name : names_in(data))
            if (name.starts_with("audit_damaged_") && name.ends_with(".db")) kept.push_back(name);
        ASSERT_EQ(kept.size(), 1u);
        const auto trail = trail_of(data / "audit.db");
        std::vector<std::string> actions;
        for (const auto& e : trail) actions.push_back(e.action);
        EXPECT_EQ(actions, c.actions);
        const auto missing =
            std::find_if(trail.begin(), trail.end(), [](const auto& e) { return e.action == "AUDIT_TRAIL_MISSING"; });
        ASSERT_NE(missing, trail.end());
        EXPECT_EQ(missing->severity, "CRITICAL");
        const auto details = nlohmann::json::parse(missing->details.value_or("{}"));
        EXPECT_EQ(details["keptFile"], kept[0]);
        EXPECT_EQ(details["issuedBefore"]["PRO-01-2026"], 3);
        EXPECT_NE(trail.back().details.value_or("").find("PRO-01-2026-0004"), std::string::npos);
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        EXPECT_EQ(pool->one<std::string>("SELECT reason FROM numbering_notice"), "TRAIL_UNREADABLE");
        pool->close();
    }
}

// A start that kept the unreadable trail aside and then stopped before the new trail's account
// was written (a full disk): the next start's trail names the kept file all the same, once.
TEST(Startup, TheNextStartNamesATrailKeptAsideByAStartThatStopped) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    write_documents(data / "pos.db", 1, 3);
    // What the stopped start left: the old file under its kept name, and no audit.db.
    const std::string kept = "audit_damaged_" + backup::stamp_now() + ".db";
    fs::rename(data / "audit.db", data / kept);
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    auto trail = trail_of(data / "audit.db");
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[2].action, "AUDIT_TRAIL_MISSING");
    EXPECT_EQ(nlohmann::json::parse(trail[2].details.value_or("{}"))["keptFile"], kept);
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    EXPECT_EQ(trail_of(data / "audit.db").size(), 4u) << "named once";
}

// A raise committed with its entry kept beside it, the trail never reached (a crash between the
// two commits): the next start writes the entry in the raiser's name, once; a raise whose entry
// reached the trail before the crash is only cleared.
TEST(Startup, ARaiseWhoseEntryACrashKeptBackGetsItAtTheNextStartOnce) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    const std::string written_before =
        R"({"from":2,"sequenceNumber":"VKL-01-2026-0040","series":"VKL-01-2026","to":40})";
    {
        auto audit_pool = audit::init_audit_db(data / "audit.db");
        audit::append_audit_entry(audit_pool, audit::NewAuditEntry{"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2c", "Jana",
                                                                   "DOCUMENT_NUMBER_RAISED", audit::Severity::Warn,
                                                                   written_before});
        audit_pool->close();
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        pool->exec(
            "INSERT INTO number_raises_unrecorded (id, user_id, user_name, details_json, raised_at) VALUES "
            "('r1', '0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2c', 'Jana', ?, '2026-03-01T08:00:00Z'), ('r2', "
            "'0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2c', 'Jana', ?, '2026-03-01T08:01:00Z')",
            R"({"from":0,"sequenceNumber":"PRO-01-2026-0120","series":"PRO-01-2026","to":120})", written_before);
        pool->close();
    }
    for (int start = 0; start < 2; ++start) {
        auto run = start_in_child(home.path(), home.path());
        ASSERT_TRUE(run.exited_ok()) << run.status << "\n" << run.output;
        std::vector<std::string> raises;
        for (const auto& e : trail_of(data / "audit.db"))
            if (e.action == "DOCUMENT_NUMBER_RAISED")
                raises.push_back(e.user_name.value_or("") + " " + e.severity + " " + e.details.value_or(""));
        EXPECT_EQ(
            raises,
            (std::vector<std::string>{
                "Jana WARN " + written_before,
                R"(Jana WARN {"from":0,"sequenceNumber":"PRO-01-2026-0120","series":"PRO-01-2026","to":120,"writtenAtStart":true})"}))
            << "start " << start;
        auto pool = db::Pool::open(db::ConnectOptions{data / "pos.db"});
        EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM number_raises_unrecorded"), 0);
        pool->close();
    }
    // The trail's record of numbers follows the raise written at start.
    auto audit_pool = audit::init_audit_db(data / "audit.db");
    EXPECT_EQ(audit_pool->one<std::int64_t>("SELECT value FROM audit_number_highs WHERE series = 'PRO-01-2026'"), 120);
    audit_pool->close();
}

// A trail written before numbers were recorded: brought up to date once, it takes pos.db's
// counters as issued, so no document of its past is written again as missing.
TEST(Startup, AnOlderTrailTakesTheNumbersOfPosDbOnce) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    ASSERT_TRUE(start_in_child(home.path(), home.path()).exited_ok());
    write_documents(data / "pos.db", 1, 2);
    {
        auto pool = audit::init_audit_db(data / "audit.db");
        pool->exec("DROP TABLE audit_number_highs");
        pool->close();
    }
    for (int start = 0; start < 2; ++start) {
        auto run = start_in_child(home.path(), home.path());
        ASSERT_TRUE(run.exited_ok()) << run.status << "\n" << run.output;
        std::vector<std::string> told;
        for (const auto& e : trail_of(data / "audit.db"))
            if (e.action != "SYSTEM_INITIALIZED" && e.action != "APP_STARTED")
                told.push_back(e.action + " " + e.severity + " " + e.details.value_or(""));
        EXPECT_EQ(
            told,
            (std::vector<std::string>{
                R"(AUDIT_NUMBERS_RECORDED INFO {"issuedBefore":{"PRO-01-2026":2,"UZ-01-2026":2,"VKL-01-2026":2,"VRA-01-2026":2,"VYB-01-2026":2}})"}))
            << "start " << start;
    }
}

TEST(Startup, TestDatabaseUrlMovesTheMainDatabaseAndKeyButNotTheTrail) {
    test_support::TempDir home, work;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    auto run = start_in_child(home.path(), work.path(), "sqlite://" + (work.path() / "elsewhere.db").string());
    ASSERT_TRUE(run.exited_ok()) << run.output;
    EXPECT_TRUE(fs::exists(work.path() / "elsewhere.db"));
    EXPECT_TRUE(fs::exists(work.path() / "pos.key"));
    EXPECT_FALSE(fs::exists(data / "pos.db"));
    EXPECT_FALSE(fs::exists(data / "pos.key"));
    EXPECT_TRUE(fs::exists(data / "audit.db"));
}

TEST(Startup, FatalStepsStopWithTheirMessageAndLeaveNoCrashEntry) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& data);
        std::string message;
        std::set<std::string> left;  // what the data folder holds afterwards (absent: none)
        bool folder_is_a_file = false;
    };
    const std::vector<Case> cases = {
        {"key file that does not decode",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "pos.key") << "not base64 at all";
         },
         "Kritická chyba: Nepodařilo se inicializovat šifrovací klíče.: \"",
         {"pos.key", "pos.lock"}},
        {"data folder that cannot be made",
         [](const fs::path& data) {
             fs::create_directories(data.parent_path());
             std::ofstream(data) << "a file where the folder belongs";
         },
         "Nepodařilo se vytvořit složku pro data aplikace: ",
         {},
         true},
        {"main database that cannot be opened",
         [](const fs::path& data) {
             fs::create_directories(data / "pos.db");  // a folder where the file belongs
         },
         "Nepodařilo se inicializovat databázi: ",
         {"pos.db", "pos.key", "pos.lock"}},
        // A sound trail whose chain key is unusable: setting the trail aside would not help.
        {"audit database whose key cannot be read",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "audit.key") << "not a key";
         },
         "Nepodařilo se inicializovat auditní databázi: Auditní log (soubor audit.db ve složce ",
         {"audit.db", "audit.key", "pos.db", "pos.key", "pos.lock"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home;
        const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
        c.prepare(data);
        auto run = start_in_child(home.path(), home.path());
        EXPECT_TRUE(run.signaled(SIGABRT)) << run.status << "\n" << run.output;
        EXPECT_NE(run.output.find("panicked at src/app/setup.cpp:"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        if (c.folder_is_a_file) {
            EXPECT_TRUE(fs::is_regular_file(data));
        } else {
            EXPECT_EQ(names_in(data), c.left);
            if (fs::is_regular_file(data / "audit.db") && fs::file_size(data / "audit.db") > 0)
                ADD_FAILURE() << "an audit trail was written";
        }
    }
}

// A start from the desktop hides standard error: the reason of a fatal start is in the log and
// in a box on the screen too, and the process still ends as a fault.
TEST(Startup, AFatalStartSaysWhyInTheLogAndOnTheScreen) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& data);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"key file that does not decode",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "pos.key") << "not base64 at all";
         },
         "Kritická chyba: Nepodařilo se inicializovat šifrovací klíče."},
        {"main database that cannot be opened", [](const fs::path& data) { fs::create_directories(data / "pos.db"); },
         "Nepodařilo se inicializovat databázi"},
        {"audit database whose key cannot be read",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "audit.key") << "not a key";
         },
         "Nepodařilo se inicializovat auditní databázi"},
    };
    const bool screen = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    for (const auto& c : cases) {
        for (const char* child : {"StartupChild.DISABLED_RunWithLog", "StartupChild.DISABLED_RunOnScreen"}) {
            const bool on_screen = std::string(child).ends_with("RunOnScreen");
            if (on_screen && !screen) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + child);
            test_support::TempDir home;
            const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
            c.prepare(data);
            auto run = test_child::run(
                child,
                {{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"TEST_DATABASE_URL", std::nullopt}},
                home.path(), home.path() / "out.txt");
            if (on_screen && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 9) continue;  // no display after all
            EXPECT_TRUE(run.signaled(SIGABRT)) << run.status << "\n" << run.output;
            EXPECT_NE(run.output.find("panicked at "), std::string::npos) << run.output;
            const std::string log = read_file(data / "logs" / "talmeno-pos.log");
            EXPECT_NE(log.find("][talmeno_pos_lib::setup][ERROR] " + c.message + ": "), std::string::npos) << log;
            if (on_screen) {
                EXPECT_NE(run.output.find("box: " + c.message + " | "), std::string::npos) << run.output;
            }
        }
    }
}

// Two desktop sessions of one account have two session buses: the folder's lock, not the bus,
// keeps a second register off the same files. It stops before it reads or makes any of them.
TEST(Startup, ASecondRegisterOnTheSameDataFolderStopsBeforeItOpensADatabase) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    const test_child::Env env{
        {"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"TEST_DATABASE_URL", std::nullopt}};
    test_child::Running first("StartupChild.DISABLED_Hold", env, home.path());
    std::string line;
    do {
        line = first.read_line();
    } while (!line.empty() && line != "started\n");
    ASSERT_EQ(line, "started\n");
    const auto files = names_in(data);
    const auto trail_before = read_file(data / "audit.db");

    // The same folder, reached by another spelling of the home folder.
    fs::create_directory_symlink(home.path(), home.path() / "again");
    auto second = test_child::run("StartupChild.DISABLED_RunWithLog",
                                  {{"HOME", (home.path() / "again").string()},
                                   {"XDG_DATA_HOME", std::nullopt},
                                   {"TEST_DATABASE_URL", std::nullopt}},
                                  home.path(), home.path() / "second.txt");
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.status << "\n" << second.output;
    const std::string refusal = "Pokladna už běží nad stejnou složkou dat";
    EXPECT_NE(second.output.find(refusal), std::string::npos) << second.output;
    EXPECT_NE(read_file(data / "logs" / "talmeno-pos.log").find("[ERROR] " + refusal), std::string::npos);
    EXPECT_EQ(names_in(data), files);
    EXPECT_EQ(read_file(data / "audit.db"), trail_before);

    // Once the first has ended, the folder is free again.
    EXPECT_TRUE(WIFEXITED(first.finish()));
    auto third = start_in_child(home.path(), home.path());
    ASSERT_TRUE(third.exited_ok()) << third.status << "\n" << third.output;
    auto trail = trail_of(data / "audit.db");
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[2].action, "APP_STARTED");
}

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions(); }

TEST(Startup, DataFolderAndItsFilesAreForTheOwnerAlone) {
    constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    auto env = std::map<std::string, std::optional<std::string>>{
        {"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"TEST_DATABASE_URL", std::nullopt}};
    auto fresh = test_child::run("StartupChild.DISABLED_RunWithLog", env, home.path(), home.path() / "out.txt");
    ASSERT_TRUE(fresh.exited_ok()) << fresh.status << "\n" << fresh.output;
    EXPECT_EQ(mode_of(data), fs::perms::owner_all);
    EXPECT_EQ(mode_of(data / "logs"), fs::perms::owner_all);
    for (const char* file : {"pos.db", "audit.db", "pos.key", "audit.key", "pos.lock", "logs/talmeno-pos.log"})
        EXPECT_EQ(mode_of(data / file), kFile) << file;
    // The parents are ordinary folders of the account, not ours to narrow.
    EXPECT_NE(mode_of(home.path() / ".local" / "share") & fs::perms::others_read, fs::perms::none);

    // A folder an earlier version left open to everybody is narrowed at the next start.
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    auto again = test_child::run("StartupChild.DISABLED_RunWithLog", env, home.path(), home.path() / "out.txt");
    ASSERT_TRUE(again.exited_ok()) << again.output;
    EXPECT_EQ(mode_of(data), fs::perms::owner_all);
}

// A register whose database holds the manager "Old", and a backup whose database holds "New";
// made once by a first start, then copied for each case.
struct CrashScene {
    test_support::TempDir home;
    fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";
    fs::path chosen = home.path() / "chosen.db";
    std::map<std::string, std::optional<std::string>> env{{"HOME", home.path().string()},
                                                          {"XDG_DATA_HOME", std::nullopt},
                                                          {"TEST_DATABASE_URL", std::nullopt},
                                                          {"POS_TEST_RESTORE_STOP_AFTER", std::nullopt},
                                                          {"POS_TEST_BACKUP_STOP_AFTER", std::nullopt},
                                                          {"RESTORE_CHOSEN", chosen.string()}};

    CrashScene() {
        auto first = run("StartupChild.DISABLED_Run");
        EXPECT_TRUE(first.exited_ok()) << first.output;
        add_manager(data / "pos.db", "Old", false);
        add_manager(chosen, "New", true);
    }
    explicit CrashScene(const CrashScene& from) {
        fs::copy(from.home.path(), home.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    static void add_manager(const fs::path& file, const std::string& name, bool create) {
        if (create) test_support::copy_migrated_db(file);
        auto conn = db::Connection::open(db::ConnectOptions{file});
        conn->exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, 'MANAGER', '!')", name, name);
    }
    test_child::Outcome run(const std::string& test, std::optional<std::string> stop_after = std::nullopt,
                            std::optional<std::string> backup_stop_after = std::nullopt) {
        auto with = env;
        with["POS_TEST_RESTORE_STOP_AFTER"] = std::move(stop_after);
        with["POS_TEST_BACKUP_STOP_AFTER"] = std::move(backup_stop_after);
        return test_child::run(test, with, home.path(), home.path() / "out.txt");
    }
    // What a copy cut short may leave: a restore's files beside pos.db, unfinished copies in
    // the backups folder.
    std::set<std::string> leftovers() const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().starts_with("pos.db.restore-")) found.insert(e.path().filename().string());
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data / "backups", ec))
            if (!e.path().filename().string().ends_with(".db")) found.insert("backups/" + e.path().filename().string());
        return found;
    }
};

TEST(Startup, ACrashAtAnyStepOfARestoreStartsOnTheOldOrTheNewData) {
#ifndef POS_TEST_SEAMS
    GTEST_SKIP() << "needs the test seams";
#endif
    struct Case {
        const char* step;
        const char* found;  // the managers a start afterwards finds
    };
    const std::vector<Case> cases = {
        {"staged", "[Old]"},  {"checked", "[Old]"}, {"closed", "[Old]"},   {"safety", "[Old]"},
        {"cleared", "[Old]"}, {"linked", "[Old]"},  {"replaced", "[New]"}, {"reopened", "[New]"},
    };
    const CrashScene made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        CrashScene scene(made);
        auto crashed = scene.run("StartupChild.DISABLED_Restore", c.step);
        ASSERT_TRUE(crashed.signaled(SIGKILL)) << crashed.status << "\n" << crashed.output;
        auto after = scene.run("StartupChild.DISABLED_Status");
        ASSERT_TRUE(after.exited_ok()) << after.status << "\n" << after.output;
        EXPECT_NE(after.output.find(std::string("wizard=0 managers=") + c.found + "\n"), std::string::npos)
            << after.output;
        // Nothing left beside the database is taken for its journal.
        auto pool = db::Pool::open(db::ConnectOptions{scene.data / "pos.db"});
        EXPECT_EQ(pool->one<std::string>("PRAGMA quick_check"), "ok");
        pool->close();
        // Nor is a copy the crash cut short left to pile up.
        EXPECT_EQ(scene.leftovers(), std::set<std::string>{});
    }
    // Without a stop the restore ends on the new data.
    CrashScene scene(made);
    auto done = scene.run("StartupChild.DISABLED_Restore");
    ASSERT_TRUE(done.exited_ok()) << done.status << "\n" << done.output;
    auto after = scene.run("StartupChild.DISABLED_Status");
    EXPECT_NE(after.output.find("wizard=0 managers=[New]\n"), std::string::npos) << after.output;
}

// A copy into the backups folder cut short by a crash, an automatic backup's or a restore's
// safety copy, is never offered or kept as a backup, and the next start clears it away.
TEST(Startup, ACopyCutShortByACrashIsNeverABackup) {
#ifndef POS_TEST_SEAMS
    GTEST_SKIP() << "needs the test seams";
#endif
    const CrashScene made;
    for (const char* child : {"StartupChild.DISABLED_AutoBackup", "StartupChild.DISABLED_Restore"}) {
        SCOPED_TRACE(child);
        CrashScene scene(made);
        auto crashed = scene.run(child, std::nullopt, "copied");
        ASSERT_TRUE(crashed.signaled(SIGKILL)) << crashed.status << "\n" << crashed.output;
        EXPECT_FALSE(scene.leftovers().empty());
        EXPECT_EQ(backup::list_auto_backups_in(scene.data / "backups").size(), 0u);
        // A kill inside the copy leaves its journal too, named after the unfinished copy.
        std::ofstream(scene.data / "backups" / ".pos_auto_backup_20260101_000000.db.0a1b2c3d4e5f.part-journal")
            << "journal of a copy cut short";
        auto after = scene.run("StartupChild.DISABLED_Status");
        ASSERT_TRUE(after.exited_ok()) << after.status << "\n" << after.output;
        EXPECT_NE(after.output.find("wizard=0 managers=[Old]\n"), std::string::npos) << after.output;
        EXPECT_EQ(scene.leftovers(), std::set<std::string>{});
        EXPECT_EQ(backup::list_auto_backups_in(scene.data / "backups").size(), 0u);
    }
    // Without a stop the backup is there under its name, and only it.
    CrashScene scene(made);
    ASSERT_TRUE(scene.run("StartupChild.DISABLED_AutoBackup").exited_ok());
    EXPECT_EQ(scene.leftovers(), std::set<std::string>{});
    EXPECT_EQ(backup::list_auto_backups_in(scene.data / "backups").size(), 1u);
}

TEST(Startup, ExitWritesOneStopEntryWithoutTheUser) {
    test_support::TempDir dir;
    auto audit_pool = audit::init_audit_db(dir.path() / "audit.db");
    auto state = std::make_shared<AppState>(nullptr, audit_pool);
    state->set_current_user(SessionUser{"u1", "Jana", UserRole::Manager});
    on_exit(state);
    auto newest = audit::fetch_audit_logs(audit_pool, -1, 0);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].action, "APP_STOPPED");
    EXPECT_EQ(newest[0].severity, "INFO");
    EXPECT_EQ(newest[0].user_id, std::nullopt);
    EXPECT_EQ(newest[0].user_name, std::nullopt);
    EXPECT_EQ(newest[0].details, std::nullopt);

    // Without a usable trail the exit goes on quietly.
    audit_pool->close();
    EXPECT_NO_THROW(on_exit(state));
    EXPECT_NO_THROW(on_exit(std::make_shared<AppState>(nullptr, nullptr)));
}

}  // namespace
}  // namespace pos::app
