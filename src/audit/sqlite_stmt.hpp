#pragma once
// A prepared statement on a bare SQLite connection.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos::audit {

// The trail speaks to SQLite directly rather than through the database layer: the crash
// handler writes through a bare connection of its own, and one code path serves it and the
// pool alike.
class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql) {
        rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }
    void text(int i, std::string_view v) {
        bound(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void text(int i, const std::string& v) { text(i, std::string_view(v)); }
    void text(int i, const char* v) { text(i, std::string_view(v)); }
    void text(int i, const std::optional<std::string>& v) {
        if (v) text(i, std::string_view(*v));
        else bound(sqlite3_bind_null(stmt_, i));
    }
    void integer(int i, std::int64_t v) { bound(sqlite3_bind_int64(stmt_, i, v)); }
    // A value that could not be bound fails the step, rather than running with NULL in its place.
    int step() { return bind_rc_ != SQLITE_OK ? bind_rc_ : sqlite3_step(stmt_); }

private:
    void bound(int rc) {
        if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
    }
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
    int bind_rc_ = SQLITE_OK;
};

}  // namespace pos::audit
