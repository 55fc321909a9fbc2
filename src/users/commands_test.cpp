// Staff commands through the real dispatcher: who may call what, the PIN login and its audit
// trail, and the stored forms of PINs.
#include <cctype>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "users/commands.hpp"
#include "users/pin.hpp"

namespace pos::users {
namespace {

using nlohmann::json;
using test_support::TestApp;

constexpr const char* auth_failed = "Authentication failed";

// Published hashes of other bcrypt implementations (cheap costs keep the table quick).
const std::string hash_2b = "$2b$04$cVWp4XaNU8a4v1uMRum2SO026BWLIoQMD/TXg5uZV.0P.uO8m3YEm";      // Kk4DQuMMfZL9o
const std::string hash_2a = "$2a$06$If6bvum7DFjUnE9p2uDeDu0YHzrHM6tf.iqN8.yx.jNN1ILEf7h0i";      // abc
const std::string hash_2y = "$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a";      // rasmuslerdorf
const std::string hash_cost15 = "$2b$15$Talmeno.register.salt.fItoqUckQZp2QzsHftN9UOyB99hJ/9.";  // 2468

void insert_user(TestApp& app, const std::string& id, const std::string& name, const std::string& role,
                 const std::string& pin, int archived = 0) {
    app.db()->exec(
        "INSERT INTO users (id, name, role, pin, is_archived) VALUES (:id, :name, :role, :pin, :is_archived)",
        db::arg(":id", id), db::arg(":name", name), db::arg(":role", role), db::arg(":pin", pin),
        db::arg(":is_archived", archived));
}

std::string stored_pin(TestApp& app, const std::string& id) {
    return app.db()->one<std::string>("SELECT pin FROM users WHERE id = ?", id);
}

bool is_2b_cost_12(const std::string& stored) {
    static const std::regex form(R"(^\$2b\$12\$[./A-Za-z0-9]{53}$)");
    return std::regex_match(stored, form);
}

// ---- who may call what ------------------------------------------------------------------------

enum class Actor { Nobody, Cashier, Manager, Self };

struct GuardCase {
    const char* command;
    Actor actor;
    bool passes;
};

std::string actor_name(Actor a) {
    switch (a) {
        case Actor::Nobody: return "nobody";
        case Actor::Cashier: return "cashier";
        case Actor::Manager: return "manager";
        case Actor::Self: return "self";
    }
    return "?";
}

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.command << "_by_" << actor_name(c.actor); }

class Guards : public testing::TestWithParam<GuardCase> {};

// A set-up shop (an active manager "m1" exists): the target is cashier "t1"; another cashier
// "c1". Every refused call answers "Authentication failed", changes no row and writes no
// audit entry.
TEST_P(Guards, AuthorityMatrix) {
    const auto& c = GetParam();
    TestApp app;
    insert_user(app, "m1", "Boss", "MANAGER", "1111");
    insert_user(app, "c1", "Other", "CASHIER", "2222");
    insert_user(app, "t1", "Target", "CASHIER", "3333");
    switch (c.actor) {
        case Actor::Nobody: break;
        case Actor::Cashier: app.login({"c1", "Other", UserRole::Cashier}); break;
        case Actor::Manager: app.login({"m1", "Boss", UserRole::Manager}); break;
        case Actor::Self: app.login({"t1", "Target", UserRole::Cashier}); break;
    }
    const std::string command = c.command;
    json args;
    if (command == "archive_user") args = {{"id", "t1"}};
    if (command == "add_user") args = {{"data", {{"name", "New"}, {"role", "CASHIER"}, {"pin", ""}}}};
    if (command == "update_user_profile") args = {{"id", "t1"}, {"name", "Renamed"}};
    if (command == "update_user")
        args = {{"id", "t1"}, {"data", {{"name", "Renamed"}, {"role", "CASHIER"}, {"pin", ""}}}};
    if (command == "change_user_pin") args = {{"id", "t1"}, {"currentPin", "3333"}, {"newPin", "4444"}};
    auto users_before = app.db()->query("SELECT id, name, role, pin, is_archived FROM users ORDER BY id");
    auto audits_before = app.audit_count();

    auto r = app.call(command, args);

    SCOPED_TRACE(command + " by " + actor_name(c.actor));
    if (c.passes) {
        EXPECT_TRUE(r.ok) << r.json;
        EXPECT_EQ(app.audit_count(), audits_before + 1);
    } else {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), auth_failed);
        EXPECT_EQ(app.audit_count(), audits_before);
        auto users_after = app.db()->query("SELECT id, name, role, pin, is_archived FROM users ORDER BY id");
        ASSERT_EQ(users_after.size(), users_before.size());
        for (std::size_t i = 0; i < users_after.size(); ++i)
            for (int col = 0; col < 5; ++col) EXPECT_EQ(users_after[i].at(col), users_before[i].at(col));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Guards,
    testing::Values(
        // manager only
        GuardCase{"archive_user", Actor::Nobody, false}, GuardCase{"archive_user", Actor::Cashier, false},
        GuardCase{"archive_user", Actor::Manager, true}, GuardCase{"archive_user", Actor::Self, false},
        // manager, or anyone while the shop is not set up (it is here)
        GuardCase{"add_user", Actor::Nobody, false}, GuardCase{"add_user", Actor::Cashier, false},
        GuardCase{"add_user", Actor::Manager, true}, GuardCase{"add_user", Actor::Self, false},
        // the user himself only
        GuardCase{"update_user_profile", Actor::Nobody, false}, GuardCase{"update_user_profile", Actor::Cashier, false},
        GuardCase{"update_user_profile", Actor::Manager, false}, GuardCase{"update_user_profile", Actor::Self, true},
        GuardCase{"change_user_pin", Actor::Nobody, false}, GuardCase{"change_user_pin", Actor::Cashier, false},
        GuardCase{"change_user_pin", Actor::Manager, false}, GuardCase{"change_user_pin", Actor::Self, true},
        // a manager or the user himself
        GuardCase{"update_user", Actor::Nobody, false}, GuardCase{"update_user", Actor::Cashier, false},
        GuardCase{"update_user", Actor::Manager, true}, GuardCase{"update_user", Actor::Self, true}));

// Both forms of the check, on the pool and on a connection the caller holds, for each
// exception and shop state, with nobody logged in (a logged-in manager passes them all).
TEST(RequireManager, ExceptionsFollowTheTables) {
    struct Case {
        Exception exception;
        bool manager_exists;
        bool period_exists;
        bool passes;
    };
    const std::vector<Case> cases = {
        {Exception::None, false, false, false},        {Exception::FirstRun, false, false, true},
        {Exception::FirstRun, false, true, true},      {Exception::FirstRun, true, false, false},
        {Exception::FiscalPeriod, false, false, true}, {Exception::FiscalPeriod, true, false, true},
        {Exception::FiscalPeriod, false, true, false},
    };
    for (const auto& c : cases) {
        TestApp app;
        if (c.manager_exists) insert_user(app, "m1", "Boss", "MANAGER", "x");
        insert_user(app, "m2", "Former boss", "MANAGER", "x", 1);  // archived managers never count
        if (c.period_exists) app.db()->exec("INSERT INTO fiscal_periods VALUES ('p', 'c', 'n', 'a', 'b', 'CLOSED')");
        auto conn = app.db()->acquire();
        for (bool on_connection : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(c.exception) << c.manager_exists << c.period_exists << on_connection);
            auto check = [&] {
                if (on_connection) require_manager(app.state(), *conn, c.exception);
                else require_manager(app.state(), c.exception);
            };
            if (c.passes) {
                EXPECT_NO_THROW(check());
            } else {
                EXPECT_THROW(check(), AppError);
            }
            app.login({"c", "Cashier", UserRole::Cashier});
            if (c.passes) {
                EXPECT_NO_THROW(check());
            } else {
                EXPECT_THROW(check(), AppError);
            }
            app.login({"x", "Manager", UserRole::Manager});  // no row needed: the session decides
            EXPECT_NO_THROW(check());
            app.log_out();
        }
    }
}

TEST(UpdateUser, ACashierMayRenameHimselfButNeverRaiseHisRole) {
    TestApp app;
    insert_user(app, "t1", "Target", "CASHIER", "3333");
    app.login({"t1", "Target", UserRole::Cashier});
    auto audits = app.audit_count();
    auto raised =
        app.call("update_user", {{"id", "t1"}, {"data", {{"name", "Chief"}, {"role", "MANAGER"}, {"pin", ""}}}});
    EXPECT_EQ(raised.error(), auth_failed);
    EXPECT_EQ(app.db()->one<std::string>("SELECT name || '/' || role FROM users WHERE id = 't1'"), "Target/CASHIER");
    EXPECT_EQ(app.audit_count(), audits);

    // A PIN without the current one is a manager's reset, not a cashier's own change.
    auto own_pin =
        app.call("update_user", {{"id", "t1"}, {"data", {{"name", "Target"}, {"role", "CASHIER"}, {"pin", "1234"}}}});
    EXPECT_EQ(own_pin.error(), auth_failed);
    EXPECT_EQ(stored_pin(app, "t1"), "3333");
    EXPECT_EQ(app.audit_count(), audits);

    auto renamed =
        app.call("update_user", {{"id", "t1"}, {"data", {{"name", "Tereza"}, {"role", "CASHIER"}, {"pin", ""}}}});
    ASSERT_TRUE(renamed.ok) << renamed.json;
    EXPECT_EQ(renamed.json, json({{"id", "t1"}, {"name", "Tereza"}, {"role", "CASHIER"}, {"isArchived", false}}));
    // update_user leaves the session alone, even for oneself.
    EXPECT_EQ(app.state().current_user()->name, "Target");
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "USER_UPDATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, R"({"name":"Tereza","role":"CASHIER","userId":"t1"})");
}

TEST(UpdateUser, ANonEmptyPinReplacesTheStoredOneAndAnEmptyOneKeepsIt) {
    TestApp app;
    insert_user(app, "t1", "Target", "CASHIER", hash_2a);
    app.login({"m1", "Boss", UserRole::Manager});
    ASSERT_TRUE(
        app.call("update_user", {{"id", "t1"}, {"data", {{"name", "T"}, {"role", "CASHIER"}, {"pin", ""}}}}).ok);
    EXPECT_EQ(stored_pin(app, "t1"), hash_2a);

    auto r = app.call("update_user", {{"id", "t1"}, {"data", {{"name", "T"}, {"role", "CASHIER"}, {"pin", "9876"}}}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_FALSE(r.json.contains("pin"));
    auto pin = stored_pin(app, "t1");
    EXPECT_TRUE(is_2b_cost_12(pin)) << pin;
    EXPECT_TRUE(verify_pin("9876", pin));
    EXPECT_EQ(app.audit_entries().back().details.value().find("9876"), std::string::npos);
}

// A PIN a manager sets through update_user is in the trail as change_user_pin writes it, after
// the entry of the update; keeping the PIN writes no such entry.
TEST(UpdateUser, APinSetByAManagerIsAPinChangeInTheTrail) {
    struct Case {
        const char* pin;
        std::vector<std::string> actions;
    };
    for (const auto& c : std::vector<Case>{{"", {"USER_UPDATED"}}, {"9876", {"USER_UPDATED", "USER_PIN_CHANGED"}}}) {
        SCOPED_TRACE(c.pin);
        TestApp app;
        insert_user(app, "t1", "Target", "CASHIER", hash_2a);
        app.login({"m1", "Boss", UserRole::Manager});
        const auto before = app.audit_entries().size();
        ASSERT_TRUE(
            app.call("update_user", {{"id", "t1"}, {"data", {{"name", "T"}, {"role", "CASHIER"}, {"pin", c.pin}}}}).ok);
        const auto entries = app.audit_entries();
        std::vector<std::string> actions;
        for (auto i = before; i < entries.size(); ++i) actions.push_back(entries[i].action);
        EXPECT_EQ(actions, c.actions);
        const auto& last = entries.back();
        if (last.action != "USER_PIN_CHANGED") continue;
        EXPECT_EQ(last.severity, "WARN");
        EXPECT_EQ(last.details, R"({"userId":"t1"})");
        EXPECT_EQ(last.user_id, "m1");
    }
}

TEST(UpdateUser, AManagerWhoDemotesHimselfStaysManagerUntilTheNextLogin) {
    TestApp app;
    insert_user(app, "m1", "Boss", "MANAGER", "1111");
    app.login({"m1", "Boss", UserRole::Manager});
    ASSERT_TRUE(
        app.call("update_user", {{"id", "m1"}, {"data", {{"name", "Boss"}, {"role", "CASHIER"}, {"pin", ""}}}}).ok);
    EXPECT_EQ(app.state().current_user()->role, UserRole::Manager);
    EXPECT_TRUE(app.call("archive_user", {{"id", "m1"}}).ok);  // still passes the manager check
    EXPECT_EQ(app.call("update_user", {{"id", "nobody"}, {"data", {{"name", "x"}, {"role", "CASHIER"}, {"pin", ""}}}})
                  .error(),
              "no rows returned by a query that expected to return at least one row");
}

// ---- creating, listing, renaming, archiving ---------------------------------------------------

TEST(AddUser, StoresOnlyTheHashAndAuditsWithoutAUserDuringTheFirstRun) {
    TestApp app;
    auto r = app.call("add_user", {{"data", {{"name", ""}, {"role", "MANAGER"}, {"pin", ""}}}});
    ASSERT_TRUE(r.ok) << r.json;
    const std::string id = r.json["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(r.json, json({{"id", id}, {"name", ""}, {"role", "MANAGER"}, {"isArchived", false}}));
    auto pin = stored_pin(app, id);
    EXPECT_TRUE(is_2b_cost_12(pin)) << pin;
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "USER_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_FALSE(entry.user_id.has_value());
    EXPECT_EQ(entry.details, R"({"name":"","role":"MANAGER","userId":")" + id + R"("})");
    // The empty PIN logs in with the empty PIN only.
    EXPECT_EQ(app.call("authenticate_user", {{"id", id}, {"pin", " "}}).error(), auth_failed);
    EXPECT_TRUE(app.call("authenticate_user", {{"id", id}, {"pin", ""}}).ok);
}

TEST(GetUsers, ListsEveryoneByNameInByteOrder) {
    TestApp app;
    EXPECT_EQ(app.call("get_users").json, json::array());
    insert_user(app, "u1", "anna", "CASHIER", "x");
    insert_user(app, "u2", "Zdeněk", "MANAGER", "x", 1);
    insert_user(app, "u3", "Čeněk", "CASHIER", "x");
    insert_user(app, "u4", "Adam", "CASHIER", "x");
    auto r = app.call("get_users");
    ASSERT_TRUE(r.ok);
    std::vector<std::string> names;
    for (const auto& u : r.json) {
        names.push_back(u["name"]);
        EXPECT_FALSE(u.contains("pin"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Adam", "Zdeněk", "anna", "Čeněk"}));
    EXPECT_EQ(r.json[1]["isArchived"], true);
}

TEST(UpdateUserProfile, RenamesTheSessionAndAuditsUnderTheNewName) {
    TestApp app;
    insert_user(app, "t1", "Target", "CASHIER", "3333");
    app.login({"t1", "Target", UserRole::Cashier});
    auto r = app.call("update_user_profile", {{"id", "t1"}, {"name", " Tereza "}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["name"], " Tereza ");
    EXPECT_EQ(app.state().current_user()->name, " Tereza ");
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "USER_PROFILE_UPDATED");
    EXPECT_EQ(entry.user_name, " Tereza ");
    EXPECT_EQ(entry.details, R"({"newName":" Tereza ","userId":"t1"})");
}

TEST(ArchiveUser, ArchivesEvenTheLastManagerAndAuditsEveryTime) {
    TestApp app;
    insert_user(app, "m1", "Boss", "MANAGER", "1111");
    app.login({"m1", "Boss", UserRole::Manager});
    for (int i = 0; i < 2; ++i) {
        auto r = app.call("archive_user", {{"id", "m1"}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["isArchived"], true);
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "USER_ARCHIVED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, R"({"name":"Boss","userId":"m1"})");
    }
    EXPECT_EQ(app.state().current_user()->id, "m1");  // stays logged in
    EXPECT_EQ(app.call("archive_user", {{"id", "zz"}}).error(),
              "no rows returned by a query that expected to return at least one row");
}

// ---- PIN login ---------------------------------------------------------------------------------

struct LoginCase {
    const char* what;
    std::string stored;
    int archived;
    std::string pin;
    bool logs_in;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    for (const char* p = c.what; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class Login : public testing::TestWithParam<LoginCase> {};

TEST_P(Login, ChecksTheStoredForm) {
    const auto& c = GetParam();
    TestApp app;
    insert_user(app, "u1", "Eva", "CASHIER", c.stored, c.archived);
    auto r = app.call("authenticate_user", {{"id", "u1"}, {"pin", c.pin}});
    EXPECT_EQ(r.ok, c.logs_in) << c.what << ": " << r.json;
    auto entry = app.last_audit();
    if (c.logs_in) {
        EXPECT_EQ(r.json, json({{"id", "u1"}, {"name", "Eva"}, {"role", "CASHIER"}, {"isArchived", false}}));
        EXPECT_EQ(entry.action, "USER_LOGIN");
        EXPECT_EQ(entry.details, R"({"name":"Eva","role":"CASHIER","userId":"u1"})");
        EXPECT_EQ(entry.user_id, "u1");
    } else {
        EXPECT_EQ(r.error(), auth_failed);
        EXPECT_EQ(entry.action, "USER_LOGIN_FAILED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, R"({"attemptedUserId":"u1"})");
        EXPECT_FALSE(app.state().current_user().has_value());
    }
    // A bcrypt text is never rewritten; a clear PIN is, and only when it matched.
    auto now_stored = stored_pin(app, "u1");
    if (c.logs_in && !is_bcrypt_text(c.stored)) {
        EXPECT_TRUE(is_2b_cost_12(now_stored)) << now_stored;
    } else {
        EXPECT_EQ(now_stored, c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Login,
                         testing::Values(LoginCase{"2b of another tool", hash_2b, 0, "Kk4DQuMMfZL9o", true},
                                         LoginCase{"2a of another tool", hash_2a, 0, "abc", true},
                                         LoginCase{"2y of another tool", hash_2y, 0, "rasmuslerdorf", true},
                                         LoginCase{"wrong PIN", hash_2a, 0, "abd", false},
                                         LoginCase{"archived user, right PIN", hash_2a, 1, "abc", false},
                                         LoginCase{"bcrypt cut short", hash_2a.substr(0, 50), 0, "abc", false},
                                         LoginCase{"letters for the cost", "$2a$ab" + hash_2a.substr(6), 0, "abc",
                                                   false},
                                         LoginCase{"cost above 14, right PIN", hash_cost15, 0, "2468", false},
                                         LoginCase{"clear PIN kept by an older installation", "1234", 0, "1234", true},
                                         LoginCase{"clear PIN, wrong", "1234", 0, "12345", false},
                                         LoginCase{"2x is compared as text", "$2x$04$abc", 0, "$2x$04$abc", true}));

TEST(Login, AClearPinIsStoredHashedAfterItsFirstUse) {
    TestApp app;
    insert_user(app, "u1", "Eva", "CASHIER", "0000");
    ASSERT_TRUE(app.call("authenticate_user", {{"id", "u1"}, {"pin", "0000"}}).ok);
    auto hashed = stored_pin(app, "u1");
    ASSERT_TRUE(is_2b_cost_12(hashed));
    // The stored text is no longer the PIN itself: only the PIN logs in now.
    EXPECT_EQ(app.call("authenticate_user", {{"id", "u1"}, {"pin", hashed}}).error(), auth_failed);
    EXPECT_TRUE(app.call("authenticate_user", {{"id", "u1"}, {"pin", "0000"}}).ok);
    EXPECT_EQ(stored_pin(app, "u1"), hashed);
}

TEST(Login, AFailedLoginKeepsThePreviousUserAndIsAuditedInHisName) {
    TestApp app;
    insert_user(app, "a", "Alena", "MANAGER", hash_2a);
    insert_user(app, "b", "Bohous", "CASHIER", hash_2b);
    ASSERT_TRUE(app.call("authenticate_user", {{"id", "a"}, {"pin", "abc"}}).ok);
    for (const char* id : {"b", "nobody-has-this-id"}) {
        EXPECT_EQ(app.call("authenticate_user", {{"id", id}, {"pin", "abc"}}).error(), auth_failed);
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "USER_LOGIN_FAILED");
        EXPECT_EQ(entry.user_id, "a");
        EXPECT_EQ(entry.user_name, "Alena");
        EXPECT_EQ(entry.details, std::string(R"({"attemptedUserId":")") + id + R"("})");
        auto user = app.state().current_user();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->id, "a");
        EXPECT_EQ(user->role, UserRole::Manager);
    }
    // A login of another user replaces the session whole.
    ASSERT_TRUE(app.call("authenticate_user", {{"id", "b"}, {"pin", "Kk4DQuMMfZL9o"}}).ok);
    EXPECT_EQ(app.state().current_user()->id, "b");
    EXPECT_EQ(app.state().current_user()->role, UserRole::Cashier);
}

// ---- changing one's own PIN --------------------------------------------------------------------

TEST(ChangeUserPin, NeedsTheCurrentPinAndStoresAFreshHash) {
    TestApp app;
    insert_user(app, "u1", "Eva", "CASHIER", hash_2a);
    app.login({"u1", "Eva", UserRole::Cashier});
    auto audits = app.audit_count();
    EXPECT_EQ(app.call("change_user_pin", {{"id", "u1"}, {"currentPin", "abd"}, {"newPin", "5555"}}).error(),
              auth_failed);
    EXPECT_EQ(stored_pin(app, "u1"), hash_2a);
    EXPECT_EQ(app.audit_count(), audits);

    auto r = app.call("change_user_pin", {{"id", "u1"}, {"currentPin", "abc"}, {"newPin", "abc"}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, json({{"id", "u1"}, {"name", "Eva"}, {"role", "CASHIER"}, {"isArchived", false}}));
    auto pin = stored_pin(app, "u1");
    EXPECT_TRUE(is_2b_cost_12(pin));
    EXPECT_NE(pin, hash_2a);  // the same PIN, a new salt
    EXPECT_TRUE(verify_pin("abc", pin));
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "USER_PIN_CHANGED");
    EXPECT_EQ(entry.severity, "WARN");
    EXPECT_EQ(entry.details, R"({"userId":"u1"})");
}

TEST(ChangeUserPin, AnArchivedUserCannotChangeHisPin) {
    TestApp app;
    insert_user(app, "u1", "Eva", "CASHIER", hash_2a, 1);
    app.login({"u1", "Eva", UserRole::Cashier});
    EXPECT_EQ(app.call("change_user_pin", {{"id", "u1"}, {"currentPin", "abc"}, {"newPin", "1"}}).error(), auth_failed);
    EXPECT_EQ(stored_pin(app, "u1"), hash_2a);
}

}  // namespace
}  // namespace pos::users
