#include "state/app_state.hpp"

#include <utility>

#include "base/app_error.hpp"

namespace pos {

AppState::AppState(db::PoolHandle db, db::PoolHandle audit_db) : db_(std::move(db)), audit_db_(std::move(audit_db)) {}

db::PoolHandle AppState::db_pool() const {
    std::lock_guard lock(db_mutex_);
    return db_;
}

db::PoolHandle AppState::audit_connection() const {
    std::lock_guard lock(audit_mutex_);
    return audit_db_;
}

void AppState::set_pool(db::PoolHandle pool) {
    db::PoolHandle old;
    {
        std::lock_guard lock(db_mutex_);
        old = std::exchange(db_, std::move(pool));
    }
    // `old` is released here, outside the lock.
}

void AppState::set_audit_pool(db::PoolHandle pool) {
    db::PoolHandle old;
    {
        std::lock_guard lock(audit_mutex_);
        old = std::exchange(audit_db_, std::move(pool));
    }
}

void AppState::set_trail_renewer(TrailRenewer renewer) {
    std::lock_guard lock(renewer_mutex_);
    renewer_ = std::move(renewer);
}

bool AppState::renew_damaged_trail(const db::PoolHandle& damaged) const {
    TrailRenewer renewer;
    {
        std::lock_guard lock(renewer_mutex_);
        renewer = renewer_;
    }
    if (!renewer) return false;
    renewer(damaged);
    return true;
}

std::optional<SessionUser> AppState::current_user() const {
    std::lock_guard lock(user_mutex_);
    return current_user_;
}

std::string AppState::current_user_id() const {
    auto user = current_user();
    if (!user) throw AppError::auth_failed();
    return user->id;
}

void AppState::set_current_user(SessionUser user) {
    std::lock_guard lock(user_mutex_);
    current_user_ = std::move(user);
}

void AppState::rename_current_user(std::string_view id, std::string name) {
    std::lock_guard lock(user_mutex_);
    if (current_user_ && current_user_->id == id) current_user_->name = std::move(name);
}

void AppState::ensure_current_user(std::string_view user_id) const {
    auto user = current_user();
    if (!user || user->id != user_id) throw AppError::auth_failed();
}

void AppState::ensure_manager_or_self(std::string_view user_id) const {
    auto user = current_user();
    if (!user) throw AppError::auth_failed();
    if (user->role == UserRole::Manager) return;
    if (user->id != user_id) throw AppError::auth_failed();
}

bool AppState::manager_logged_in() const {
    auto user = current_user();
    return user && user->role == UserRole::Manager;
}

void AppState::ensure_manager() const {
    if (!manager_logged_in()) throw AppError::auth_failed();
}

void AppState::set_event_sink(EventSink sink) {
    std::lock_guard lock(sink_mutex_);
    sink_ = std::move(sink);
}

void AppState::emit(const std::string& name, const std::string& payload_json) const {
    EventSink sink;
    {
        std::lock_guard lock(sink_mutex_);
        sink = sink_;
    }
    if (sink) sink(name, payload_json);
}

}  // namespace pos
