#include "test_app.hpp"

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "audit/verify.hpp"
#include "backup/backup.hpp"
#include "commands/dispatcher.hpp"
#include "crypto/uuid.hpp"
#include "db/chosen_file.hpp"
#include "db/location.hpp"
#include "db/migrate.hpp"

namespace pos::test_support {

TestApp::TestApp() : TestApp(std::chrono::milliseconds{5000}) {}

TestApp::TestApp(std::chrono::milliseconds busy_timeout) {
    ::unsetenv("TEST_DATABASE_URL");
    backup::set_data_folder(dir());
    // As the start-up marks them: no command may read or write its own files through a chosen path.
    db::set_own_files({db_file(), audit_file()}, {dir() / "pos.key", dir() / "audit.key", dir() / "pos.lock"});
    db::set_own_folders({backup::backups_dir()});
    copy_migrated_db(db_file());
    auto main_pool = db::init_db(db::database_url(db_file()), {}, busy_timeout);
    auto audit_pool = audit::init_audit_db(audit_file());
    state_ = std::make_shared<AppState>(std::move(main_pool), std::move(audit_pool));
    dispatcher_ = std::make_unique<commands::Dispatcher>(commands::command_table());
    dispatcher_->set_state(state_);
}

TestApp::~TestApp() {
    if (auto pool = state_->db_pool()) pool->close();
    if (auto pool = state_->audit_connection()) pool->close();
}

SessionUser TestApp::add_user(std::string name, UserRole role) {
    SessionUser user{new_id(), std::move(name), role};
    db()->exec("INSERT INTO users (id, name, role, pin) VALUES (:id, :name, :role, '!')", db::arg(":id", user.id),
               db::arg(":name", user.name), db::arg(":role", role == UserRole::Manager ? "MANAGER" : "CASHIER"));
    return user;
}

SessionUser TestApp::login_manager(std::string name) {
    SessionUser user = add_user(std::move(name), UserRole::Manager);
    login(user);
    return user;
}

SessionUser TestApp::login_cashier(std::string name) {
    SessionUser user = add_user(std::move(name), UserRole::Cashier);
    login(user);
    return user;
}

void TestApp::login(SessionUser user) { state_->set_current_user(std::move(user)); }

void TestApp::log_out() {
    state_ = std::make_shared<AppState>(state_->db_pool(), state_->audit_connection());
    dispatcher_->set_state(state_);
}

CallResult TestApp::call(std::string_view command, const nlohmann::json& args) {
    return call_text(command, args.dump());
}

CallResult TestApp::call_text(std::string_view command, std::string args_json) {
    std::promise<CallResult> answer;
    auto done = answer.get_future();
    bool taken = dispatcher_->invoke(std::string(command), commands::Payload{false, std::move(args_json)},
                                     [&answer](bool ok, std::string json) {
                                         auto value = nlohmann::json::parse(json);
                                         answer.set_value(CallResult{ok, std::move(value), std::move(json)});
                                     });
    if (!taken) {
        nlohmann::json error = commands::not_found_text(command);
        return CallResult{false, error, error.dump()};
    }
    return done.get();
}

std::vector<audit::StoredEntry> TestApp::audit_entries() const {
    auto newest_first = audit::fetch_audit_logs(audit_db(), -1, 0);
    return {newest_first.rbegin(), newest_first.rend()};
}

audit::StoredEntry TestApp::last_audit() const {
    auto newest = audit::fetch_audit_logs(audit_db(), 1, 0);
    if (newest.empty()) throw std::runtime_error("the audit trail is empty");
    return newest.front();
}

std::int64_t TestApp::audit_count() const { return audit_db()->one<std::int64_t>("SELECT COUNT(*) FROM audit_logs"); }

}  // namespace pos::test_support
