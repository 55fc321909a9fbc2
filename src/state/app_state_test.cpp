#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/app_error.hpp"

namespace pos {
namespace {

enum class Who { Nobody, Cashier, Manager };

std::unique_ptr<AppState> state_with(Who who) {
    auto state = std::make_unique<AppState>(nullptr, nullptr);
    if (who == Who::Cashier) state->set_current_user({"u-cashier", "Jana", UserRole::Cashier});
    if (who == Who::Manager) state->set_current_user({"u-manager", "Petr", UserRole::Manager});
    return state;
}

bool allowed(const std::function<void()>& check) {
    try {
        check();
        return true;
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::AuthFailed);
        EXPECT_EQ(e.message(), "Authentication failed");
        return false;
    }
}

TEST(AppStateGuards, AuthorityMatrix) {
    struct Case {
        Who who;
        std::string target;  // the user id the request names
        bool current_user, manager_or_self, manager;
    };
    const Case cases[] = {
        {Who::Nobody, "u-cashier", false, false, false}, {Who::Cashier, "u-cashier", true, true, false},
        {Who::Cashier, "u-other", false, false, false},  {Who::Cashier, "U-CASHIER", false, false, false},
        {Who::Manager, "u-manager", true, true, true},   {Who::Manager, "u-cashier", false, true, true},
    };
    for (const auto& c : cases) {
        auto owned = state_with(c.who);
        AppState& state = *owned;
        SCOPED_TRACE(c.target);
        EXPECT_EQ(allowed([&] { state.ensure_current_user(c.target); }), c.current_user);
        EXPECT_EQ(allowed([&] { state.ensure_manager_or_self(c.target); }), c.manager_or_self);
        EXPECT_EQ(allowed([&] { state.ensure_manager(); }), c.manager);
    }
}

TEST(AppStateGuards, CurrentUserIdNeedsALogin) {
    AppState state(nullptr, nullptr);
    EXPECT_FALSE(allowed([&] { state.current_user_id(); }));
    state.set_current_user({"u-1", "Jana", UserRole::Cashier});
    EXPECT_EQ(state.current_user_id(), "u-1");
    state.rename_current_user("u-2", "Other");
    EXPECT_EQ(state.current_user()->name, "Jana");
    state.rename_current_user("u-1", "Jana Nová");
    EXPECT_EQ(state.current_user()->name, "Jana Nová");
}

TEST(AppErrorText, DisplayAndDiagnosticForms) {
    EXPECT_EQ(AppError::validation("Chybí název").message(), "Chybí název");
    EXPECT_EQ(app_error_to_ipc(AppError::validation("Chybí \"název\"")), R"("Chybí \"název\"")");
    EXPECT_EQ(AppError::auth_failed().diagnostic(), "AuthFailed");
    EXPECT_EQ(AppError::internal("a \"b\" \\ c\n").diagnostic(), R"(Internal("a \"b\" \\ c\n"))");
    EXPECT_EQ(AppError::db("no rows", "RowNotFound").diagnostic(), "Db(RowNotFound)");
    EXPECT_EQ(AppError::db("no rows", "RowNotFound").message(), "no rows");
}

}  // namespace
}  // namespace pos
