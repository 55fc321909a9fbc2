#pragma once
// The error of every fallible back-end operation. Thrown where the failure is met and
// caught once, by the command dispatcher, which turns it into the page's error text.
#include <exception>
#include <string>
#include <string_view>

#include "base/quote.hpp"

namespace pos {

class AppError : public std::exception {
public:
    enum class Kind { Db, AuthFailed, Validation, Internal };

    // A database failure: `message` is the database layer's display text, `diagnostic` its
    // diagnostic form (see db/error.hpp, which builds both).
    static AppError db(std::string message, std::string diagnostic);
    static AppError auth_failed();
    static AppError validation(std::string message);
    static AppError internal(std::string message);

    Kind kind() const noexcept { return kind_; }
    // The display text: what the page receives.
    const std::string& message() const noexcept { return message_; }
    // The diagnostic form shown in fault reports: `AuthFailed`, `Internal("...")`, `Db(...)`.
    std::string diagnostic() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    AppError(Kind kind, std::string message, std::string diagnostic)
        : kind_(kind), message_(std::move(message)), db_diagnostic_(std::move(diagnostic)) {}
    Kind kind_;
    std::string message_;
    std::string db_diagnostic_;
};

// The command error value sent to the page: a JSON string holding the display text.
std::string app_error_to_ipc(const AppError& error);

}  // namespace pos
