#pragma once
// The application state shared by every command task and the polling task. Each field has
// its own lock, held only to copy or replace the value: never across a database call.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool_fwd.hpp"
#include "models/user_role.hpp"

namespace pos {

struct SessionUser {
    std::string id;
    std::string name;
    UserRole role;
};

// Sends a named event with a JSON payload to every window of the application.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

class AppState {
public:
    AppState(db::PoolHandle db, db::PoolHandle audit_db);

    // A new handle of the main pool / the audit pool.
    db::PoolHandle db_pool() const;
    db::PoolHandle audit_connection() const;
    // Replaces the main pool after a restore; handles taken before keep the old pool.
    void set_pool(db::PoolHandle pool);
    // Replaces the audit pool once a damaged trail was kept aside and a new one begun.
    void set_audit_pool(db::PoolHandle pool);

    // What begins a new trail when the one behind `damaged` fails a read or a write as damaged:
    // set by the start-up, which knows where the trail lives. It keeps the damaged file aside,
    // begins the new trail with its account and replaces the audit pool; a trail begun anew by
    // another task already leaves it nothing to do. Throws AppError when no new trail could be
    // begun; without a renewer set, nothing happens. Returns whether a renewer was set.
    using TrailRenewer = std::function<void(const db::PoolHandle& damaged)>;
    void set_trail_renewer(TrailRenewer renewer);
    bool renew_damaged_trail(const db::PoolHandle& damaged) const;

    std::optional<SessionUser> current_user() const;
    // The logged-in user's id; AuthFailed when nobody is logged in.
    std::string current_user_id() const;
    void set_current_user(SessionUser user);
    // Renames the logged-in user when his id is `id` (a rename of oneself).
    void rename_current_user(std::string_view id, std::string name);

    // Role checks; each throws AppError::auth_failed() when it does not hold. The role is the
    // one copied at login. Most commands have theirs applied from the command table.
    void ensure_current_user(std::string_view user_id) const;
    void ensure_manager_or_self(std::string_view user_id) const;
    void ensure_manager() const;
    // Whether ensure_manager() passes, for checks that allow other cases too.
    bool manager_logged_in() const;

    // Events to the page; a missing sink or a failed send is ignored.
    void set_event_sink(EventSink sink);
    void emit(const std::string& name, const std::string& payload_json) const;

private:
    mutable std::mutex user_mutex_;
    std::optional<SessionUser> current_user_;
    mutable std::mutex db_mutex_;
    db::PoolHandle db_;
    mutable std::mutex audit_mutex_;
    db::PoolHandle audit_db_;
    mutable std::mutex sink_mutex_;
    EventSink sink_;
    mutable std::mutex renewer_mutex_;
    TrailRenewer renewer_;
};

}  // namespace pos
