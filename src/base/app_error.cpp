/*
 * Builds errors by kind and gives each two texts: a message, sent out as a JSON string, and a
 * diagnostic that names the kind.
 */
#include "base/app_error.hpp"

#include "base/json.hpp"

namespace pos {

AppError AppError::db(std::string message, std::string diagnostic) {
    return AppError(Kind::Db, std::move(message), std::move(diagnostic));
}
AppError AppError::auth_failed() { return AppError(Kind::AuthFailed, "Authentication failed", {}); }
AppError AppError::validation(std::string message) { return AppError(Kind::Validation, std::move(message), {}); }
AppError AppError::internal(std::string message) { return AppError(Kind::Internal, std::move(message), {}); }

std::string AppError::diagnostic() const {
    switch (kind_) {
        // Shows the separate diagnostic text instead of the message; the other kinds have no such
        // text.
        case Kind::Db: return "Db(" + db_diagnostic_ + ")";
        case Kind::AuthFailed: return "AuthFailed";
        case Kind::Validation: return "Validation(" + debug_quoted(message_) + ")";
        case Kind::Internal: return "Internal(" + debug_quoted(message_) + ")";
    }
    // Reached only if the kind is none of the four above, and keeps every path returning a string.
    return "Internal";
}

std::string app_error_to_ipc(const AppError& error) {
    // Messages can quote stored text; never let a stray byte turn a refusal into a fault.
    return nlohmann::json(error.message()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pos
