#include "app/startup.hpp"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app/test_child.hpp"
#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "db/db.hpp"
#include "support/temp_db.hpp"

namespace pos::app {
namespace {

namespace fs = std::filesystem;

// The child: the start-up as the program runs it, then a plain end (no stop entry).
TEST(StartupChild, DISABLED_Run) {
    Started started = start_up();
    std::_Exit(started.state ? 0 : 5);
}

test_child::Outcome start_in_child(const fs::path& home, const fs::path& cwd,
                                   std::optional<std::string> test_database_url = std::nullopt) {
    return test_child::run("StartupChild.DISABLED_Run",
                           {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt},
                            {"TEST_DATABASE_URL", test_database_url}},
                           cwd, home / "startup-output.txt");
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
    EXPECT_TRUE(audit::verify_audit_chain(pool).is_valid);
    pool->close();
    return {newest.rbegin(), newest.rend()};
}

TEST(Startup, FirstStartMakesEverythingAndASecondStartNothingNew) {
    test_support::TempDir home;
    const fs::path data = home.path() / ".local" / "share" / "cz.talmeno.pos";

    auto first = start_in_child(home.path(), home.path());
    ASSERT_TRUE(first.exited_ok()) << first.status << "\n" << first.output;
    const std::set<std::string> expected = {"pos.key", "pos.db", "audit.db", "audit.key"};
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
         "Kritická chyba: Nepodařilo se inicializovat šifrovací klíče.: \"", {"pos.key"}},
        {"data folder that cannot be made",
         [](const fs::path& data) {
             fs::create_directories(data.parent_path());
             std::ofstream(data) << "a file where the folder belongs";
         },
         "Nepodařilo se vytvořit složku pro data aplikace: ", {}, true},
        {"main database that cannot be opened",
         [](const fs::path& data) {
             fs::create_directories(data / "pos.db");  // a folder where the file belongs
         },
         "Nepodařilo se inicializovat databázi: ", {"pos.db", "pos.key"}},
        {"audit database that cannot be opened",
         [](const fs::path& data) { fs::create_directories(data / "audit.db"); },
         "Nepodařilo se inicializovat auditní databázi: ", {"audit.db", "pos.db", "pos.key"}},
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
            if (fs::is_regular_file(data / "audit.db")) ADD_FAILURE() << "an audit trail was written";
        }
    }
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
