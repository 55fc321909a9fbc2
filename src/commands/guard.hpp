#pragma once
// Who may run a command, written on its line of the command table. The dispatcher applies it
// after the arguments have been decoded and before the body runs, so a refused call fails
// with AppError::auth_failed() having read and written nothing and with no audit entry.
//
//   Guard::none()                     anybody, logged in or not
//   Guard::logged_in()                any logged-in user
//   Guard::manager()                  a logged-in manager
//   Guard::manager_or(FirstRun)       ... or anybody while no active manager exists
//   Guard::manager_or(FiscalPeriod)   ... or anybody while no fiscal period exists
//   Guard::in_body()                  the body checks it itself (the line says why)
//
// There is no default guard: a table line has to name one.
#include "users/authority.hpp"

namespace pos {
class AppState;
}

namespace pos::commands {

class Guard {
public:
    static constexpr Guard none() { return Guard(Rule::None); }
    static constexpr Guard logged_in() { return Guard(Rule::LoggedIn); }
    static constexpr Guard manager() { return Guard(Rule::Manager); }
    static constexpr Guard manager_or(users::Exception exception) { return Guard(Rule::Manager, exception); }
    // For a rule that needs the decoded arguments (the user a request names) or that a body
    // must check after something else; the body keeps its own check.
    static constexpr Guard in_body() { return Guard(Rule::InBody); }

    // Throws AppError::auth_failed() when the rule does not hold; the exceptions of the
    // manager rule may read the database and fail with its error.
    void check(const AppState& state) const;

private:
    enum class Rule { None, LoggedIn, Manager, InBody };
    constexpr explicit Guard(Rule rule, users::Exception exception = users::Exception::None)
        : rule_(rule), exception_(exception) {}
    Rule rule_;
    users::Exception exception_;
};

}  // namespace pos::commands
