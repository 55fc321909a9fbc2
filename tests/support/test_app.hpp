#pragma once
// A whole back end on a temporary data folder, for tests that call commands the way the page
// does: through the real dispatcher and command table, on the runtime's worker threads.
//
//   pos::test_support::TestApp app;             // migrated pos.db + audit.db, nobody logged in
//   app.login_manager();                        // a MANAGER user row, now the logged-in user
//   auto r = app.call("add_tax", {{"data", {{"name", "DPH"}, {"rate", 21.0}}}});
//   ASSERT_TRUE(r.ok) << r.json;                // r.json: the reply, or the error as a JSON string
//   EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM taxes"), 1);
//   EXPECT_EQ(app.last_audit().action, "TAX_RATE_CREATED");
//
// Tests that use it link the command table and everything behind it: in the area's
// CMakeLists add `TEST_DEPS pos_test_app`.
//
// The data folder is the application data folder of the process while the fixture lives
// (backups go to <dir>/backups); TEST_DATABASE_URL is cleared so nothing lands elsewhere.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/trail.hpp"
#include "base/json.hpp"
#include "db/pool.hpp"
#include "state/app_state.hpp"
#include "temp_db.hpp"

namespace pos::commands {
class Dispatcher;
}

namespace pos::test_support {

struct CallResult {
    bool ok = false;
    nlohmann::json json;  // the reply's value; for a failure the error text as a JSON string
    std::string text;     // the same exactly as the page receives it
    // The error text of a failed call ("" when it succeeded).
    std::string error() const { return !ok && json.is_string() ? json.get<std::string>() : std::string(); }
};

class TestApp {
public:
    TestApp();
    // Connections to pos.db wait this long for a lock another connection holds (the program's
    // wait is 5 s), so a test of the wait running out is quick.
    explicit TestApp(std::chrono::milliseconds busy_timeout);
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    const std::filesystem::path& dir() const noexcept { return dir_.path(); }
    std::filesystem::path db_file() const { return dir() / "pos.db"; }
    std::filesystem::path audit_file() const { return dir() / "audit.db"; }

    AppState& state() { return *state_; }
    const std::shared_ptr<AppState>& shared_state() const { return state_; }
    // The pools as the state holds them now (a restore replaces the main one).
    db::PoolHandle db() const { return state_->db_pool(); }
    db::PoolHandle audit_db() const { return state_->audit_connection(); }

    // Stores a user row (role MANAGER / CASHIER, a PIN hash nobody can log in with) and makes
    // it the logged-in user. Returns it.
    SessionUser login_manager(std::string name = "Test Manager");
    SessionUser login_cashier(std::string name = "Test Cashier");
    // Makes `user` the logged-in one without touching the database.
    void login(SessionUser user);
    // Nobody logged in again: the state is rebuilt on the same pools.
    void log_out();

    // Calls a command by name with JSON arguments and waits for its one answer. An unknown
    // name answers as the shell would: not ok, "Command <name> not found".
    CallResult call(std::string_view command, const nlohmann::json& args = nlohmann::json::object());
    // The same with the argument text as the page would send it.
    CallResult call_text(std::string_view command, std::string args_json);

    // The audit trail, oldest first.
    std::vector<audit::StoredEntry> audit_entries() const;
    audit::StoredEntry last_audit() const;
    std::int64_t audit_count() const;

private:
    SessionUser add_user(std::string name, UserRole role);

    TempDir dir_;
    std::shared_ptr<AppState> state_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
};

}  // namespace pos::test_support
